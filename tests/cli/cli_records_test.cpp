// End to end, the format string and the binary records it asks for: the
// switches, pads and messages, and every field's encoding of the worked
// examples, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

using namespace e2e;

// ---------------------------------------------------------------------------
// Format string

TEST(cli_format_string, switches_pads_and_messages) {
  // Each case built with this keeps the same catalogue, output and limit, and varies the format
  // alone. The limit 20 lies above the faintest example star, 12.3, so the window -99 < m <= 20
  // takes all nine.
  const auto ex = [](const std::string& fmt) {
    return std::vector<std::string>{"cat.dat", "out.bin", fmt, "20"};
  };
  const File cat = fixture_as("worked-examples.dat", "cat.dat");
  // Nine lines read, nine stars saved, nine in total. Field codes and pads change the bytes of a
  // record but not the number of stars, so one summary serves the whole table.
  const std::string sum = summary(9, "cat.dat", 9, 9);
  // Digits in the format are header pads that add up and do not form a number: 11 gives 1+1 = 2
  // zero bytes, 124 gives 1+2+4 = 7. The count asked for by h comes before them, so bh4x writes
  // 4+4 header bytes and nine one-byte records, 17 bytes in all. Record pads add up too: x is one
  // byte and X two, hence the 3 of nbnXx. With b and t together the records take the named output
  // and the text goes to ppmdata.txt; t alone takes the named output.
  check_all({
      {.name = "f is the preset nmsRD",
       .given = {cat}, .args = ex("f"),
       .out = kBanner + bin_format("nmsRD") + sum,
       .expect = {{"out.bin", example_records("nmsRD")}}},
      {.name = "ff appends the preset twice",
       .given = {cat}, .args = ex("ff"),
       .out = kBanner + bin_format("nmsRDnmsRD") + sum,
       .expect = {{"out.bin", example_records("nmsRDnmsRD")}}},
      {.name = "b?s: the question mark is reported and skipped",
       .given = {cat}, .args = ex("b?s"),
       .out = kBanner + invalid('?') + bin_format("s") + sum,
       .err = note_ignored("?"),
       .expect = {{"out.bin", example_records("s")}}},
      {.name = "bh4x: count, 4 zero bytes, then a record of one zero byte per star",
       .given = {cat}, .args = ex("bh4x"),
       .out = kBanner + bin_format("") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(4) + zeros(9)}}},
      {.name = "b alone: empty records, an empty file",
       .given = {cat}, .args = ex("b"),
       .out = kBanner + bin_format("") + sum,
       .expect = {{"out.bin", ""}}},
      {.name = "bLLx: 17-byte records",
       .given = {cat}, .args = ex("bLLx"),
       .out = kBanner + bin_format("LL") + sum,
       .expect = {{"out.bin", example_records("LL", 1)}}},
      {.name = "bh11n: 11 adds two header bytes",
       .given = {cat}, .args = ex("bh11n"),
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(2) + example_records("n")}}},
      {.name = "b124n: a header pad without a count",
       .given = {cat}, .args = ex("b124n"),
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", zeros(7) + example_records("n")}}},
      {.name = "nbnXx: a code as often as it is given, 3 record pad bytes, b anywhere",
       .given = {cat}, .args = ex("nbnXx"),
       .out = kBanner + bin_format("nn") + sum,
       .expect = {{"out.bin", example_records("nn", 3)}}},
      {.name = "messages in order: invalid characters, binary format, text file",
       .given = {cat}, .args = ex("Q?bt!n"),
       .out = kBanner + invalid('Q') + invalid('?') + invalid('!') + bin_format("n") +
              creating_text("ppmdata.txt") + sum,
       .err = note_ignored("Q") + note_ignored("?") + note_ignored("!"),
       .expect = {{"out.bin", example_records("n")}, {"ppmdata.txt", example_text()}}},
      {.name = "t alone: no binary format message, no binary file",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tnh2", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", example_text()}}},
  });
}

// ---------------------------------------------------------------------------
// Binary file

TEST(cli_binary_file, every_field_encoding) {
  // Each code stands alone first, so a wrong encoding shows under its own name. The last two
  // entries then check that several fields follow one another in the order of their codes.
  const std::vector<std::string> formats = {"n", "L", "M", "m", "R", "r", "D", "d", "P", "p", "s",
                                            "nmsRD", "nLMmRrDdPps"};
  for (const auto& f : formats) {
    // The b is part of the argument but not of the message, so bin_format gets the bare codes.
    check({.name = "format b" + f,
           .given = {fixture_as("worked-examples.dat", "cat.dat")},
           .args = {"cat.dat", "out.bin", "b" + f, "20"},
           .out = kBanner + bin_format(f) + summary(9, "cat.dat", 9, 9),
           .expect = {{"out.bin", example_records(f)}}});
  }
  // The default format: 16-byte records of the stars in -99 < m <= 6
  // (the 9.2 and 12.3 stars are outside).
  check({.name = "the default record",
         .given = {fixture_as("worked-examples.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin"},
         .out = kBanner + bin_format("nmsRD") + summary(9, "cat.dat", 7, 7),
         .expect = {{"out.bin", example_records("nmsRD", 0, 2, 7)}}});
  // Checks the helper and not the program: one record without pad is n 4 + m 2 + s 2 + R 4 + D 4 =
  // 16 bytes. The expected files above come from this helper, so its record size is pinned here on
  // its own.
  EXPECT_EQ(example_records("nmsRD", 0, 0, 1).size(), 16u);
}

}  // namespace
