// FAST LAYER: the text line of a star line of the catalogue's shape (see
// fast_star_line.h), from the integers its digits spell, without the
// general decoding or the general fixed-point printing. Why each field gives
// the plain rule's bytes is written beside it; the tests prove it value by
// value.
#include "fast/fast_star_line.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "rules/printf_fixed.h"
#include "rules/star_line.h"

namespace vestran::fast {
namespace {

// Two decimal digits of 0 .. 99.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline void put_pair(char* out, std::uint32_t v) noexcept { std::memcpy(out, kPairs + 2 * v, 2); }

// The 6 digits of v < 10^6 at out, two at a time (the pairs apart in one
// step, not one digit after another).
inline void put6(char* out, std::uint32_t v) noexcept {
  const std::uint32_t high = v / 10000, low = v % 10000;
  put_pair(out, high);
  put_pair(out + 2, low / 100);
  put_pair(out + 4, low % 100);
}
// The 7 digits of v < 10^7.
inline void put7(char* out, std::uint32_t v) noexcept {
  out[0] = static_cast<char>('0' + v / 1000000);
  put6(out + 1, v % 1000000);
}

// Each field of the line below writes its bytes at p and returns the end;
// each is inlined into text_line, which is one straight run per line.

// "%6ld ": at most 7 digits.
__attribute__((always_inline)) inline char* put_number(char* p, std::uint32_t n) noexcept {
  const int digits = n >= 1000000 ? 7 : 6;
  if (digits == 7) {
    put7(p, n);
  } else {
    put6(p, n);
  }
  for (int k = 0; k < digits - 1 && p[k] == '0'; ++k) p[k] = ' ';
  p += digits;
  *p++ = ' ';
  return p;
}

// "%4.1lf ": the field's own tenths (a double within 1e-15 of t/10 prints
// as t/10), a leading zero as a blank, a minus sign kept (also for -0.0).
__attribute__((always_inline)) inline char* put_magnitude(char* p, const FixedLine& s) noexcept {
  const auto t10 = static_cast<std::uint32_t>(s.tenths);
  if (t10 >= 100) {
    p[0] = static_cast<char>('0' + t10 / 100);
  } else {
    p[0] = s.mag_minus ? '-' : ' ';
  }
  p[1] = static_cast<char>('0' + t10 / 10 % 10);
  p[2] = '.';
  p[3] = static_cast<char>('0' + t10 % 10);
  p[4] = ' ';
  return p + 5;
}

// "%10.6f " of the right ascension in hours: X * 10^6 = 5T/18 for T
// thousandths of a second, so its distance from a printing tie is a whole
// number of 18ths; the plain value lies within 1e-14 of X, far inside one
// 18th of 10^-6 (5.5e-8). Exactly half way (5T mod 18 = 9, one value in
// 18) the binary value decides: the plain rules decode and print it.
struct RaHours {
  std::uint64_t micro;  // rounded, in 10^-6 h, at most 24000000
  bool tie;
};
// Read from the star before any byte of the line is written (a store
// through char* could change the star, as far as the compiler knows, and
// would hold the division back behind it).
__attribute__((always_inline)) inline RaHours ra_hours(const FixedLine& s) noexcept {
  const std::uint64_t t = s.ra_ms();
  return {(5 * t + 9) / 18, (5 * t) % 18 == 9};
}
__attribute__((always_inline)) inline char* put_ra_hours(char* p, const FixedLine& s, RaHours ra) noexcept {
  if (ra.tie) {
    StarRecord plain;
    vestran::decode_fields(std::string_view(s.line, 69), plain, kFieldRaDecimal);
    p += vestran::format_fixed(p, plain.dra, 6, false, 10);
    *p++ = ' ';
    return p;
  }
  const auto whole = static_cast<std::uint32_t>(ra.micro / 1000000);  // 9 or 8 characters in 10
  p[0] = ' ';
  p[1] = whole < 10 ? ' ' : static_cast<char>('0' + whole / 10);
  p[2] = static_cast<char>('0' + whole % 10);
  p += 3;
  *p++ = '.';
  put6(p, static_cast<std::uint32_t>(ra.micro % 1000000));
  p += 6;
  *p++ = ' ';
  return p;
}

// "%+10.7f ": X * 10^7 = 25T/9 for T milliarcseconds, never a tie; the
// sign is the sign column's (a south zero prints "-0.0000000", as -0.0).
__attribute__((always_inline)) inline char* put_dec_degrees(char* p, const FixedLine& s) noexcept {
  const std::uint64_t mas = s.dec_mas();
  const std::uint64_t dec = (50 * mas + 9) / 18;  // rounded, in 10^-7 degree
  *p++ = s.south ? '-' : '+';
  const auto whole = static_cast<std::uint32_t>(dec / 10000000);
  if (whole >= 10) *p++ = static_cast<char>('0' + whole / 10);
  *p++ = static_cast<char>('0' + whole % 10);
  *p++ = '.';
  put7(p, static_cast<std::uint32_t>(dec % 10000000));
  p += 7;
  *p++ = ' ';
  return p;
}

// "%+7.4f " and "%+6.3f": the float of a motion "d.dddd" (or "d.ddd") lies
// within 2^-24 of its value below 10, far inside half a printed unit, so it
// prints as its own digits; the sign is the field's (a minus zero is -0.0).
__attribute__((always_inline)) inline char* put_motions(char* p, const FixedLine& s) noexcept {
  *p++ = s.pm_ra_minus ? '-' : '+';
  std::memcpy(p, s.line + 56, 6);
  p += 6;
  *p++ = ' ';
  *p++ = s.pm_dec_minus ? '-' : '+';
  std::memcpy(p, s.line + 64, 5);
  p += 5;
  return p;
}

}  // namespace

std::size_t text_line(const FixedLine& s, char* out) noexcept {
  const RaHours ra = ra_hours(s);
  char* p = put_number(out, s.number);
  p = put_magnitude(p, s);
  // "%2s ": the spectral type's two columns as they are.
  p[0] = s.line[24];
  p[1] = s.line[25];
  p[2] = ' ';
  p += 3;
  p = put_ra_hours(p, s, ra);
  p = put_dec_degrees(p, s);
  p = put_motions(p, s);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace vestran::fast
