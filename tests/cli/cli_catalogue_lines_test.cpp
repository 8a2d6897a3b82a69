// End to end, the catalogue's lines: which lines are stars, line ends, form
// feeds, zero bytes, long and short lines, each run compared byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

using namespace e2e;

// ---------------------------------------------------------------------------
// Catalogue reader: which lines count, line ends, form feeds, odd bytes

TEST(cli_catalogue_reader, which_lines_are_stars) {
  const std::string p1 = plain_star(1), p3 = plain_star(3), p5 = plain_star(5);
  check_all({
      // 32 chars skipped, 33 examined; "N" skipped, "n" examined (number 0);
      // empty and "N" lines skipped; 7.5 counted but outside the window.
      {.name = "line-shapes.dat",
       .given = {fixture_as("line-shapes.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 3, 3),
       .expect = {{"out.bin", numbers({2, 0, 8})}}},
      // A zero byte ends a line: first byte zero -> empty line, the run goes
      // on; zero at offset 40 -> 40 characters, the columns from 41 blank.
      {.name = "zero-byte-lines.dat: numbers, positions, motions",
       .given = {fixture_as("zero-byte-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bnLP", "20"},
       .out = kBanner + bin_format("nLP") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.bin",
                   // 01 02 03.000 -> 3723000 ms; +04 05 06.00 -> 14706000 mas;
                   // +0.0010 -> 3A83126F, -0.010 -> BC23D70A
                   numbers({1, 3723000, 14706000}) + le32_bytes(0x3A83126F) + le32_bytes(0xBC23D70A) +
                   numbers({3, 3723000, 0, 0, 0}) +
                   numbers({5, 3723000, 14706000}) + le32_bytes(0x3A83126F) + le32_bytes(0xBC23D70A)}}},
      {.name = "zero-byte-lines.dat copied: the text ends at the zero byte",
       .given = {fixture_as("zero-byte-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.txt", copied(p1) + copied(plain_star(3).substr(0, 40)) + copied(p5)}}},
      {.name = "a line much longer than any read block",
       .given = {{"cat.dat", p1 + std::string(600000, 'y') + "\n" + plain_star(2) + "\n"}},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 2})}}},
      {.name = "long-lines.dat: the rest of a 708-character line is no line of its own",
       .given = {fixture_as("long-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 3})}}},
      {.name = "long-lines.dat copied: 69 characters of the long line",
       .given = {fixture_as("long-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.txt", copied(p1) + copied(p3)}}},
      {.name = "eof-mark-after-last-line.dat: the 0x1A line is no star",
       .given = {fixture_as("eof-mark-after-last-line.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 2})}}},
      {.name = "last-line-without-lf.dat: the last line still counts",
       .given = {fixture_as("last-line-without-lf.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.txt", copied(p1) + copied(plain_star(2))}}},
      {.name = "50,000 lines with a form feed before every 61st: no line lost or doubled",
       .given = {{"cat.dat", many_plain_lines(50000, 61)}},
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + summary(50000, "cat.dat", 50000, 50000),
       .expect = {{"out.bin", le32_bytes(50000) + numbers_range(1, 50000)}}},
  });
}

TEST(cli_catalogue_reader, form_feeds_and_line_ends) {
  const std::string p3 = plain_star(3), p4 = plain_star(4);
  const std::string joined = p3.substr(0, 18) + "\n" + p3.substr(19);
  const std::string ff_kept = p4.substr(0, 18) + "\f" + p4.substr(19);
  check_all({
      // FF before a line and inside a line dropped; FF LF joins two lines; FF
      // FF keeps the second; FF at the end dropped (the 32-character rest is skipped).
      {.name = "formfeed-joins-lines.dat",
       .given = {fixture_as("formfeed-joins-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn", "20"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 4, 4),
       .expect = {{"out.bin", numbers({1, 2, 3, 4})}}},
      {.name = "formfeed-joins-lines.dat copied: the LF and the FF taken into the lines",
       .given = {fixture_as("formfeed-joins-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(4, "cat.dat", 4, 4),
       .expect = {{"out.txt", copied(plain_star(1)) + copied(plain_star(2)) + copied(joined) +
                                  copied(ff_kept)}}},
      // The CR stays in the line: 32 characters + CR are examined, 31 + CR not.
      {.name = "crlf-line-ends.dat",
       .given = {fixture_as("crlf-line-ends.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.bin", numbers({1, 3, 5})}}},
      {.name = "crlf-line-ends.dat copied: no CR reaches the text file",
       .given = {fixture_as("crlf-line-ends.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.txt", copied(plain_star(1)) + copied(plain_star(3).substr(0, 32)) +
                                  copied(plain_star(5))}}},
  });
}

// short-star-lines.dat: a complete line (11 22 33.444, -55 44 33.22, -0.0123,
// +0.456), then the same star cut to 33, 38, 42, 47, 60 and 68 characters.
// What is missing reads as blanks, never as the earlier line's columns.
TEST(cli_catalogue_reader, short_star_lines_read_missing_columns_as_blanks) {
  const auto rec = [](int n, std::int32_t lra, std::int32_t ldec, std::uint32_t d, std::uint32_t pr,
                      std::uint32_t pd) {
    return numbers({n, lra, ldec}) + le32_bytes(d) + le32_bytes(pr) + le32_bytes(pd);
  };
  const std::string records =
      rec(1, 40953444, -200673220, 0xC25EF862, 0xBC4985F0, 0x3EE978D5) +
      rec(2, 40920000, 0, 0, 0, 0) +            // 11 22 only; dec and motions blank
      rec(3, 40953439, 0, 0, 0, 0) +            // "33.44" s: the double lies below, 33439.99.. ms
      rec(4, 40953444, 0, 0x80000000, 0, 0) +   // sign "-" alone: dec -0.0
      rec(5, 40953444, -200640000, 0xC25EEEEF, 0, 0) +           // -55 44, seconds blank
      rec(6, 40953444, -200673220, 0xC25EF862, 0xBC23D70A, 0) +  // pm RA "-0.01"
      rec(7, 40953444, -200673220, 0xC25EF862, 0xBC4985F0, 0x3EE66666);  // pm Dec "+0.45"
  const std::string cat = fixture_bytes("short-star-lines.dat");
  std::string copies;
  std::istringstream lines(cat);
  for (std::string line; std::getline(lines, line);) copies += copied(line);
  check_all({
      {.name = "short lines decoded",
       .given = {{"cat.dat", cat}},
       .args = {"cat.dat", "out.bin", "bnLDP", "20"},
       .out = kBanner + bin_format("nLDP") + summary(7, "cat.dat", 7, 7),
       .expect = {{"out.bin", records}}},
      {.name = "short lines copied, filled with blanks to 69",
       .given = {{"cat.dat", cat}},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(7, "cat.dat", 7, 7),
       .expect = {{"out.txt", copies}}},
  });
}

}  // namespace
