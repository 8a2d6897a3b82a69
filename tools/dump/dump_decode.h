// Reading the values of one record back, and printing them as one line of
// the dump. Every number is printed without the locale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dump_layout.h"

namespace vestran::dump {

// The values the compact codes stand for: the inverse of the writer's
// encoding (binary_star_file.h), exact.
//   mag_hundredths_of_code  code for code >= 0, code - 1 below: the writer
//                      adds 0.5 before truncating whatever the sign, so
//                      -1.5 is written as -149 and -149 stands for -1.50
//                      (code 0 holds -0.01 and 0.00 alike and stands for 0.00)
//   ra_hours_of_code   code x 24/65536 h (the writer truncates dra x RAcon,
//                      so a star lies up to one step, 1.318 s of time,
//                      above it; 12 h is written as 32767 -> 11.9996338 h)
//   dec_degrees_of_code  code x 180/65536 - 90 deg (one step is 9.89";
//                      +90 deg is written as 0 and reads back as -90)
[[nodiscard]] constexpr std::int32_t mag_hundredths_of_code(std::int16_t code) noexcept {
  return code >= 0 ? code : code - 1;
}
[[nodiscard]] constexpr double ra_hours_of_code(std::uint16_t code) noexcept {
  return static_cast<double>(code) * 3.0 / 8192.0;  // 24/65536 = 3/8192, exact
}
[[nodiscard]] constexpr double dec_degrees_of_code(std::uint16_t code) noexcept {
  // (45 code - 90 x 16384) / 16384: every step exact in double
  return (45.0 * static_cast<double>(code) - 1474560.0) / 16384.0;
}

// Print the integer v / 10^decimals exactly, with `decimals` digits after
// the point: (-149, 2) -> "-1.49", (5, 2) -> "0.05", (-11, 4) -> "-0.0011".
// Returned: the end of what was written (at most 24 bytes).
char* put_scaled(char* out, std::int64_t v, int decimals) noexcept;

// Print a float as the shortest fixed-point decimal that reads back as the
// same float: 9.2f -> "9.2", -0.0037f -> "-0.0037", -0.0f -> "-0", 0.0f -> "0";
// infinities "inf" "-inf", NaN "nan" or "-nan".
// Returned: the end of what was written (at most kMaxFloatText bytes).
inline constexpr std::size_t kMaxFloatText = 64;
char* put_float(char* out, float v) noexcept;

// Print the two spectral-type bytes: printable ASCII as it stands (blanks
// included), every other byte and the backslash as \xHH (lower-case hex), so
// that a column never holds a tab or a line end; quoted (for text between
// double quotes) writes a '"' as \x22 too, so that the quotes always close it.
char* put_chars2(char* out, const unsigned char* bytes, bool quoted = false) noexcept;

// The most bytes one record's line can take (index, columns, line feed).
[[nodiscard]] std::size_t max_line_length(const RecordLayout& layout) noexcept;

// Print one record as a line: its index, then for each stored value the
// value and, for a compact code, its decoded value, tab-separated, then a
// line feed.
// Given: record  record_length bytes of the file
//        out     room for max_line_length(layout) bytes
// Returned: the end of what was written.
char* put_record_line(const RecordLayout& layout, std::int64_t index,
                      const unsigned char* record, char* out) noexcept;

}  // namespace vestran::dump
