// Whether a file's bytes can be the binary star file a format string makes:
// the size against the count header, header pad and record length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dump_layout.h"

namespace vestran::dump {

struct SizeVerdict {
  bool matches = false;
  std::int64_t whole_records = 0;  // records of record_length that the bytes after the
                                   // header pad hold (0 for empty records)
  std::string problem;             // when not matching: "expected ..., found ..."
};

// Check `size` bytes of file against the layout.
// Given:  size   bytes of the file
//         count  the star count read from its first 4 bytes (used only with
//                a count header, and only when size >= 4)
// Returned: matches when, with a count header, size == 4 + header pad +
//   count x record length (count >= 0); without one, when size - header pad
//   is a whole number of records (>= 0; for empty records, exactly 0).
// Notes: the problem names what was expected and what was found, e.g.
//   "expected 4 + 0 + 62 x 16 = 996 bytes for its star count 62, found 1000
//   bytes (62 records + 4 bytes)".
[[nodiscard]] SizeVerdict check_size(const RecordLayout& layout, std::int64_t size,
                                     std::int32_t count);

// Check that the header pad holds zero bytes only, as the writer leaves it.
// Returned: empty, or the problem ("expected a 2-byte header pad of zero
//   bytes, found 01 00").
[[nodiscard]] std::string check_header_pad(const unsigned char* pad, std::size_t n);

// The problem of records whose pad is not all zero bytes.
[[nodiscard]] std::string record_pad_problem(std::int64_t pad_bytes, std::int64_t bad_records,
                                             std::int64_t first_bad);

// The one line that says a file does not match:
//   "vestran-dump: FILE: does not match format "FMT": PROBLEM\n"
[[nodiscard]] std::string mismatch_line(std::string_view file, std::string_view fmt,
                                        std::string_view problem);

}  // namespace vestran::dump
