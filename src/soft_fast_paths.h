// FAST PATHS of the software extended type, at the level of the decoder's
// and the encoder's formulas. Each one evaluates a whole formula on the
// catalogue's usual operands in 128-bit integer arithmetic and gives
// exactly the bits of the plain rule (each operation rounded to a 64-bit
// significand, the result rounded once to double or truncated); for every
// other operand it returns false and the caller takes the plain rule.
// soft_extended_test proves every path equal to the x87 evaluation.
//
// Operands of the fast paths: whole numbers 0 .. 99 (not -0) for the hours
// or degrees and the minutes, and non-negative finite doubles of moderate
// exponent for the seconds and the magnitude and motion values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace vestran::soft_fast {

#ifdef __SIZEOF_INT128__
#define VESTRAN_SOFT_FAST_PATHS 1

__extension__ using u128 = unsigned __int128;

inline int bit_length(u128 x) noexcept {
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  return hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// x = M * 2^E with M < 2^53, for a finite double; sign apart.
struct DoubleParts {
  bool negative;
  std::uint64_t M;
  int E;
};
// Returned: false for infinities and NaNs.
inline bool parts_of(double x, DoubleParts& p) noexcept {
  const auto u = std::bit_cast<std::uint64_t>(x);
  const auto e = static_cast<int>((u >> 52) & 0x7FF);
  const std::uint64_t frac = u & ((std::uint64_t{1} << 52) - 1);
  if (e == 0x7FF) return false;
  p.negative = (u >> 63) != 0;
  p.M = e == 0 ? frac : frac | (std::uint64_t{1} << 52);
  p.E = e == 0 ? -1074 : e - 1075;
  if (p.M == 0) p.E = 0;
  return true;
}

// Both two-digit whole field values, 0 .. 99, without a branch. A -0 passes
// as 0: it changes no result of the formulas except the decimal of an
// all-zero value, which the decimal sends to the plain rule.
inline bool small_wholes(double h, double m, unsigned& kh, unsigned& km) noexcept {
  const bool in = (h >= 0) & (h < 100) & (m >= 0) & (m < 100);  // NaN fails
  const double hc = in ? h : 0.0, mc = in ? m : 0.0;  // no out-of-range conversion
  kh = static_cast<unsigned>(hc);
  km = static_cast<unsigned>(mc);
  return in & (static_cast<double>(kh) == hc) & (static_cast<double>(km) == mc);
}

// x (a whole number of units, below 2^127) rounded to 64 significant bits,
// ties to even; without branches, as the round bit is as good as random.
inline u128 round64(u128 x) noexcept {
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  const auto lo = static_cast<std::uint64_t>(x);
  const int sh = 64 - std::countl_zero(hi);  // bits to drop: 0 .. 63
  const std::uint64_t unit = std::uint64_t{1} << sh;
  const std::uint64_t rest = lo & (unit - 1);
  const std::uint64_t half = unit >> 1;  // 0 when nothing is dropped
  const bool odd = ((lo >> sh) & 1) != 0;
  const bool up = (rest > half) | ((rest == half) & odd & (sh != 0));
  return (x - rest) + (static_cast<u128>(up) << sh);
}

// The seconds field as M * 2^E with -98 <= E <= 0: non-negative (a -0 is 0),
// finite, below 2^53 and not tiny; the range every term of the sums fits.
inline bool seconds_parts(double s, std::uint64_t& M, int& E) noexcept {
  DoubleParts p;
  if (!parts_of(s, p) || (p.negative && p.M != 0)) return false;
  if (p.E > 0 || p.E < -98) return false;
  M = p.M;
  E = p.E;
  return true;
}

// A fraction f < 2^F (F <= 63) rounded at bit `sh` (0 <= sh < F: the bits
// below it dropped), ties to even; the result may reach 2^F.
inline std::uint64_t round_fraction(std::uint64_t f, int sh) noexcept {
  const std::uint64_t unit = std::uint64_t{1} << sh;
  const std::uint64_t rest = f & (unit - 1);
  const std::uint64_t half = unit >> 1;  // 0 when nothing is dropped
  const bool odd = ((f >> sh) & 1) != 0;
  const bool up = (rest > half) | ((rest == half) & odd & (sh != 0));
  return f - rest + (static_cast<std::uint64_t>(up) << sh);
}

// whole = trunc((s*1000 + m*60000) + h*3600000) with s = M * 2^-F,
// 1 <= F <= 63. Each value is an integer part I and a fraction of F bits.
// s*1000 is exact (M*1000 < 2^63), m*60000 and h*3600000 are whole, so a
// sum has the fraction of its first term; it needs bit_length(I) + F bits,
// and rounding it to 64 drops the lowest bit_length(I) + F - 64 of them:
// always fraction bits, as I < 2^30. A rounding that carries moves one unit
// into I. The truncation of the non-negative result is its I.
inline bool sexagesimal_whole(double h, double m, double s, std::int32_t& out) noexcept {
  unsigned kh = 0, km = 0;
  std::uint64_t M = 0;
  int E = 0;
  if (!small_wholes(h, m, kh, km) || !seconds_parts(s, M, E)) return false;
  if (M == 0) {
    out = static_cast<std::int32_t>(km * 60000u + kh * 3600000u);  // whole numbers: exact
    return true;
  }
  const int F = -E;
  if (F < 1 || F > 63) return false;
  const std::uint64_t a = M * 1000u;
  const std::uint64_t mask = (std::uint64_t{1} << F) - 1;
  std::uint64_t whole = (a >> F) + km * 60000u;
  std::uint64_t frac = a & mask;
  for (const std::uint64_t next : {std::uint64_t{0}, std::uint64_t{kh} * 3600000u}) {
    whole += next;  // the first pass rounds s*1000 + m*60000, the second adds h*3600000
    const int len = 64 - std::countl_zero(whole) + F;
    const int drop = len > 64 ? len - 64 : 0;
    frac = round_fraction(frac, drop);
    whole += frac >> F;
    frac &= mask;
  }
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
  return true;
}

// decimal = to_double((m/60 + h) + s/3600) for the same operands.
// 3600 * value is X = (3600 h + 60 m) + s, exact in units of 2^E. The value
// X / 3600 is approximated by the top 64 bits of X times 2^75/3600 rounded
// down (two truncations: a relative error below 2^-62). The extended
// evaluation (m/60, s/3600 and the two sums each rounded to 64 bits) lies
// within 3 * 2^-64 of the value, so both lie within 2^-61.2 of the value
// from the approximation: wherever that is more than 2^-59 of the value from
// the midpoint between two doubles, the extended result rounds to the same
// double as the approximation does. Nearer a midpoint: the plain rule.
inline bool sexagesimal_decimal(double h, double m, double s, double& out) noexcept {
  unsigned kh = 0, km = 0;
  std::uint64_t M = 0;
  int E = 0;
  if (!small_wholes(h, m, kh, km) || !seconds_parts(s, M, E)) return false;
  const u128 x = (static_cast<u128>(3600u * kh + 60u * km) << -E) + M;
  if (x == 0) return false;  // zeros: their signs decide, the plain rule
  // The top 64 bits of x: x = x64 * 2^d, less than a unit of x64 dropped.
  const int d = bit_length(x) - 64;
  const auto x64 = static_cast<std::uint64_t>(d >= 0 ? x >> d : x << -d);
  constexpr std::uint64_t kInv3600 = static_cast<std::uint64_t>((u128{1} << 75) / 3600);  // in [2^63, 2^64)
  const u128 prod = static_cast<u128>(x64) * kInv3600;  // value ~ prod * 2^(d + E - 75)
  const auto prod_hi = static_cast<std::uint64_t>(prod >> 64);
  const int p = 127 - std::countl_zero(prod_hi);  // 126 or 127
  const int shift = p - 52;                       // 74 or 75
  std::uint64_t mant = prod_hi >> (shift - 64);
  // The bits below the double's last one, as a fraction of 2^64.
  const auto below = static_cast<std::uint64_t>(prod << (128 - shift) >> 64);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMargin = kHalf >> 6;  // 2^-59 of the value, or more
  if (!(below < kHalf - kMargin || below > kHalf + kMargin)) return false;
  mant += below > kHalf ? 1 : 0;
  // mant in [2^52, 2^53]: a carry moves into the exponent field.
  const auto biased = static_cast<std::uint64_t>(p + d + E - 75 + 1022);
  out = std::bit_cast<double>((biased << 52) + mant);
  return true;
}

// trunc(v * scale + 0.5) for the magnitude code (positive rounding term
// whatever the sign), or trunc(v * scale +- 0.5) with the sign of the
// product for the motion codes; v = +-M * 2^E with -63 <= E <= -1. The
// product and the sum are exact: they fit 64 bits of units of 2^E.
inline bool scaled_half_code(double v, std::uint64_t scale, bool half_follows_sign, std::int64_t& out) noexcept {
  DoubleParts p;
  if (!parts_of(v, p)) return false;
  if (p.M == 0) {
    out = 0;  // +-0 * scale +- 0.5 truncates to 0
    return true;
  }
  if (p.E > -1 || p.E < -127) return false;
  const u128 prod = static_cast<u128>(p.M) * scale;
  // |v * scale| below 1/4: the rounding term leaves the sum between 1/4 and
  // 3/4 in magnitude, however it is rounded, so it truncates to 0.
  if (bit_length(prod) + p.E <= -2) {
    out = 0;
    return true;
  }
  if (p.E < -63) return false;
  const u128 half = u128{1} << (-p.E - 1);
  if (!half_follows_sign && p.negative) {  // -prod + half
    if (prod >= half) {
      const u128 mag = prod - half;
      if (bit_length(mag) > 64) return false;
      out = -static_cast<std::int64_t>(static_cast<std::uint64_t>(mag >> -p.E));
    } else {
      out = 0;  // between 0 and half: truncates to 0
    }
    return true;
  }
  const u128 mag = prod + half;
  if (bit_length(mag) > 63) return false;
  const auto whole = static_cast<std::int64_t>(static_cast<std::uint64_t>(mag >> -p.E));
  out = p.negative ? -whole : whole;
  return true;
}

// trunc(round64(v * c)) for the right-ascension code, and
// trunc(round64(round64(v + add) * c)) for the declination code (add = 90),
// v a normal double or zero, add a whole number below 2^20, c a positive
// normal double constant. Exact integer products and sums, rounded to 64
// bits as they stand.
inline bool rounded_product_code(double v, unsigned add, double c, std::int64_t& out) noexcept {
  DoubleParts pv, pc;
  if (!parts_of(v, pv) || !parts_of(c, pc)) return false;
  if (pv.E < -100 || pv.E > 0 || pc.negative || pc.M < (std::uint64_t{1} << 52) || add >= (1u << 20)) return false;
  // v + add in units of 2^E.
  u128 sum = pv.M;
  int e = pv.E;
  if (add != 0) {
    if (pv.M == 0) return false;  // +-0 + add: the plain rule
    const u128 a = static_cast<u128>(add) << -e;
    if (pv.negative) {
      if (sum > a) return false;  // a negative sum: the plain rule
      sum = a - sum;
    } else {
      sum += a;
    }
    pv.negative = false;
  }
  if (sum == 0) {
    out = 0;
    return true;
  }
  // Round the sum to 64 bits: sig * 2^drop.
  const u128 r = round64(sum);
  const int drop = bit_length(r) > 64 ? bit_length(r) - 64 : 0;
  const u128 sig = r >> drop;  // at most 2^64
  e += drop;
  const u128 prod = round64(sig * pc.M);  // below 2^118
  e += pc.E;
  // prod * 2^e, truncated: e is negative here for every code-sized value.
  if (e >= 0 || e < -127 || bit_length(prod) + e > 62) return false;
  const auto whole = static_cast<std::int64_t>(static_cast<std::uint64_t>(prod >> -e));
  out = pv.negative ? -whole : whole;
  return true;
}

#else
#define VESTRAN_SOFT_FAST_PATHS 0
#endif


}  // namespace vestran::soft_fast
