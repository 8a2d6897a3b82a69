// The arithmetic rules of the program, the code of record: decimal text to
// numbers (atof, atol), the sexagesimal sums of a star's position and the
// 16-bit codes of the binary record.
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

#include "rules/soft_extended.h"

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
// The same, and how far it read, as strtod's end pointer or from_chars's
// ptr: `read` is the count of bytes of text up to the end of the number
// (its blanks and sign included), 0 when no number stands at the start.
[[nodiscard]] double parse_atof(std::string_view text, std::size_t& read) noexcept;

// atol: leading decimal integer.
// Given:  text  any bytes; [blanks][+|-]digits is read.
// Returned: its value, saturated to the 64-bit range; 0 when no digits.
[[nodiscard]] std::int64_t parse_atol(std::string_view text) noexcept;

// The powers of ten that are exact doubles, 10^0 .. 10^22 (the one table of
// them: the fast field readers and the fast %f take theirs from it).
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Sexagesimal value in decimal units (hours or degrees) from the fields
// h, m, s (unsigned; the sign is applied by the caller):
//   decimal = (m/60 + h) + s/3600
// each operation rounded to the extended format, the sum then to double.
[[nodiscard]] inline double sexagesimal_decimal_from_sixtieth(ext m_over_60, double h,
                                                              double s) noexcept {
  return to_double((m_over_60 + static_cast<ext>(h)) + static_cast<ext>(s) / 3600);
}
[[nodiscard]] inline double sexagesimal_decimal(double h, double m, double s) noexcept {
  return sexagesimal_decimal_from_sixtieth(static_cast<ext>(m) / 60, h, s);
}
// The same value in milli-units (milliseconds of time, milliarcseconds):
//   whole = trunc((s*1000 + m*60000) + h*3600000), low 32 bits
// "12 34 32.001" gives 45272000 (double arithmetic would give 45272001).
[[nodiscard]] inline std::int32_t sexagesimal_whole(double h, double m, double s) noexcept {
  const ext eh = h, em = m, es = s;
  return low32(trunc_to_int64((es * 1000 + em * 60000) + eh * 3600000));
}

// The compact 16-bit codes. Each product or sum is formed in the extended
// format and truncated toward zero; the low 16 bits are kept.
//   ra_code   trunc(dra * RAcon): 0 h -> 0, 1 h -> 2730, 12 h -> 32767, 18 h -> 49151
//   dec_code  trunc((dec + 90) * DECon): -90 -> 0, -45 -> 16384, 0 -> 32768, +90 -> 0
//   mag_code  trunc(br * 100 + 0.5), hundredths: 9.2 -> 920, -1.5 -> -149
//   pm_ra_code   rpm * 10000 rounded half away from zero, 0.0001 s/yr: -0.0011 -> -11
//   pm_dec_code  dpm * 1000 rounded half away from zero, 0.001 "/yr: -0.123 -> -123
// Inline: the record encoder calls them for every star.
[[nodiscard]] inline std::uint16_t ra_code(double dra) noexcept {
  return low16(trunc_to_int64(static_cast<ext>(dra) * RAcon));
}
[[nodiscard]] inline std::uint16_t dec_code(double dec) noexcept {
  return low16(trunc_to_int64((static_cast<ext>(dec) + 90) * DECon));
}
[[nodiscard]] inline std::int16_t mag_code(double br) noexcept {
  return static_cast<std::int16_t>(low16(trunc_to_int64(static_cast<ext>(br) * 100 + 0.5)));
}
[[nodiscard]] inline std::int16_t pm_ra_code(float rpm) noexcept {
  return static_cast<std::int16_t>(low16(round_half_away_to_int64(static_cast<ext>(rpm) * 10000)));
}
[[nodiscard]] inline std::int16_t pm_dec_code(float dpm) noexcept {
  return static_cast<std::int16_t>(low16(round_half_away_to_int64(static_cast<ext>(dpm) * 1000)));
}

}  // namespace vestran
