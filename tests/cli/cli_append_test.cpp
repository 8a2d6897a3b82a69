// End to end, the count header and appending to a binary file: counts
// added up, pads written once, and appends that would damage a file refused
// with the file left as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

using namespace e2e;

TEST(cli_binary_file, count_header_and_append) {
  const File cat = fixture_as("worked-examples.dat", "cat.dat");
  const std::string n9 = example_records("n");
  // The numbers are the stars read, the stars saved by this run and the total reported for the
  // file.
  const std::string sum = summary(9, "cat.dat", 9, 9);
  {
    // Both runs use this directory, and the second has no given files: it needs the cat.dat and
    // out.bin left by the first, so their order matters.
    TempDir dir;
    check_in(dir, {.name = "bh2n: count, 2 pad bytes, records",
                   .given = {cat}, .args = {"cat.dat", "out.bin", "bh2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", le32_bytes(9) + zeros(2) + n9}}});
    // The four count bytes are rewritten from 9 to 9 + 9 = 18 while the new records go at the end,
    // giving 4 + 2 + 36 + 36 = 78 bytes.
    check_in(dir, {.name = "then abh2n: the count is the sum, no second pad",
                   .args = {"cat.dat", "out.bin", "abh2n", "20"},
                   .out = kBanner + bin_format("n") + summary(9, "cat.dat", 9, 18),
                   .expect = {{"out.bin", le32_bytes(18) + zeros(2) + n9 + n9}}});
  }
  {
    // A fresh directory, so the first append finds no out.bin and has to create it.
    TempDir dir;
    check_in(dir, {.name = "abn twice: without a header the records follow, the total is this run's",
                   .given = {cat}, .args = {"cat.dat", "out.bin", "ab2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", n9}}});
    // With no header to hold an earlier count the summary says 9 again, although the file now has
    // 18 records.
    check_in(dir, {.name = "abn again",
                   .args = {"cat.dat", "out.bin", "ab2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", n9 + n9}}});
  }
  // A count of 100 and 100 four-byte records make 404 bytes, which agree with each other, so the
  // append is accepted. Afterwards only the count differs in those old bytes, hence substr(4) in
  // the expected file.
  std::string hundred = le32_bytes(100);
  for (int i = 0; i < 100; ++i) hundred += le32_bytes(static_cast<std::uint32_t>(i));
  check_all({
      {.name = "abh2n on a missing file: made with its count slot and pad",
       .given = {cat}, .args = {"cat.dat", "out.bin", "abh2n", "20"},
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(2) + n9}}},
      {.name = "ab2n on a missing file: made by the append, no pad",
       .given = {cat}, .args = {"cat.dat", "out.bin", "ab2n", "20"},
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", n9}}},
      {.name = "abhn on a file of 100 stars: 9 saved, 109 total",
       .given = {cat, {"out.bin", hundred}}, .args = {"cat.dat", "out.bin", "abhn", "20"},
       .out = kBanner + bin_format("n") + summary(9, "cat.dat", 9, 109),
       .expect = {{"out.bin", le32_bytes(109) + hundred.substr(4) + n9}}},
      // A key on a terminal stops the run with its count up to date
      // (terminal_test); a byte on a pipe is no key.
      {.name = "a byte on a pipe is no key: every star and its count",
       .given = {cat}, .args = {"cat.dat", "out.bin", "bhn", "20"},
       .in = Stdin::from_bytes("k"),
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", le32_bytes(9) + n9}}},
  });
}

TEST(cli_binary_file, appends_that_would_damage_the_file_are_refused) {
  struct Row {
    std::string name;
    std::string file;  // out.bin before the run
    std::string fmt;
    std::string why;   // after "Can't append to bin file out.bin: "
  };
  // Nine bare records are 36 bytes, and the first star number lands where a count would be read.
  std::string no_header = example_records("n");  // starts with 100001
  // The size must equal 4 count bytes, the pad and count x record length. With a count of 5 but
  // two records, the file has 4 + 8 = 12 bytes where 4 + 5 x 4 = 24 are expected.
  const std::vector<Row> rows = {
      {"3 bytes", "abc", "abhn", "3 bytes are too few to hold a star count"},
      {"an empty file", "", "abhn", "0 bytes are too few to hold a star count"},
      {"a file made without a header", no_header, "abhn",
       "36 bytes do not match its star count 100001 (expected 4 + 0 + 100001 x 4 = 400008 bytes)"},
      {"a stale count", le32_bytes(5) + numbers({1, 2}), "abhn",
       "12 bytes do not match its star count 5 (expected 4 + 0 + 5 x 4 = 24 bytes)"},
      {"a negative count", le32_bytes(0xFFFFFFFF), "abhn",
       "its first 4 bytes hold -1, not a star count"},
      {"a header pad this format does not have", le32_bytes(9) + zeros(2) + no_header, "abhn",
       "42 bytes do not match its star count 9 (expected 4 + 0 + 9 x 4 = 40 bytes)"},
      {"records of another length", le32_bytes(2) + numbers({1, 2}), "abhnn",
       "12 bytes do not match its star count 2 (expected 4 + 0 + 2 x 8 = 20 bytes)"},
      {"refused before the text file is made", "abc", "abhnt",
       "3 bytes are too few to hold a star count"},
  };
  for (const auto& row : rows) {
    const std::string message = cant_append("out.bin", row.why);
    // The format line shows only the record letters, so a, b, h and t are dropped: "abhnn" gives
    // "nn" and "abhnt" gives "n".
    std::string fmtmp;
    for (const char c : row.fmt) {
      if (std::strchr("nLMmRrDdPps", c)) fmtmp += c;
    }
    // The expected output has no line about creating a text file, even for "abhnt", which pins the
    // refusal to a point before that step.
    check({.name = row.name,
           .given = {fixture_as("worked-examples.dat", "cat.dat"), {"out.bin", row.file}},
           .args = {"cat.dat", "out.bin", row.fmt, "20"},
           .out = kBanner + bin_format(fmtmp) + message,
           .err = note_will_not_append("out.bin", row.why),
           .status = status_of(message)});
  }
}

}  // namespace
