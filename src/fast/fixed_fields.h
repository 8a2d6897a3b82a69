// FAST LAYER. The catalogue writes each field in one fixed shape ("05",
// "56.215", "-0.0037", "   1234"); such a field is read here at once,
// without a branch on its digits, into the same value as atof/atol give it
// (star_line.cpp): an integer significand below 2^53 over an exact power of
// ten, one correctly rounded division. Any other content (blanks, other
// signs, a short line) falls back to the plain rule.
// Proved equal to the plain decoding by tests/fast/differential_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/numeric.h"
#include "rules/star_line.h"

namespace vestran::fast {

// What may stand before the digits of a fixed-shape field.
enum class Lead {
  none,           // the field begins with its first digit
  sign,           // "+", "-" or a blank
  sign_or_digit,  // a blank, "+", "-" or one more integer digit
};

// The one reader of a fixed-shape decimal: [lead] Int digits [. Frac digits]
// at p (the bytes are there). Returned: false when the bytes have another
// shape; else the significand (digits without the point) and the sign.
template <Lead L, std::size_t Int, std::size_t Frac>
inline bool read_fixed(const unsigned char* p, std::uint64_t& significand, bool& negative) noexcept {
  static_assert(Int + Frac <= 15, "the significand stays an exact double");
  const auto digit = [](unsigned char b) noexcept { return static_cast<unsigned>(b) - 48u; };
  bool ok = true;
  std::uint64_t v = 0;
  negative = false;
  if constexpr (L != Lead::none) {
    negative = p[0] == '-';
    const bool sign = negative | (p[0] == '+') | (p[0] == ' ');
    if constexpr (L == Lead::sign_or_digit) {
      const unsigned d = digit(p[0]);
      ok = sign | (d <= 9);
      v = d <= 9 ? d : 0;
    } else {
      ok = sign;
    }
    ++p;
  }
  for (std::size_t i = 0; i < Int; ++i) {
    const unsigned d = digit(p[i]);
    ok &= d <= 9;
    v = v * 10 + d;
  }
  if constexpr (Frac > 0) {
    ok &= p[Int] == '.';
    for (std::size_t i = 0; i < Frac; ++i) {
      const unsigned d = digit(p[Int + 1 + i]);
      ok &= d <= 9;
      v = v * 10 + d;
    }
  }
  significand = v;
  return ok;
}

// The bytes of a field of this shape.
template <Lead L, std::size_t Int, std::size_t Frac>
inline constexpr std::size_t kFixedWidth = (L != Lead::none ? 1 : 0) + Int + (Frac > 0 ? 1 + Frac : 0);

// A real field of its fixed shape, else atof of its columns.
template <Lead L, std::size_t Int, std::size_t Frac>
inline double real_field(std::string_view line, Column column) noexcept {
  constexpr std::size_t width = kFixedWidth<L, Int, Frac>;
  std::uint64_t significand;
  bool negative;
  if (column.width == width && line.size() >= column.offset + width &&
      read_fixed<L, Int, Frac>(reinterpret_cast<const unsigned char*>(line.data()) + column.offset,
                               significand, negative)) {
    const double w = static_cast<double>(significand);
    const double x = Frac > 0 ? w / kExactPow10[Frac] : w;
    return negative ? -x : x;
  }
  return parse_atof(column_text(line, column));
}

// The shapes of the catalogue's fields.
inline double two_digits(std::string_view line, Column c) noexcept {  // "05"
  return real_field<Lead::none, 2, 0>(line, c);
}
inline double ra_seconds(std::string_view line) noexcept {  // "56.215"
  return real_field<Lead::none, 2, 3>(line, kRaSeconds);
}
inline double dec_seconds(std::string_view line) noexcept {  // "38.64"
  return real_field<Lead::none, 2, 2>(line, kDecSeconds);
}
inline double pm_ra(std::string_view line) noexcept {  // "-0.0037"
  return real_field<Lead::sign, 1, 4>(line, kPmRa);
}
inline double pm_dec(std::string_view line) noexcept {  // "+0.312"
  return real_field<Lead::sign, 1, 3>(line, kPmDec);
}

// The catalogue number: blanks, then digits up to the end of its column;
// else atol of its columns.
std::int32_t number_field(std::string_view line) noexcept;

// m / 60 in the extended format; from a table for the whole numbers 0 .. 99
// a two-digit field holds (the same correctly rounded quotient).
ext sixtieth(double m) noexcept;

// decode_fields of star_line.h with the readers above.
void decode_fields(std::string_view line, StarRecord& star, unsigned fields) noexcept;

}  // namespace vestran::fast
