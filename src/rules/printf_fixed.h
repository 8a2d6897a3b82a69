// printf's "%*.*f" for one double, the code of record of the program's
// decimal text: the standard library's exact fixed conversion, then the sign
// and the padding. fast/fast_fixed.h gives the same bytes faster.
#pragma once

#include <cstddef>

namespace vestran {

// Room for any value at the precisions the program prints (DBL_MAX has 309
// integer digits).
inline constexpr std::size_t kMaxFixedLength = 400;

// printf's "%*.*f" (with "+" when plus is set), exactly as the C library
// prints it in the C locale: the exact binary value rounded to `precision`
// decimals, ties to even; a negative value (zero too) keeps its minus sign;
// infinities print "inf"; blanks on the left up to `width`.
// Given: out  room for kMaxFixedLength bytes; precision 0 .. 60
// Returned: the number of bytes written.
std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept;

// Right-align the `length` bytes at out within `width` columns (the room is
// there). Returned: the new length.
std::size_t pad_left(char* out, std::size_t length, int width) noexcept;

}  // namespace vestran
