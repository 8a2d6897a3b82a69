// FAST LAYER. The formatted text line of text_line.h with a hand-written
// printf "%f" for the precisions the line uses: the exact binary value
// scaled by 10^P and rounded (ties to even) in 64-bit integers, the digits
// written two at a time. Values it cannot take (not finite, 10^P * |v| at or
// above 2^64) go to the plain format_fixed. Byte for byte the same as the
// plain formatter (tests/fast/differential_test.cpp).
#pragma once

#include <cstddef>

#include "rules/text_line.h"

namespace vestran::fast {

// format_fixed of printf_fixed.h, precision 0 .. 9 taken by the fast path.
std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept;

// format_text_line of text_line.h.
std::size_t format_text_line(const StarRecord& star, char* out) noexcept;

}  // namespace vestran::fast
