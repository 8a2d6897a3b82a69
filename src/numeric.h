// Arithmetic rules shared by the catalogue reader and the binary writer.
//
// Reals are decoded to double. Every sum and product built from them is
// evaluated in an extended format with a 64-bit significand (round to
// nearest, ties to even, each operation rounded on its own): the x87 long
// double where the compiler has it, soft_extended elsewhere, bit for bit the
// same; only then is a value stored to double or float, or truncated toward
// zero to an integer. Decimal text is
// converted by the classic atof/atol rules, correctly rounded and independent
// of the C locale.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string_view>

#include "soft_extended.h"

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "double and float must be IEEE 754 binary64 and binary32");

// VESTRAN_SOFT_EXTENDED (set by the build) chooses the software type even
// where long double is the x87 format; elsewhere it is the only choice.
#if !defined(VESTRAN_SOFT_EXTENDED) || !VESTRAN_SOFT_EXTENDED
#if LDBL_MANT_DIG != 64
#undef VESTRAN_SOFT_EXTENDED
#define VESTRAN_SOFT_EXTENDED 1
#endif
#endif

namespace vestran {

#if VESTRAN_SOFT_EXTENDED
using ext = soft_extended;  // the extended format of all intermediate results
inline constexpr std::string_view kArithmetic = "software extended";
#else
using ext = long double;  // the x87 80-bit format: 64-bit significand
inline constexpr std::string_view kArithmetic = "x87 extended";
#endif

// RAcon: 16-bit code units per hour of right ascension, 65536/24.
// The double nearest to 2730.666... lies just BELOW the exact value, which is
// why 12 h encodes as 32767 and not 32768.
inline constexpr double RAcon = 65536.0 / 24.0;
// DECon: 16-bit code units per degree of declination, 65536/180.
// The double nearest to 364.0888... lies just ABOVE the exact value.
inline constexpr double DECon = 65536.0 / 180.0;

// Truncate an extended value toward zero to a 64-bit integer.
// Notes: saturates at INT64_MIN / INT64_MAX for values outside the 64-bit
// range (only fields written with an exponent get there); NaN gives 0.
// Never undefined behaviour.
[[nodiscard]] constexpr std::int64_t trunc_to_int64(ext x) noexcept {
#if VESTRAN_SOFT_EXTENDED
  return x.trunc_to_int64();
#else
  // One test for the common case; NaN fails it too.
  if (x >= -0x1p63L && x < 0x1p63L) return static_cast<std::int64_t>(x);
  if (x != x) return 0;
  return x > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
#endif
}

// The low 32 bits of a 64-bit integer, as a two's-complement 32-bit value.
[[nodiscard]] constexpr std::int32_t low32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// The low 16 bits of a 64-bit integer (the bits a 16-bit code field keeps).
[[nodiscard]] constexpr std::uint16_t low16(std::int64_t v) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v));
}

// Round half away from zero, then truncate: x + 0.5 for x >= 0, x - 0.5
// otherwise, each addition rounded in the extended format.
[[nodiscard]] constexpr std::int64_t round_half_away_to_int64(ext x) noexcept {
  return trunc_to_int64(x >= 0 ? x + 0.5 : x - 0.5);
}

// Round a double to the nearest float (ties to even), as IEEE 754 does:
// magnitudes from FLT_MAX + half an ulp up become infinity. Written out so
// that no out-of-range conversion (undefined in C++) ever happens.
[[nodiscard]] constexpr float to_float(double x) noexcept {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  constexpr double kOverflow = 0x1.ffffffp127;  // FLT_MAX + 2^103: the tie rounds up
  if (x >= kOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
  if (x > kMax) return std::numeric_limits<float>::max();
  if (x < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

// Round an extended value to the nearest double; out of the double range it
// becomes +-infinity as IEEE 754 rounding would.
[[nodiscard]] constexpr double to_double(ext x) noexcept {
#if VESTRAN_SOFT_EXTENDED
  return x.to_double();
#else
  constexpr ext kMax = static_cast<ext>(std::numeric_limits<double>::max());
  if ((x < 0 ? -x : x) > kMax) {  // one comparison; NaN fails it and converts as NaN
    const ext kOverflow = kMax + 0x1p970L;  // DBL_MAX + half an ulp
    if (x >= kOverflow) return std::numeric_limits<double>::infinity();
    if (x <= -kOverflow) return -std::numeric_limits<double>::infinity();
    return x > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  }
  return static_cast<double>(x);
#endif
}

// atof: decimal text to the nearest double.
// Given:  text  any bytes; only a leading number is read.
// Returned: the double nearest to the decimal value (ties to even); 0.0 when
//   no number stands at the start; a minus sign before a zero value gives
//   -0.0; overflow gives +-infinity, underflow +-0 or a subnormal.
// Notes: accepted is [blanks][+|-]digits[.digits][(e|E)[+|-]digits] and the
//   forms ".5" and "5."; "blanks" are the C-locale white space characters
//   (space, \t, \n, \v, \f, \r). Conversion stops at the first byte that
//   cannot continue the number (an 'e' without exponent digits is not part of
//   it). Hexadecimal, "inf" and "nan" are not numbers here. The decimal
//   separator is always '.', whatever the locale.
[[nodiscard]] double parse_atof(std::string_view text) noexcept;

// atol: leading decimal integer.
// Given:  text  any bytes; [blanks][+|-]digits is read.
// Returned: its value, saturated to the 64-bit range; 0 when no digits.
[[nodiscard]] std::int64_t parse_atol(std::string_view text) noexcept;

// parse_atof without the exact fast path: always the general correctly
// rounded conversion. Used to prove the fast path exact.
[[nodiscard]] double parse_atof_reference(std::string_view text) noexcept;

}  // namespace vestran
