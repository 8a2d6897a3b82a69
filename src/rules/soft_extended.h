// A software extended real: 64-bit significand, every operation rounded once
// to nearest with ties to even, so that it gives the same bits as the x87
// 80-bit format on every machine. It is the decoder's `ext` wherever the
// compiler's long double is some other format (aarch64: 113 bits, macOS on
// ARM: 53 bits) or when the build asks for it.
//
// Value of a finite non-zero number: (-1)^neg * sig * 2^(exp - 63), with bit
// 63 of sig set, so that exp is the unbiased binary exponent. The exponent is
// a 32-bit integer: wider than the x87 range (2^-16382 .. 2^16384), so that
// nothing the program computes comes near an overflow or an extended
// subnormal (its largest magnitude is a double times 3600000, below 2^1046,
// its smallest a double subnormal over 3600, above 2^-1086). Within the x87
// range, where x87 neither overflows nor goes subnormal, every result is the
// x87 result bit for bit, NaNs included:
//   - an invalid operation (inf - inf, 0 * inf, 0 / 0, inf / inf) gives the
//     x87 default NaN: negative, quiet, significand 0xC000000000000000;
//   - a NaN operand is the result (quiet); of two NaNs the one with the
//     larger significand, the positive one when the significands are equal;
//   - x - x is +0; the sum of zeros of opposite signs is +0.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "rules/wide_uint.h"

namespace vestran {

class soft_extended {
 public:
  // +0.
  constexpr soft_extended() noexcept = default;

  // Exact conversions: every double, float and 64-bit integer has a value
  // with a 64-bit significand. A NaN keeps its sign and payload and becomes
  // quiet, as an x87 load makes it.
  constexpr soft_extended(double x) noexcept { *this = from_double(x); }
  constexpr soft_extended(float x) noexcept { *this = from_double(static_cast<double>(x)); }
  template <std::integral I>
  constexpr soft_extended(I v) noexcept {
    if constexpr (std::is_signed_v<I>) {
      const auto w = static_cast<std::int64_t>(v);
      *this = from_magnitude(w < 0, w < 0 ? 0 - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w));
    } else {
      *this = from_magnitude(false, static_cast<std::uint64_t>(v));
    }
  }
  // The compiler's long double, rounded once to a 64-bit significand (exact
  // for the x87 format and for every literal of 64 significant bits or
  // fewer). NaN gives the default quiet NaN of its sign. For tests and
  // constants; the decoder itself never meets a long double.
  soft_extended(long double x) noexcept;

  // Raw parts, for tests that compare bits: see the value formula above.
  // Zero: sig 0; infinity: exp kSpecialExp, sig 2^63; NaN: exp kSpecialExp,
  // any other sig with bit 63 set.
  static constexpr std::int32_t kSpecialExp = std::numeric_limits<std::int32_t>::max();
  static constexpr std::int32_t kZeroExp = std::numeric_limits<std::int32_t>::min();
  static constexpr soft_extended from_parts(bool neg, std::int32_t exp, std::uint64_t sig) noexcept {
    soft_extended r;
    r.neg_ = neg;
    r.exp_ = sig == 0 ? kZeroExp : exp;
    r.sig_ = sig;
    return r;
  }
  [[nodiscard]] constexpr bool negative() const noexcept { return neg_; }
  [[nodiscard]] constexpr std::int32_t exponent() const noexcept { return exp_; }
  [[nodiscard]] constexpr std::uint64_t significand() const noexcept { return sig_; }
  [[nodiscard]] constexpr bool is_nan() const noexcept { return exp_ == kSpecialExp && sig_ != kTop; }
  [[nodiscard]] constexpr bool is_inf() const noexcept { return exp_ == kSpecialExp && sig_ == kTop; }

  // Rounded conversions.
  // Returned: the nearest double (float), ties to even, rounded once from the
  //   64-bit significand (never through an intermediate format); subnormal
  //   results as IEEE 754 rounds them; magnitudes from the largest finite
  //   value plus half an ulp up become infinity; a NaN keeps its sign and the
  //   top bits of its payload, as an x87 store does.
  [[nodiscard]] constexpr double to_double() const noexcept {
    return std::bit_cast<double>(round_to_binary<52, 1023>());
  }
  [[nodiscard]] constexpr float to_float() const noexcept {
    return std::bit_cast<float>(static_cast<std::uint32_t>(round_to_binary<23, 127>()));
  }
  // Returned: the value truncated toward zero; INT64_MAX for values from
  //   2^63 up and +inf, INT64_MIN for values below -2^63 and -inf, 0 for NaN.
  [[nodiscard]] constexpr std::int64_t trunc_to_int64() const noexcept {
    if (exp_ < 0) return 0;  // |x| < 1, zero included (kZeroExp < 0)
    if (exp_ >= 63) {
      if (is_nan()) return 0;
      if (neg_) return std::numeric_limits<std::int64_t>::min();  // -2^63 itself too
      return std::numeric_limits<std::int64_t>::max();
    }
    const std::uint64_t mag = sig_ >> (63 - exp_);
    return neg_ ? -static_cast<std::int64_t>(mag) : static_cast<std::int64_t>(mag);
  }
  explicit constexpr operator double() const noexcept { return to_double(); }
  explicit constexpr operator float() const noexcept { return to_float(); }
  explicit constexpr operator std::int64_t() const noexcept { return trunc_to_int64(); }
  // Exact on x87; elsewhere the nearest long double (tests and messages only).
  explicit operator long double() const noexcept;

  // Arithmetic: each result the exact value rounded once to a 64-bit
  // significand, to nearest, ties to even.
  friend constexpr soft_extended operator+(soft_extended a, soft_extended b) noexcept { return add(a, b); }
  friend constexpr soft_extended operator-(soft_extended a, soft_extended b) noexcept {
    if (b.is_nan()) return add(a, b);  // a NaN keeps its sign through a subtraction
    b.neg_ = !b.neg_;
    return add(a, b);
  }
  friend constexpr soft_extended operator*(soft_extended a, soft_extended b) noexcept { return mul(a, b); }
  friend constexpr soft_extended operator/(soft_extended a, soft_extended b) noexcept { return div(a, b); }
  constexpr soft_extended operator-() const noexcept {
    soft_extended r = *this;
    r.neg_ = !r.neg_;
    return r;
  }
  constexpr soft_extended operator+() const noexcept { return *this; }
  constexpr soft_extended& operator+=(soft_extended b) noexcept { return *this = *this + b; }
  constexpr soft_extended& operator-=(soft_extended b) noexcept { return *this = *this - b; }
  constexpr soft_extended& operator*=(soft_extended b) noexcept { return *this = *this * b; }
  constexpr soft_extended& operator/=(soft_extended b) noexcept { return *this = *this / b; }

  // IEEE comparisons: a NaN is unordered (every comparison but != false),
  // +0 equals -0.
  friend constexpr bool operator==(soft_extended a, soft_extended b) noexcept {
    if (a.is_nan() || b.is_nan()) return false;
    if (a.sig_ == 0 && b.sig_ == 0) return true;
    return a.neg_ == b.neg_ && a.exp_ == b.exp_ && a.sig_ == b.sig_;
  }
  friend constexpr bool operator!=(soft_extended a, soft_extended b) noexcept { return !(a == b); }
  friend constexpr bool operator<(soft_extended a, soft_extended b) noexcept { return less(a, b); }
  friend constexpr bool operator>(soft_extended a, soft_extended b) noexcept { return less(b, a); }
  friend constexpr bool operator<=(soft_extended a, soft_extended b) noexcept {
    return !a.is_nan() && !b.is_nan() && !less(b, a);
  }
  friend constexpr bool operator>=(soft_extended a, soft_extended b) noexcept {
    return !a.is_nan() && !b.is_nan() && !less(a, b);
  }

  static constexpr soft_extended infinity(bool neg = false) noexcept { return from_parts(neg, kSpecialExp, kTop); }
  static constexpr soft_extended default_nan() noexcept { return from_parts(true, kSpecialExp, kQuiet); }

 private:
  static constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kQuiet = std::uint64_t{3} << 62;

  std::uint64_t sig_ = 0;
  std::int32_t exp_ = kZeroExp;
  bool neg_ = false;

  static constexpr soft_extended from_magnitude(bool neg, std::uint64_t mag) noexcept {
    if (mag == 0) return soft_extended{};  // an integer zero is +0
    const int s = std::countl_zero(mag);
    return from_parts(neg, 63 - s, mag << s);
  }

  static constexpr soft_extended from_double(double x) noexcept {
    const auto u = std::bit_cast<std::uint64_t>(x);
    const bool neg = (u >> 63) != 0;
    const auto e = static_cast<std::int32_t>((u >> 52) & 0x7FF);
    const std::uint64_t m = u & ((std::uint64_t{1} << 52) - 1);
    if (e == 0x7FF) return from_parts(neg, kSpecialExp, m == 0 ? kTop : kQuiet | (m << 11));
    if (e == 0) {
      if (m == 0) return from_parts(neg, 0, 0);
      const int s = std::countl_zero(m);  // subnormal: m * 2^-1074
      return from_parts(neg, -1011 - s, m << s);
    }
    return from_parts(neg, e - 1023, kTop | (m << 11));
  }

  // hi:lo (bit 63 of hi set) rounded to 64 bits: lo is the part below the
  // last kept bit, its bit 63 the round bit.
  static constexpr soft_extended round_pack(bool neg, std::int32_t exp, std::uint64_t hi, std::uint64_t lo) noexcept {
    // Without a branch on the round bit, which is as good as random.
    const bool up = (lo > kTop) | ((lo == kTop) & ((hi & 1) != 0));
    hi += static_cast<std::uint64_t>(up);
    if (hi == 0) {  // all ones rounded up
      hi = kTop;
      ++exp;
    }
    return from_parts(neg, exp, hi);
  }

  // Of two operands of which at least one is a NaN, the x87 choice.
  static constexpr soft_extended pick_nan(soft_extended a, soft_extended b) noexcept {
    soft_extended r;
    if (!b.is_nan()) {
      r = a;
    } else if (!a.is_nan()) {
      r = b;
    } else if (a.sig_ != b.sig_) {
      r = a.sig_ > b.sig_ ? a : b;
    } else {
      r = a;
      r.neg_ = a.neg_ && b.neg_;
    }
    r.sig_ |= kQuiet;
    return r;
  }

  static constexpr soft_extended add(soft_extended a, soft_extended b) noexcept {
    if (a.exp_ == kSpecialExp || b.exp_ == kSpecialExp || a.sig_ == 0 || b.sig_ == 0) return add_special(a, b);
    // a the larger magnitude.
    if (a.exp_ < b.exp_ || (a.exp_ == b.exp_ && a.sig_ < b.sig_)) {
      const soft_extended t = a;
      a = b;
      b = t;
    }
    // b's significand aligned to a's: bhi:blo, bits beyond the 128 folded
    // ("jammed") into the lowest bit. a's low 64 bits are zero, so a jammed
    // sum or difference is odd exactly when bits were lost, and with 62 or
    // more bits below the round bit that rounds as the exact value does.
    const std::int64_t d = static_cast<std::int64_t>(a.exp_) - b.exp_;
    std::uint64_t bhi = 0, blo = 0;
    if (d == 0) {
      bhi = b.sig_;
    } else if (d < 64) {
      bhi = b.sig_ >> d;
      blo = b.sig_ << (64 - d);
    } else if (d == 64) {
      blo = b.sig_;
    } else if (d < 128) {
      blo = b.sig_ >> (d - 64);
      blo |= (b.sig_ << (128 - d)) != 0 ? 1 : 0;
    } else {
      blo = 1;
    }
    std::int32_t exp = a.exp_;
    if (a.neg_ == b.neg_) {
      std::uint64_t hi = a.sig_ + bhi;
      std::uint64_t lo = blo;
      if (hi < bhi) {  // carry out: one bit to the right
        lo = (lo >> 1) | (hi << 63) | (lo & 1);
        hi = (hi >> 1) | kTop;
        ++exp;
      }
      return round_pack(a.neg_, exp, hi, lo);
    }
    std::uint64_t lo = 0 - blo;
    std::uint64_t hi = a.sig_ - bhi - (blo != 0 ? 1 : 0);
    if (hi == 0 && lo == 0) return soft_extended{};  // x - x is +0
    int s = hi != 0 ? std::countl_zero(hi) : 64 + std::countl_zero(lo);
    if (s >= 64) {
      hi = lo << (s - 64);
      lo = 0;
    } else if (s > 0) {
      hi = (hi << s) | (lo >> (64 - s));
      lo <<= s;
    }
    return round_pack(a.neg_, exp - s, hi, lo);
  }

  static constexpr soft_extended add_special(soft_extended a, soft_extended b) noexcept {
    if (a.is_nan() || b.is_nan()) return pick_nan(a, b);
    if (a.is_inf()) return b.is_inf() && a.neg_ != b.neg_ ? default_nan() : a;
    if (b.is_inf()) return b;
    if (b.sig_ == 0) {
      if (a.sig_ == 0) return from_parts(a.neg_ && b.neg_, 0, 0);
      return a;
    }
    return b;  // a is zero
  }

  static constexpr soft_extended mul(soft_extended a, soft_extended b) noexcept {
    const bool neg = a.neg_ != b.neg_;
    if (a.exp_ == kSpecialExp || b.exp_ == kSpecialExp || a.sig_ == 0 || b.sig_ == 0) {
      if (a.is_nan() || b.is_nan()) return pick_nan(a, b);
      if (a.is_inf() || b.is_inf()) return a.sig_ == 0 || b.sig_ == 0 ? default_nan() : infinity(neg);
      return from_parts(neg, 0, 0);
    }
    std::uint64_t hi = 0, lo = 0;
    wide::mul_64x64(a.sig_, b.sig_, hi, lo);
    std::int32_t exp = a.exp_ + b.exp_;
    if ((hi & kTop) != 0) {
      ++exp;
    } else {
      hi = (hi << 1) | (lo >> 63);
      lo <<= 1;
    }
    return round_pack(neg, exp, hi, lo);
  }

  static constexpr soft_extended div(soft_extended a, soft_extended b) noexcept {
    const bool neg = a.neg_ != b.neg_;
    if (a.exp_ == kSpecialExp || b.exp_ == kSpecialExp || a.sig_ == 0 || b.sig_ == 0) {
      if (a.is_nan() || b.is_nan()) return pick_nan(a, b);
      if (a.is_inf()) return b.is_inf() ? default_nan() : infinity(neg);
      if (b.is_inf()) return from_parts(neg, 0, 0);
      if (b.sig_ == 0) return a.sig_ == 0 ? default_nan() : infinity(neg);
      return from_parts(neg, 0, 0);
    }
    // The quotient of the significands scaled into [2^63, 2^64): a.sig * 2^64
    // when a.sig < b.sig, else a.sig * 2^63; the high word is below b.sig.
    std::int32_t exp = a.exp_ - b.exp_;
    std::uint64_t rem = 0, q = 0;
    if (a.sig_ < b.sig_) {
      q = wide::div_128by64(a.sig_, 0, b.sig_, rem);
      --exp;
    } else {
      q = wide::div_128by64(a.sig_ >> 1, a.sig_ << 63, b.sig_, rem);
    }
    // Round: the remainder against half the divisor (a quotient is never
    // exactly halfway, but the rule is kept whole).
    const std::uint64_t other = b.sig_ - rem;  // 2*rem compared with b.sig without overflow
    if (rem > other || (rem == other && (q & 1) != 0)) {
      if (++q == 0) {
        q = kTop;
        ++exp;
      }
    }
    return from_parts(neg, exp, q);
  }

  // a < b for non-NaN values; false when either is a NaN.
  static constexpr bool less(soft_extended a, soft_extended b) noexcept {
    if (a.is_nan() || b.is_nan()) return false;
    if (a.sig_ == 0 && b.sig_ == 0) return false;
    if (a.neg_ != b.neg_) return a.neg_;
    const bool mag_less = a.exp_ < b.exp_ || (a.exp_ == b.exp_ && a.sig_ < b.sig_);
    const bool mag_greater = a.exp_ > b.exp_ || (a.exp_ == b.exp_ && a.sig_ > b.sig_);
    return a.neg_ ? mag_greater : mag_less;
  }

  // Round to an IEEE binary format with kMant stored fraction bits and
  // exponent bias kBias; the bit pattern, in the low bits of the result.
  template <int kMant, int kBias>
  [[nodiscard]] constexpr std::uint64_t round_to_binary() const noexcept {
    constexpr int kExpBits = kMant == 52 ? 11 : 8;
    constexpr std::uint64_t kExpAll = (std::uint64_t{1} << kExpBits) - 1;
    const std::uint64_t sign = static_cast<std::uint64_t>(neg_) << (kMant + kExpBits);
    if (exp_ == kSpecialExp) {
      const std::uint64_t payload = is_nan() ? (sig_ << 1) >> (64 - kMant) : 0;
      return sign | (kExpAll << kMant) | payload;
    }
    if (sig_ == 0) return sign;
    if (exp_ > kBias) return sign | (kExpAll << kMant);
    // Keep kMant + 1 bits for a normal result; for a subnormal one, as many
    // as lie above the smallest subnormal's bit.
    std::int64_t shift = 63 - kMant;
    if (exp_ < 1 - kBias) shift += (1 - kBias) - static_cast<std::int64_t>(exp_);
    std::uint64_t keep = 0;
    if (shift < 64) {
      keep = sig_ >> shift;
      const std::uint64_t rest = sig_ & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      if (rest > half || (rest == half && (keep & 1) != 0)) ++keep;
    } else if (shift == 64) {
      keep = sig_ > kTop ? 1 : 0;  // the tie at half the smallest goes to even, 0
    }
    if (exp_ < 1 - kBias) return sign | keep;  // a carry into the exponent field is the smallest normal
    // keep is in [2^kMant, 2^(kMant+1)]: the carry of a round-up moves into
    // the exponent field, up to infinity.
    return sign | ((static_cast<std::uint64_t>(exp_ + kBias - 1) << kMant) + keep);
  }
};

}  // namespace vestran

namespace std {
template <>
struct numeric_limits<vestran::soft_extended> {
  using T = vestran::soft_extended;

  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr bool has_signaling_NaN = false;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr float_round_style round_style = round_to_nearest;
  static constexpr T infinity() noexcept { return T::infinity(); }
  static constexpr T quiet_NaN() noexcept { return T::from_parts(false, T::kSpecialExp, std::uint64_t{3} << 62); }
  static constexpr T max() noexcept { return T::from_parts(false, 16383, ~std::uint64_t{0}); }
  static constexpr T lowest() noexcept { return T::from_parts(true, 16383, ~std::uint64_t{0}); }
  static constexpr T min() noexcept { return T::from_parts(false, -16382, std::uint64_t{1} << 63); }
  static constexpr T epsilon() noexcept { return T::from_parts(false, -63, std::uint64_t{1} << 63); }
};
}  // namespace std
