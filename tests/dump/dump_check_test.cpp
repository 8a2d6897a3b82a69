// Whether a file's size fits a format: the count header, the header pad and
// the record length must account for every byte.
#include <gtest/gtest.h>

#include <string>

#include "dump_check.h"
#include "dump_layout.h"

namespace vestran::dump {
namespace {

// The size is split into header and records: for "bhnmsRD" with 1000 bytes, (1000 - 4) / 16 gives
// 62 whole records and 4 bytes over. The row's numbers stand in for a file, so no file is read.
TEST(dump_check, sizes) {
  struct Row {
    const char* fmt;
    // 64 bits wide like the record count, since the sizes computed from a 32-bit star count can
    // pass 4 GB, as in the last row.
    std::int64_t size;
    // Rows whose format has no "h" pass 0 here, even when the file holds records.
    std::int32_t count;
    // Comes from the size, not from the star count: count 63 with 996 bytes still gives 62. It is
    // 0 when the header is cut short or the records are empty.
    std::int64_t whole_records;
    const char* problem;  // "" when the size matches
  } const rows[] = {
      {"bhnmsRD", 4 + 62 * 16, 62, 62, ""},
      {"bhnmsRD", 4, 0, 0, ""},
      {"bhnmsRD", 1000, 62, 62,
       "expected 4 + 0 + 62 x 16 = 996 bytes for its star count 62, found 1000 bytes (62 records + 4 bytes)"},
      {"bhnmsRD", 996, 63, 62,
       "expected 4 + 0 + 63 x 16 = 1012 bytes for its star count 63, found 996 bytes (62 records + 0 bytes)"},
      {"bh2n", 5, 0, 0,
       "expected at least 6 bytes (4-byte star count + 2-byte header pad), found 5 bytes"},
      {"bhn", 2, 0, 0, "expected at least 4 bytes (4-byte star count), found 2 bytes"},
      {"b2n", 1, 0, 0, "expected at least 2 bytes (2-byte header pad), found 1 byte"},
      {"bhn", 8, -1, 1, "expected a star count of 0 or more, found -1 in its first 4 bytes"},
      {"bnmsRD", 0, 0, 0, ""},
      {"bnmsRD", 1000, 0, 62,
       "expected a whole number of 16-byte records, found 1000 bytes (62 records + 8 bytes)"},
      {"b2n", 11, 0, 2, "expected 2 + a whole number of 4-byte records, found 11 bytes (2 records + 1 byte)"},
      {"b2n", 10, 0, 2, ""},
      // Empty records: only the header counts.
      {"b", 0, 0, 0, ""},
      {"b", 3, 0, 0, "expected 0 bytes (0-byte header pad; the records are empty), found 3 bytes"},
      {"bh", 4, 5, 0, ""},
      {"bh", 5, 5, 0, "expected 4 + 0 + 5 x 0 = 4 bytes for its star count 5, found 5 bytes"},
      // The largest count a header holds still has its size computed.
      {"bhLLLL", 100, 2147483647, 3,
       "expected 4 + 0 + 2147483647 x 32 = 68719476708 bytes for its star count 2147483647, found 100 "
       "bytes (3 records + 0 bytes)"},
  };
  for (const Row& r : rows) {
    // Several rows share a format, so the size is needed to tell which one failed.
    SCOPED_TRACE(std::string(r.fmt) + " " + std::to_string(r.size));
    const SizeVerdict v = check_size(make_layout(r.fmt), r.size, r.count);
    // The verdict is derived from the message column, so a row cannot ask for a match and a
    // problem at once.
    EXPECT_EQ(v.matches, *r.problem == '\0');
    EXPECT_EQ(v.problem, r.problem);
    EXPECT_EQ(v.whole_records, r.whole_records);
  }
}

TEST(dump_check, header_pad_must_be_zero_bytes) {
  const unsigned char zero[4] = {};
  EXPECT_EQ(check_header_pad(zero, 4), "");
  // A pad of length 0 has nothing to check and gives no message.
  EXPECT_EQ(check_header_pad(zero, 0), "");
  // The little-endian bytes of 100001 (0x186A1), a star number: what turns up when a format names
  // a header pad where the first record begins.
  const unsigned char record[4] = {0xa1, 0x86, 0x01, 0x00};
  EXPECT_EQ(check_header_pad(record, 4), "expected a 4-byte header pad of zero bytes, found a1 86 01 00");
  unsigned char long_pad[20] = {};
  // Only the last byte is set, beyond the 16 that the message prints before "...", so the check
  // has to cover the whole pad and not just the part shown.
  long_pad[19] = 1;
  EXPECT_EQ(check_header_pad(long_pad, 20),
            "expected a 20-byte header pad of zero bytes, found 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 ...");
}

TEST(dump_check, one_line_messages) {
  // The program name, file name, format and final line feed are added here; the problem texts
  // themselves carry none of them.
  EXPECT_EQ(mismatch_line("ppm.bin", "bhnmsRD", "expected this, found that"),
            "vestran-dump: ppm.bin: does not match format \"bhnmsRD\": expected this, found that\n");
  // A count of one must read "1 record", not "1 records"; the 7 is printed as passed.
  EXPECT_EQ(record_pad_problem(1, 1, 7),
            "expected a 1-byte record pad of zero bytes, found other bytes in 1 record (the first is record 7)");
}

}  // namespace
}  // namespace vestran::dump
