// The x87 side of the comparisons with soft_extended: the x87 bit pattern of
// a value, the x87 stores to double and float, the truncation rule, and the
// operand generator of the random tests. Only for machines with the x87.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "rules/soft_extended.h"
#include "support/test_util.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define VESTRAN_TEST_HAS_X87 1
#else
#define VESTRAN_TEST_HAS_X87 0
#endif

namespace vestran::x87_reference {

using soft = soft_extended;
using test::Random;

inline constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

inline std::string show(soft v) {
  char text[96];
  std::snprintf(text, sizeof text, "%c sig %016llx exp %ld", v.negative() ? '-' : '+',
                static_cast<unsigned long long>(v.significand()), static_cast<long>(v.exponent()));
  return text;
}

#if VESTRAN_TEST_HAS_X87

inline std::size_t random_count() {
  if (const char* env = std::getenv("VESTRAN_SOFT_DIFF_COUNT"); env != nullptr && *env != '\0') {
    return static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
  }
  return 200'000;
}

struct X87Bits {
  std::uint16_t sign_exp;
  std::uint64_t sig;
  bool operator==(const X87Bits&) const = default;
};

inline X87Bits bits_of(long double x) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &x, sizeof x);
  X87Bits b{};
  std::memcpy(&b.sig, raw, 8);
  std::memcpy(&b.sign_exp, raw + 8, 2);
  return b;
}

// The x87 pattern of a soft value; values outside the x87 normal range map
// to a pattern no x87 result has (an exponent of all ones, sig 0).
inline X87Bits bits_of(soft v) {
  const std::uint16_t sign = v.negative() ? 0x8000 : 0;
  if (v.significand() == 0) return {sign, 0};
  if (v.exponent() == soft::kSpecialExp) return {static_cast<std::uint16_t>(sign | 0x7FFF), v.significand()};
  const long biased = static_cast<long>(v.exponent()) + 16383;
  if (biased < 1 || biased > 32766) return {0x7FFF, 0};
  return {static_cast<std::uint16_t>(sign | biased), v.significand()};
}

inline long double x87_of(soft v) {
  const X87Bits b = bits_of(v);
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &b.sig, 8);
  std::memcpy(raw + 8, &b.sign_exp, 2);
  long double x;
  std::memcpy(&x, raw, sizeof x);
  return x;
}

// The x87 stores themselves: fstp to memory rounds once to double or float,
// overflow to infinity and subnormals included (exceptions masked).
inline double x87_to_double(long double x) {
  double r;
  __asm__("fstpl %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
inline float x87_to_float(long double x) {
  float r;
  __asm__("fstps %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
// The truncation rule on the x87 value: toward zero, saturating, NaN 0.
inline std::int64_t x87_trunc(long double x) {
  if (x != x) return 0;
  if (x >= 0x1p63L) return std::numeric_limits<std::int64_t>::max();
  if (x < -0x1p63L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// Operands: each class is a kind of value the program meets, or a limit.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : rnd_(seed) {}

  soft any() {
    switch (rnd_.below(12)) {
      case 0: return double_near_limits();
      case 1: return soft(random_double());
      case 2: return soft(std::bit_cast<float>(static_cast<std::uint32_t>(rnd_.next())));
      case 3: return soft(random_int64());
      case 4: return special();
      case 5: return few_bits();
      default: return extended(rnd_.below(4) == 0 ? 4000 : 1100);
    }
  }
  // A full 64-bit significand, exponent in [-range, range].
  soft extended(int range) {
    const auto e = static_cast<std::int32_t>(rnd_.below(static_cast<std::size_t>(2 * range + 1))) - range;
    return soft::from_parts(rnd_.one_in(2), e, rnd_.next() | kTop);
  }
  // Extended values whose rounding to double or float is a hard case: at the
  // overflow limits, across the subnormal ranges, and with the bits below
  // the kept ones at or next to half.
  soft double_near_limits() {
    static constexpr std::int32_t kExps[] = {1023, 1024, 1022, -1022, -1023, -1030, -1074, -1075, -1076,
                                             127,  128,  126,  -126,  -127,  -140,  -149,  -150,  -151};
    const std::int32_t base = kExps[rnd_.below(std::size(kExps))];
    const std::int32_t e = base - static_cast<std::int32_t>(rnd_.below(60)) * (base < 0 ? 1 : 0);
    std::uint64_t sig = rnd_.next() | kTop;
    if (rnd_.one_in(2)) {  // a tie or a neighbour of one at a random position
      const int pos = static_cast<int>(rnd_.below(63));
      sig &= ~((std::uint64_t{2} << pos) - 1);
      sig |= std::uint64_t{1} << pos;
      if (rnd_.one_in(3)) sig += rnd_.one_in(2) ? 1 : ~std::uint64_t{0};
      sig |= kTop;
    }
    if (rnd_.one_in(4)) sig = ~std::uint64_t{0} << rnd_.below(64);  // runs of ones: carries
    return soft::from_parts(rnd_.one_in(2), e, sig | kTop);
  }
  double random_double() {
    std::uint64_t u = rnd_.next();
    if (rnd_.one_in(3)) {  // exponents where the program works
      u = (u & 0x800F'FFFF'FFFF'FFFFull) | static_cast<std::uint64_t>(1023 - 40 + rnd_.below(80)) << 52;
    }
    return std::bit_cast<double>(u);
  }
  std::int64_t random_int64() {
    const std::uint64_t u = rnd_.next() >> rnd_.below(64);
    return rnd_.one_in(2) ? -static_cast<std::int64_t>(u >> 1) : static_cast<std::int64_t>(u);
  }
  soft special() {
    switch (rnd_.below(6)) {
      case 0: return soft(rnd_.one_in(2) ? 0.0 : -0.0);
      case 1: return soft::infinity(rnd_.one_in(2));
      case 2: return soft::default_nan();
      case 3: return soft::from_parts(rnd_.one_in(2), soft::kSpecialExp, (rnd_.next() | kTop | (kTop >> 1)));
      case 4: return soft(rnd_.one_in(2) ? 1.0 : -1.0);
      default: return soft(std::numeric_limits<std::int64_t>::min());
    }
  }
  // Few significant bits: exact sums and products, cancellations.
  soft few_bits() {
    const int bits = 1 + static_cast<int>(rnd_.below(24));
    const std::uint64_t sig = (rnd_.next() | kTop) & ~(~std::uint64_t{0} >> bits);
    return soft::from_parts(rnd_.one_in(2), static_cast<std::int32_t>(rnd_.below(129)) - 64, sig);
  }
  // b such that a + b or a - b has its exact value at or next to a tie at
  // the 64th bit: the bits of b below a's last bit (or below the bit before
  // it, for a difference that loses a leading bit) are 100...0, exactly or
  // give or take a little. a becomes a power of two or all ones at times,
  // where differences renormalise and sums carry.
  soft addend_near_tie(soft& a) {
    if (a.significand() == 0 || a.exponent() == soft::kSpecialExp) return any();
    if (rnd_.one_in(4)) a = soft::from_parts(a.negative(), a.exponent(), kTop);
    if (rnd_.one_in(8)) a = soft::from_parts(a.negative(), a.exponent(), ~std::uint64_t{0});
    const int d = 1 + static_cast<int>(rnd_.below(70));
    const int pos = std::clamp(d - 1 - static_cast<int>(rnd_.below(2)), 0, 63);
    std::uint64_t sig = pos == 63 ? 0 : (rnd_.next() & ~((std::uint64_t{2} << pos) - 1));
    sig |= std::uint64_t{1} << pos;
    switch (rnd_.below(4)) {
      case 0: sig += 1; break;
      case 1: sig -= 1; break;
      case 2: if (pos > 0) sig |= rnd_.next() >> (64 - pos); break;
      default: break;
    }
    return soft::from_parts(rnd_.one_in(2), a.exponent() - d, sig | kTop);
  }
  // A pair whose exact product has 65 significant bits, so that its rounding
  // is a tie: 2^k * odd times 2^l * odd with k + l = 63 (or 62).
  void product_tie(soft& a, soft& b) {
    const int k = static_cast<int>(rnd_.below(64));
    const int l = 63 - k - static_cast<int>(rnd_.below(2));
    auto odd_times = [&](int zeros) {
      if (zeros < 0) zeros = 0;
      const std::uint64_t s = ((rnd_.next() | kTop) >> zeros << zeros) | (std::uint64_t{1} << zeros);
      return s | kTop;
    };
    a = soft::from_parts(rnd_.one_in(2), static_cast<std::int32_t>(rnd_.below(200)) - 100, odd_times(k));
    b = soft::from_parts(rnd_.one_in(2), static_cast<std::int32_t>(rnd_.below(200)) - 100, odd_times(l));
  }
  Random& rnd() { return rnd_; }

 private:
  Random rnd_;
};

// Collects mismatches; the test fails on the first few with both results.
class Mismatches {
 public:
  explicit Mismatches(const char* what) : what_(what) {}
  bool more() const { return count_ < 10; }
  void add(const std::string& case_text) {
    ++count_;
    ADD_FAILURE() << what_ << ": " << case_text;
  }

 private:
  const char* what_;
  int count_ = 0;
};

inline std::string x87_text(long double x) {
  const X87Bits b = bits_of(x);
  char text[64];
  std::snprintf(text, sizeof text, "x87 %04x %016llx", b.sign_exp, static_cast<unsigned long long>(b.sig));
  return text;
}


#endif  // VESTRAN_TEST_HAS_X87

}  // namespace vestran::x87_reference
