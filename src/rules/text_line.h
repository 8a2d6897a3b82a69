// The lines of the text star file, the code of record: the formatted line of
// one star and the copied catalogue line. fast/fast_text_line.h gives the
// same bytes faster.
#pragma once

#include <cstddef>
#include <string_view>

#include "rules/printf_fixed.h"

namespace vestran {

struct StarRecord;

// The formatted line of one star, printf's
//   "%6ld %4.1lf %2s " "%10.6f %+10.7f %+7.4f %+6.3f\r\n"
// of Lppm, br, chname, dra, dec, rpm, dpm.
// Given: out  room for kMaxTextLine bytes. Returned: bytes written.
inline constexpr std::size_t kMaxTextLine = 4 * kMaxFixedLength + 64;
std::size_t format_text_line(const StarRecord& star, char* out) noexcept;

// The copied line of one star: its first 69 characters and a line feed. A
// shorter line is filled up with blanks to 69; the carriage return that ends
// a CR LF line is not copied. Returned: bytes written (always 70).
inline constexpr std::size_t kCopyWidth = 69;
std::size_t format_copy_line(std::string_view line, char* out) noexcept;

}  // namespace vestran
