// FAST LAYER: see fast_text_line.h.
#include "fast/fast_text_line.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "rules/numeric.h"
#include "rules/star_line.h"

namespace vestran::fast {
namespace {

__extension__ typedef unsigned __int128 u128;

// Two decimal digits of 0 .. 99, for writing numbers two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of v (at least 1).
inline int digit_count(std::uint64_t v) noexcept {
  int n = 1;
  while (v >= 10000) {
    v /= 10000;
    n += 4;
  }
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// The `count` decimal digits of v, the last at out[count - 1].
inline void put_digits(char* out, std::uint64_t v, int count) noexcept {
  while (count >= 2) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    count -= 2;
    out[count] = kDigitPairs[pair];
    out[count + 1] = kDigitPairs[pair + 1];
  }
  if (count == 1) out[0] = static_cast<char>('0' + v % 10);
}

// |v| * unit rounded to an integer, ties to even, exactly: printf's rounding.
// Returned: false when the result does not fit 64 bits (or v is not finite).
inline bool scaled_digits(double v, std::uint64_t unit, std::uint64_t& n) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return false;
  // |v| = m * 2^e exactly.
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  const u128 scaled = static_cast<u128>(m) * unit;  // < 2^83 for unit <= 10^9
  if (e < 0 && e > -64) {
    // The common case, all in 64-bit halves: q = scaled >> shift, and the
    // remainder below 2^shift decides the rounding.
    const int shift = -e;
    const auto lo = static_cast<std::uint64_t>(scaled);
    const auto hi = static_cast<std::uint64_t>(scaled >> 64);
    if ((hi >> shift) != 0) return false;
    const std::uint64_t q = (lo >> shift) | (hi << (64 - shift));  // 1 <= shift <= 63
    const std::uint64_t rem = lo & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    n = q + static_cast<std::uint64_t>(rem > half || (rem == half && (q & 1) != 0));
    return true;
  }
  if (e >= 0) {
    if (e > 10) return false;
    const u128 r = scaled << e;
    if ((r >> 64) != 0) return false;
    n = static_cast<std::uint64_t>(r);
    return true;
  }
  const int shift = -e;
  if (shift > 100) {
    n = 0;  // below a half: 2^83 <= 2^(shift-1)
    return true;
  }
  const u128 q = scaled >> shift;
  if ((q >> 64) != 0) return false;
  const u128 rem = scaled & ((static_cast<u128>(1) << shift) - 1);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  n = static_cast<std::uint64_t>(q);
  if (rem > half || (rem == half && (n & 1) != 0)) ++n;
  return true;
}

// printf's "%*.*f" for a precision known when compiling (the divisions by
// 10^P become multiplications), written straight into place: blanks, sign,
// integer digits, point, P decimals. Returned: the bytes written.
template <int P>
inline std::size_t format_fixed(char* out, double v, bool plus, int width) noexcept {
  static_assert(P >= 0 && P <= 9, "10^P * 2^53 stays below 2^83");
  constexpr auto unit = static_cast<std::uint64_t>(kExactPow10[P]);
  std::uint64_t n;
  if (!scaled_digits(v, unit, n)) return vestran::format_fixed(out, v, P, plus, width);
  const std::uint64_t whole = n / unit;
  const std::uint64_t part = n % unit;
  const bool sign = std::signbit(v) || plus;
  const int int_digits = digit_count(whole);
  const int length = static_cast<int>(sign) + int_digits + (P > 0 ? 1 + P : 0);
  const int pad = width > length ? width - length : 0;
  if (width <= 16) {
    std::memcpy(out, "                ", 16);  // the room is there: kMaxFixedLength
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(pad));
  }
  char* p = out + pad;
  if (sign) *p++ = std::signbit(v) ? '-' : '+';
  put_digits(p, whole, int_digits);
  p += int_digits;
  if constexpr (P > 0) {
    *p++ = '.';
    put_digits(p, part, P);
    p += P;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept {
  switch (precision) {
    case 0: return format_fixed<0>(out, v, plus, width);
    case 1: return format_fixed<1>(out, v, plus, width);
    case 2: return format_fixed<2>(out, v, plus, width);
    case 3: return format_fixed<3>(out, v, plus, width);
    case 4: return format_fixed<4>(out, v, plus, width);
    case 5: return format_fixed<5>(out, v, plus, width);
    case 6: return format_fixed<6>(out, v, plus, width);
    case 7: return format_fixed<7>(out, v, plus, width);
    case 8: return format_fixed<8>(out, v, plus, width);
    case 9: return format_fixed<9>(out, v, plus, width);
    default: return vestran::format_fixed(out, v, precision, plus, width);
  }
}

std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  char* p = out;
  {  // "%6ld "
    const bool negative = star.Lppm < 0;
    const std::uint64_t magnitude =
        negative ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(star.Lppm))
                 : static_cast<std::uint64_t>(star.Lppm);
    const int digits = digit_count(magnitude);
    const int length = digits + static_cast<int>(negative);
    if (length < 6) {
      std::memset(p, ' ', static_cast<std::size_t>(6 - length));
      p += 6 - length;
    }
    if (negative) *p++ = '-';
    put_digits(p, magnitude, digits);
    p += digits;
    *p++ = ' ';
  }
  p += format_fixed<1>(p, star.br, false, 4);  // "%4.1lf "
  *p++ = ' ';
  *p++ = star.chname[0];  // "%2s ": always two characters
  *p++ = star.chname[1];
  *p++ = ' ';
  p += format_fixed<6>(p, star.dra, false, 10);  // "%10.6f "
  *p++ = ' ';
  p += format_fixed<7>(p, star.dec, true, 10);  // "%+10.7f "
  *p++ = ' ';
  p += format_fixed<4>(p, static_cast<double>(star.rpm), true, 7);  // "%+7.4f "
  *p++ = ' ';
  p += format_fixed<3>(p, static_cast<double>(star.dpm), true, 6);  // "%+6.3f\r\n"
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace vestran::fast
