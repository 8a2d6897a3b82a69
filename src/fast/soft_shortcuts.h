// FAST LAYER: shortcuts of the software extended type (soft_extended.h), at
// the level of the decoder's and the encoder's formulas of numeric.h. Each one evaluates a whole formula on the
// catalogue's usual operands in 128-bit integer arithmetic and gives
// exactly the bits of the plain rule (each operation rounded to a 64-bit
// significand, the result rounded once to double or truncated); for every
// other operand it returns false and the caller takes the plain rule.
// milli_units, the fast star line's whole sum, is the exception: exact
// double steps over a stated domain that the line's digits always meet, no
// fallback. soft_formulas_vs_x87_test proves every path equal to the x87
// evaluation.
//
// Operands of the fast paths: whole numbers 0 .. 99 (not -0) for the hours
// or degrees and the minutes, and non-negative finite doubles of moderate
// exponent for the seconds and the magnitude and motion values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "rules/numeric.h"

namespace vestran::fast::soft {

// whole = trunc((s*1000 + m*60000) + h*3600000) in the extended format,
// low 32 bits, for whole h, m <= 99 and s the double nearest to W/1000 for
// a whole W below 2^30 (s = 0 included): the catalogue's seconds, S/1000 of
// time (W = S) or S/100 of arc (the same double as 10S/1000). In double
// arithmetic, every step exact but two, which stand for the chain's two
// roundings; without a branch.
//   W is s*1000 rounded, and D = W - 1000s exactly, |D| <= 500 ulp(s) <
//   2^-24: with e = floor(log2 s), w - 1024s takes at most 48 bits of units
//   of 2^(e-42), + 16s at most 53 bits of units of 2^(e-48), + 8s is D.
//   The chain's first sum is exactly N1 - D, N1 = W + m*60000. Where D <= 0
//   it and the second sum lie at or above whole numbers that are exact, so
//   they never round below them: the code is N = N1 + h*3600000. Where
//   D > 0 the sum lies just below N1, in the binade of N1 - 1/2, and its
//   rounding to 64 bits rounds D to a multiple of g1, the last bit there
//   (ties to even: N1 is an even multiple of g1). The double N1 - 2^11 D
//   (0 < 2^11 D < 2^-13) lies in the same binade, where a double's last bit
//   is 2^11 g1, so fl(N1 - 2^11 D) = N1 - 2^11 D1, D1 the chain's rounding
//   of D. Likewise v2 = fl(that + h*3600000) = N - 2^11 D2, D2 the chain's
//   rounding of D1 by the second sum. The code is N - 1 where D2 > 0,
//   v2 < N; else N.
struct WholeTable {
  double v[100];
};
template <unsigned kUnits>
inline constexpr WholeTable kTimes = [] {  // k * kUnits, k = 0 .. 99: a load instead of a conversion
  WholeTable t{};
  for (unsigned k = 0; k < 100; ++k) t.v[k] = static_cast<double>(k * kUnits);
  return t;
}();
inline std::int32_t milli_units(std::uint32_t h, std::uint32_t m, double s) noexcept {
  const double w = (s * 1000 + 0x1.8p52) - 0x1.8p52;  // to a whole number, ties to even
  const double d = (((w - s * 1024) + s * 16) + s * 8) * 2048;
  const double minutes = kTimes<60000>.v[m], hours = kTimes<3600000>.v[h];
  const double n1 = w + minutes;
  const double n = n1 + hours;
  const double v2 = (n1 - d) + hours;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(n) - (v2 < n ? 1 : 0));
}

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

// Below, round64(x) stands for x rounded to 64 significant bits, ties to
// even: the software type's rounding of one operation.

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
// 1 <= F <= 63. Each value is a whole part and a fraction of F bits. s*1000
// is exact (M*1000 < 2^63), m*60000 and h*3600000 are whole, so both sums
// have the fraction of s*1000; a sum needs bit_length(whole part) + F bits,
// and its rounding to 64 drops the lowest of them, always fraction bits (the
// whole parts stay below 2^30). The code is the sum of the whole parts plus
// one when a rounding carries the fraction up to 1: the first when the
// fraction lies within half its unit u1 of 1 (a tie goes up: the kept bits
// are odd), else the second when the fraction as the first left it lies
// within half the second's unit of 1. Far from 1 neither can.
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
  const std::uint64_t one = std::uint64_t{1} << F;
  const std::uint64_t frac = a & (one - 1);
  const std::uint64_t first = (a >> F) + km * 60000u;
  const std::uint64_t total = first + std::uint64_t{kh} * 3600000u;
  const auto dropped = [F](std::uint64_t whole) noexcept {
    const int len = 64 - std::countl_zero(whole) + F;
    return len > 64 ? len - 64 : 0;
  };
  const int drop1 = dropped(first);
  const int drop2 = dropped(total);
  const std::uint64_t unit1 = std::uint64_t{1} << drop1;
  const std::uint64_t half1 = unit1 >> 1, half2 = (std::uint64_t{1} << drop2) >> 1;
  const std::uint64_t gap = one - frac;  // from the fraction up to 1
  bool carry = false;
  if (gap <= half2 + unit1) {  // else the first rounding leaves a gap above half2
    carry = gap <= half1 || one - round_fraction(frac, drop1) <= half2;
  }
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(total + (carry ? 1 : 0)));
  return true;
}

// Error-free transformations in double arithmetic (round to nearest, no
// contraction of a*b+c: the build sets -ffp-contract=off).
// a + b = sum + err exactly.
inline void two_sum(double a, double b, double& sum, double& err) noexcept {
  sum = a + b;
  const double bb = sum - a;
  err = (a - (sum - bb)) + (b - bb);
}
// The double with the low 27 fraction bits of x cleared: 26 significant bits.
constexpr double high_half(double x) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & ~((std::uint64_t{1} << 27) - 1));
}
// For a whole d of at most 8 significant bits times a power of two and a
// normal x > 0: q = x / d rounded, and r = x - q * d exactly (the remainder
// of a correctly rounded quotient is a double): q's halves times d are exact,
// x - q_hi * d is exact (the two lie within a factor 2), and so is the rest.
constexpr void div_rem(double x, double d, double& q, double& r) noexcept {
  q = x / d;
  const double q_hi = high_half(q);
  r = (x - q_hi * d) - (q - q_hi) * d;
}

// k / 60 for k = 0 .. 99 as a pair of doubles: hi + lo within 2^-105 of it.
struct Sixtieth {
  double hi, lo;
};
struct SixtiethTable {
  Sixtieth v[100];
};
inline constexpr SixtiethTable kSixtieths = [] {
  SixtiethTable t{};
  for (unsigned k = 1; k < 100; ++k) {
    double q = 0, r = 0;
    div_rem(static_cast<double>(k), 60.0, q, r);
    t.v[k] = {q, r / 60.0};
  }
  return t;
}();

// decimal = to_double((m/60 + h) + s/3600) for the same operands, s below
// 2^30. The exact value V is found as hi + lo in double-double arithmetic,
// to within 2^-100 of it; d = hi + lo rounded is the nearest double to V and
// res = V - d to within 2^-100. The extended evaluation (m/60, s/3600 and
// the two sums each rounded to 64 bits) lies within 3 * 2^-64 of V, so where
// V is farther than 2^-60 of d from both midpoints next to d, the extended
// result rounds to d as well. Nearer a midpoint, next to a power of two
// (where the midpoint below is nearer) and for zeros: the plain rule.
inline bool sexagesimal_decimal(double h, double m, double s, double& out) noexcept {
  unsigned kh = 0, km = 0;
  if (!small_wholes(h, m, kh, km) || !(s > 0x1p-900 && s < 0x1p30)) return false;
  const Sixtieth t = kSixtieths.v[km];
  double hi1 = 0, lo1 = 0, q = 0, r = 0, hi2 = 0, e2 = 0;
  two_sum(t.hi, static_cast<double>(kh), hi1, lo1);
  div_rem(s, 3600.0, q, r);
  two_sum(hi1, q, hi2, e2);
  const double lo = ((lo1 + e2) + t.lo) + r * (1.0 / 3600.0);
  const double d = hi2 + lo;
  const double res = (hi2 - d) + lo;
  const auto u = std::bit_cast<std::uint64_t>(d);
  if ((u & ((std::uint64_t{1} << 52) - 1)) == 0) return false;  // a power of two
  const auto exponent = u & (std::uint64_t{0x7FF} << 52);
  const double half_ulp = std::bit_cast<double>(exponent - (std::uint64_t{53} << 52));
  const double margin = std::bit_cast<double>(exponent - (std::uint64_t{59} << 52));  // 2^-60 of d, or more
  if (!(std::fabs(res) < half_ulp - margin)) return false;
  out = d;
  return true;
}

// The motion codes: x = v * scale rounded half away from zero (x + 0.5 or
// x - 0.5, truncated), for a float v and a scale of at most 14 significant
// bits (10000, 1000). x is exact in double (24 + 14 bits), hence also in
// the extended format; where the double sum with the half is exact too
// (its rounding error, found by two_sum, is zero) it is the extended sum,
// and its truncation is the code. Otherwise: the plain rule.
inline bool half_away_code(float v, double scale, std::int64_t& out) noexcept {
  const double x = static_cast<double>(v) * scale;
  if (!(std::fabs(x) < 0x1p52)) return false;  // NaN too
  double y = 0, e = 0;
  two_sum(x, x >= 0 ? 0.5 : -0.5, y, e);
  if (e != 0) return false;
  out = static_cast<std::int64_t>(y);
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

// x = hi + lo with hi and lo of at most 26 significant bits each (Veltkamp).
constexpr void split26(double x, double& hi, double& lo) noexcept {
  const double t = 134217729.0 * x;  // 2^27 + 1
  hi = t - (t - x);
  lo = x - hi;
}
// a * b = p + err exactly (Dekker), for products far from overflow and
// underflow; c_hi + c_lo is the split of b.
inline void two_product(double a, double b, double b_hi, double b_lo, double& p, double& err) noexcept {
  double a_hi = 0, a_lo = 0;
  split26(a, a_hi, a_lo);
  p = a * b;
  err = ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
}

// trunc(round64(v * c)), the right-ascension code (add 0), or
// trunc(round64(round64(v + add) * c)), the declination code (add 90), for
// a constant c > 0 of magnitude below 2^12 and v with 2^-4 <= |v| < 128 or
// v = 0, so that v + add < 2^8 is exact in 64 bits and v + add = a + ae in
// doubles. P = (a + ae) * c is found as n + frac, n whole and frac within
// 2^-52 of the rest (p + err is the exact product a * c). Rounding P to 64
// bits moves it by at most 2^-48 (P < 2^17) and never past a whole number
// it does not reach: with frac below 1 - 2^-40 the code is n, also when P
// lies just below n and rounds up to it. Otherwise: the plain rule.
template <unsigned kAdd>
inline bool rounded_product_code(double v, double c, std::int64_t& out) noexcept {
  const double mag = std::fabs(v);
  if (!(mag == 0 || (mag >= 0x1p-4 && mag < 128))) return false;
  double a = 0, ae = 0;
  if constexpr (kAdd != 0) {
    two_sum(v, static_cast<double>(kAdd), a, ae);
  } else {
    a = v;
  }
  if (!(a >= 0 && a < 256)) return false;  // a negative value truncates upward: the plain rule
  double c_hi = 0, c_lo = 0;
  split26(c, c_hi, c_lo);
  double p = 0, err = 0;
  two_product(a, c, c_hi, c_lo, p, err);
  if (!(p < 0x1p17)) return false;
  auto n = static_cast<std::int64_t>(p);  // p >= 0
  double frac = ((p - static_cast<double>(n)) + err) + ae * c;
  if (frac < 0) {
    n -= 1;
    frac += 1;
  }
  if (!(frac < 1 - 0x1p-40)) return false;
  out = n;
  return true;
}

// The 16-bit codes of the record by the shortcuts above, each falling back
// to its rule of numeric.h (out of line: it is seldom taken).
struct Codes {
  [[gnu::noinline]] static std::int16_t mag_rule(double br) noexcept { return mag_code(br); }
  [[gnu::noinline]] static std::uint16_t ra_rule(double dra) noexcept { return ra_code(dra); }
  [[gnu::noinline]] static std::uint16_t dec_rule(double dec) noexcept { return dec_code(dec); }
  [[gnu::noinline]] static std::int16_t pm_ra_rule(float rpm) noexcept { return pm_ra_code(rpm); }
  [[gnu::noinline]] static std::int16_t pm_dec_rule(float dpm) noexcept { return pm_dec_code(dpm); }
  static std::int16_t mag(double br) noexcept {
    if (std::int64_t c; scaled_half_code(br, 100, false, c)) return static_cast<std::int16_t>(low16(c));
    return mag_rule(br);
  }
  static std::uint16_t ra(double dra) noexcept {
    if (std::int64_t c; rounded_product_code<0>(dra, RAcon, c)) return low16(c);
    return ra_rule(dra);
  }
  static std::uint16_t dec(double dec) noexcept {
    if (std::int64_t c; rounded_product_code<90>(dec, DECon, c)) return low16(c);
    return dec_rule(dec);
  }
  static std::int16_t pm_ra(float rpm) noexcept {
    if (std::int64_t c; half_away_code(rpm, 10000, c)) return static_cast<std::int16_t>(low16(c));
    return pm_ra_rule(rpm);
  }
  static std::int16_t pm_dec(float dpm) noexcept {
    if (std::int64_t c; half_away_code(dpm, 1000, c)) return static_cast<std::int16_t>(low16(c));
    return pm_dec_rule(dpm);
  }
};

#else
#define VESTRAN_SOFT_FAST_PATHS 0
#endif


}  // namespace vestran::fast::soft
