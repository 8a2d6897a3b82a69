// soft_extended against the x87 80-bit format, bit for bit: every operation
// the decoder and the encoder use and every formula they evaluate, on random
// operands and on the hard cases (ties at the 64th bit, results at the
// double and float overflow and subnormal limits, zeros of both signs,
// infinities, NaNs, integers beyond 2^53 and 2^63).
//
// The count of random operand sets per operation and per formula is
// VESTRAN_SOFT_DIFF_COUNT (CI: 10 million), 200,000 by default. The x87 side
// needs the x87 itself, so on other machines only the table tests run.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "binary_star_file.h"
#include "numeric.h"
#include "soft_extended.h"
#include "fast/soft_shortcuts.h"
#include "test_util.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define VESTRAN_TEST_HAS_X87 1
#else
#define VESTRAN_TEST_HAS_X87 0
#endif

namespace vestran {
namespace {

using soft = soft_extended;
using test::Random;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

std::string show(soft v) {
  char text[96];
  std::snprintf(text, sizeof text, "%c sig %016llx exp %ld", v.negative() ? '-' : '+',
                static_cast<unsigned long long>(v.significand()), static_cast<long>(v.exponent()));
  return text;
}

// --- tables that hold on every machine ------------------------------------------

TEST(soft_extended, rounds_each_operation_to_64_bits_ties_to_even) {
  const soft one = 1.0;
  const soft ulp = soft::from_parts(false, -63, kTop);       // 2^-63, one unit in the last place of 1
  const soft half_ulp = soft::from_parts(false, -64, kTop);  // 2^-64
  struct Row {
    const char* name;
    soft actual;
    soft expected;
  };
  const Row rows[] = {
      {"1 + half an ulp ties to even (down)", one + half_ulp, one},
      {"1 + ulp + half an ulp ties to even (up)", (one + ulp) + half_ulp, one + ulp + ulp},
      {"above the tie rounds up", one + soft::from_parts(false, -64, kTop | 1), one + ulp},
      {"2^64 - 1 + 1/2 carries into the exponent", soft::from_parts(false, 63, ~std::uint64_t{0}) + 0.5,
       soft::from_parts(false, 64, kTop)},
      {"1 - 2^-65 rounds back to 1", one - soft::from_parts(false, -65, kTop), one},
      {"1 - 2^-64 is exact", one - half_ulp, soft::from_parts(false, -1, ~std::uint64_t{0})},
      {"x - x is +0", soft(3.25) - soft(3.25), soft(0.0)},
      {"(2^32+1)^2 needs 65 bits: ties to even", soft(4294967297.0) * soft(4294967297.0 * 2147483648.0),
       soft::from_parts(false, 95, kTop | (std::uint64_t{1} << 32))},
      {"1/3", soft(1.0) / soft(3.0), soft::from_parts(false, -2, 0xAAAAAAAAAAAAAAABu)},
      {"2/3", soft(2.0) / soft(3.0), soft::from_parts(false, -1, 0xAAAAAAAAAAAAAAABu)},
      {"12/60", soft(12.0) / 60, soft::from_parts(false, -3, 0xCCCCCCCCCCCCCCCDu)},
      {"int64 min is exact", soft(std::numeric_limits<std::int64_t>::min()), soft::from_parts(true, 63, kTop)},
      {"uint64 max is exact", soft(~std::uint64_t{0}), soft::from_parts(false, 63, ~std::uint64_t{0})},
      {"2^53 + 1 is exact", soft(std::int64_t{9007199254740993}), soft::from_parts(false, 53, kTop | (std::uint64_t{1} << 10))},
      {"smallest double subnormal", soft(0x1p-1074), soft::from_parts(false, -1074, kTop)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(show(row.actual), show(row.expected));
  }
}

TEST(soft_extended, specials_follow_the_x87_rules) {
  const soft inf = soft::infinity(), zero = 0.0, neg_zero = -0.0, one = 1.0;
  const soft nan_a = soft::from_parts(false, soft::kSpecialExp, 0xC000000000000001u);
  const soft nan_b = soft::from_parts(true, soft::kSpecialExp, 0xC000000000000002u);
  const soft nan_c = soft::from_parts(true, soft::kSpecialExp, 0xC000000000000001u);
  const std::string default_nan = show(soft::default_nan());
  struct Row {
    const char* name;
    soft actual;
    std::string expected;
  };
  const Row rows[] = {
      {"inf - inf", inf - inf, default_nan},
      {"0 * inf", zero * inf, default_nan},
      {"0 / 0", zero / zero, default_nan},
      {"inf / inf", inf / -inf, default_nan},
      {"1 / 0", one / zero, show(inf)},
      {"1 / -0", one / neg_zero, show(-inf)},
      {"-0 + -0", neg_zero + neg_zero, show(neg_zero)},
      {"-0 + +0", neg_zero + zero, show(zero)},
      {"-0 - +0", neg_zero - zero, show(neg_zero)},
      {"-0 * 5", neg_zero * 5, show(neg_zero)},
      {"the larger significand wins", nan_a + nan_b, show(nan_b)},
      {"equal significands: the positive NaN", nan_c * nan_a, show(nan_a)},
      {"a subtracted NaN keeps its sign", one - nan_b, show(nan_b)},
      {"negation flips a NaN's sign", -nan_a, show(nan_c)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(show(row.actual), row.expected);
  }
  EXPECT_FALSE(nan_a == nan_a);
  EXPECT_TRUE(nan_a != nan_a);
  EXPECT_FALSE(nan_a < one || nan_a > one || nan_a <= one || nan_a >= one);
  EXPECT_TRUE(zero == neg_zero && zero <= neg_zero && !(neg_zero < zero));
  EXPECT_TRUE(-inf < soft(-1e308) && soft(-1e308) < neg_zero && one < inf);
}

TEST(soft_extended, rounds_once_to_double_and_float) {
  const double kInf = std::numeric_limits<double>::infinity();
  const float kInfF = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    soft x;
    double as_double;
    float as_float;
  };
  const Row rows[] = {
      {"1 + 2^-53 + 2^-63: above the double tie (a double rounding would tie)",
       soft::from_parts(false, 0, kTop | (std::uint64_t{1} << 10) | 1), 1.0 + 0x1p-52, 1.0f},
      {"1 + 2^-24 + 2^-60: above the float tie", soft::from_parts(false, 0, kTop | (std::uint64_t{1} << 39) | 8),
       1.0 + 0x1p-24, 1.0f + 0x1p-23f},
      {"the double overflow tie", soft::from_parts(false, 1023, 0xFFFFFFFFFFFFFC00u), kInf, kInfF},
      {"just below the double overflow tie", soft::from_parts(true, 1023, 0xFFFFFFFFFFFFFBFFu),
       -0x1.fffffffffffffp1023, -kInfF},
      {"the float overflow tie", soft::from_parts(false, 127, 0xFFFFFF8000000000u), 0x1.ffffffp127, kInfF},
      {"just below the float overflow tie", soft::from_parts(false, 127, 0xFFFFFF7FFFFFFFFFu),
       0x1.ffffffp127, 0x1.fffffep127f},  // the double rounds up, the float down
      {"half the smallest double subnormal ties to 0", soft::from_parts(false, -1075, kTop), 0.0, 0.0f},
      {"just above it rounds up", soft::from_parts(true, -1075, kTop | 1), -0x1p-1074, -0.0f},
      {"a subnormal tie to even", soft::from_parts(false, -1073, 0xA000000000000000u), 0x1p-1073, 0.0f},
      {"the largest subnormal rounds up to the smallest normal", soft::from_parts(false, -1023, ~std::uint64_t{0}),
       0x1p-1022, 0.0f},
      {"half the smallest float subnormal ties to 0", soft::from_parts(false, -150, kTop), 0x1p-150, 0.0f},
      {"three halves of it round to two", soft::from_parts(false, -149, 0xC000000000000000u), 0x1.8p-149, 0x1p-148f},
      {"far beyond both", soft::from_parts(false, 20000, kTop), kInf, kInfF},
      {"far below both", soft::from_parts(true, -20000, kTop), -0.0, -0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(test::same_bits(row.x.to_double(), row.as_double));
    EXPECT_TRUE(test::same_bits(row.x.to_float(), row.as_float));
  }
}

TEST(soft_extended, converts_long_double_literals_exactly) {
  // The tests write extended values as long double literals; on machines
  // whose long double is wider they must still land on the 64-bit value.
  EXPECT_EQ(show(soft(0x1.fffffffffffffffep-2L)), show(soft::from_parts(false, -2, ~std::uint64_t{0})));
  EXPECT_EQ(show(soft(-0x1.0000000000000002p63L)), show(soft::from_parts(true, 63, kTop | 1)));
  EXPECT_TRUE(test::same_bits(soft(1e4000L).to_double(), std::numeric_limits<double>::infinity()));
  EXPECT_EQ(static_cast<long double>(soft(0x1.8p-3L)), 0x1.8p-3L);
}

// --- bit for bit against the x87 ------------------------------------------------

#if VESTRAN_TEST_HAS_X87

std::size_t random_count() {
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

X87Bits bits_of(long double x) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &x, sizeof x);
  X87Bits b{};
  std::memcpy(&b.sig, raw, 8);
  std::memcpy(&b.sign_exp, raw + 8, 2);
  return b;
}

// The x87 pattern of a soft value; values outside the x87 normal range map
// to a pattern no x87 result has (an exponent of all ones, sig 0).
X87Bits bits_of(soft v) {
  const std::uint16_t sign = v.negative() ? 0x8000 : 0;
  if (v.significand() == 0) return {sign, 0};
  if (v.exponent() == soft::kSpecialExp) return {static_cast<std::uint16_t>(sign | 0x7FFF), v.significand()};
  const long biased = static_cast<long>(v.exponent()) + 16383;
  if (biased < 1 || biased > 32766) return {0x7FFF, 0};
  return {static_cast<std::uint16_t>(sign | biased), v.significand()};
}

long double x87_of(soft v) {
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
double x87_to_double(long double x) {
  double r;
  __asm__("fstpl %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
float x87_to_float(long double x) {
  float r;
  __asm__("fstps %0" : "=m"(r) : "t"(x) : "st");
  return r;
}
// The truncation rule on the x87 value: toward zero, saturating, NaN 0.
std::int64_t x87_trunc(long double x) {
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
    const int pos = std::min(63, d - 1 - static_cast<int>(rnd_.below(2)));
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

std::string x87_text(long double x) {
  const X87Bits b = bits_of(x);
  char text[64];
  std::snprintf(text, sizeof text, "x87 %04x %016llx", b.sign_exp, static_cast<unsigned long long>(b.sig));
  return text;
}

template <class SoftOp, class X87Op>
void check_binary(const char* name, std::uint64_t seed, SoftOp soft_op, X87Op x87_op) {
  Operands gen(seed);
  Mismatches bad(name);
  const std::size_t n = random_count();
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    soft a = gen.any(), b = gen.any();
    switch (i % 4) {
      case 0: b = gen.addend_near_tie(a); break;
      case 1: gen.product_tie(a, b); break;
      default: break;
    }
    const soft r = soft_op(a, b);
    const long double x = x87_op(x87_of(a), x87_of(b));
    if (!(bits_of(r) == bits_of(x))) {
      bad.add(show(a) + " , " + show(b) + " -> " + show(r) + " but " + x87_text(x));
    }
  }
}

TEST(soft_extended_vs_x87, addition) {
  check_binary("a + b", 11, [](soft a, soft b) { return a + b; },
               [](long double a, long double b) { return a + b; });
}
TEST(soft_extended_vs_x87, subtraction) {
  check_binary("a - b", 12, [](soft a, soft b) { return a - b; },
               [](long double a, long double b) { return a - b; });
}
TEST(soft_extended_vs_x87, multiplication) {
  check_binary("a * b", 13, [](soft a, soft b) { return a * b; },
               [](long double a, long double b) { return a * b; });
}
TEST(soft_extended_vs_x87, division) {
  check_binary("a / b", 14, [](soft a, soft b) { return a / b; },
               [](long double a, long double b) { return a / b; });
}

// The six comparisons of a with b, one bit each.
template <class T>
unsigned relations(T a, T b) {
  const bool r[] = {a == b, a != b, a < b, a <= b, a > b, a >= b};
  unsigned m = 0;
  for (unsigned k = 0; k < 6; ++k) m |= static_cast<unsigned>(r[k]) << k;
  return m;
}

TEST(soft_extended_vs_x87, comparison_and_negation) {
  Operands gen(15);
  Mismatches bad("comparison");
  const std::size_t n = random_count();
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    const soft a = gen.any();
    // Equal values, neighbours and opposite signs as often as random ones.
    soft b = gen.any();
    switch (i % 4) {
      case 0: b = a; break;
      case 1: b = -a; break;
      case 2:  // the neighbour above in magnitude
        if (a.significand() != 0 && a.exponent() != soft::kSpecialExp && ~a.significand() != 0) {
          b = soft::from_parts(a.negative(), a.exponent(), a.significand() + 1);
        }
        break;
      default: break;
    }
    const long double xa = x87_of(a), xb = x87_of(b);
    const unsigned s = relations(a, b), x = relations(xa, xb);
    if (s != x) bad.add(show(a) + " , " + show(b) + ": " + std::to_string(s) + " but " + std::to_string(x));
    if (!(bits_of(-a) == bits_of(-xa))) bad.add("-(" + show(a) + ")");
  }
}

TEST(soft_extended_vs_x87, exact_conversions_in) {
  Operands gen(16);
  Mismatches bad("conversion");
  const std::size_t n = random_count();
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    const std::uint64_t u = gen.rnd().next() >> gen.rnd().below(64);
    const double d = gen.random_double();
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(gen.rnd().next()));
    const std::int64_t k = gen.random_int64();
    if (!(bits_of(soft(d)) == bits_of(static_cast<long double>(d)))) bad.add("double " + test::hex_and_dec(d));
    if (!(bits_of(soft(f)) == bits_of(static_cast<long double>(f)))) bad.add("float " + test::hex_and_dec(f));
    if (!(bits_of(soft(k)) == bits_of(static_cast<long double>(k)))) bad.add("int64 " + std::to_string(k));
    if (!(bits_of(soft(u)) == bits_of(static_cast<long double>(u)))) bad.add("uint64 " + std::to_string(u));
  }
}

TEST(soft_extended_vs_x87, rounded_conversions_out) {
  Operands gen(17);
  Mismatches bad("to double / float / int64");
  const std::size_t n = random_count();
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    soft a = gen.any();
    switch (i % 3) {
      case 0: a = gen.double_near_limits(); break;
      case 1: a = gen.extended(70); break;  // around the int64 range
      default: break;
    }
    const long double x = x87_of(a);
    if (test::bits(a.to_double()) != test::bits(x87_to_double(x))) bad.add("to_double " + show(a));
    if (test::bits(a.to_float()) != test::bits(x87_to_float(x))) bad.add("to_float " + show(a));
    if (a.trunc_to_int64() != x87_trunc(x)) bad.add("trunc " + show(a));
  }
}

// --- the decoder's and the encoder's formulas -------------------------------------

// A field value as the catalogue gives it: decimal text through atof, or a
// random double, or a hard value.
double field_value(Operands& gen, int int_digits, int frac_digits) {
  Random& r = gen.rnd();
  switch (r.below(8)) {
    case 0: return gen.random_double();
    case 1: {
      static constexpr double kHard[] = {0.0,  -0.0,   1e308,  -1e308, HUGE_VAL, -HUGE_VAL, 0x1p-1074, 59.999,
                                         60.0, 99.999, 23.0,   18.0,   90.0,     -90.0,     56.5,      0.125,
                                         7.25, 0x1p-47, 0x1p-48, 0x1p-49, 0x1.fffffffffffffp52, 0x1p53};
      return kHard[r.below(std::size(kHard))];
    }
    default: {
      std::string text;
      if (r.one_in(8)) text += '-';
      for (int k = 0; k < int_digits; ++k) text += static_cast<char>('0' + r.below(10));
      if (frac_digits > 0) text += '.';
      for (int k = 0; k < frac_digits; ++k) text += static_cast<char>('0' + r.below(10));
      return parse_atof(text);
    }
  }
}

template <class T, class ToDouble>
double decimal_formula(double h, double m, double s, ToDouble to_dbl) {
  const T eh = h, em = m, es = s;
  return to_dbl((em / 60 + eh) + es / 3600);
}
template <class T, class Trunc>
std::int32_t whole_formula(double h, double m, double s, Trunc trunc) {
  const T eh = h, em = m, es = s;
  return low32(trunc((es * 1000 + em * 60000) + eh * 3600000));
}

const auto kSoftToDouble = [](soft x) { return x.to_double(); };
const auto kSoftTrunc = [](soft x) { return x.trunc_to_int64(); };

TEST(soft_extended_vs_x87, sexagesimal_sums) {
  Operands gen(18);
  Mismatches bad("sexagesimal");
  const std::size_t n = random_count();
  std::size_t fast_decimal = 0, fast_whole = 0;
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    const double h = field_value(gen, 2, 0), m = field_value(gen, 2, 0);
    const double s = field_value(gen, 2, i % 2 == 0 ? 3 : 2);
    const double xd = decimal_formula<long double>(h, m, s, x87_to_double);
    const double sd = decimal_formula<soft>(h, m, s, kSoftToDouble);
    const std::int32_t xw = whole_formula<long double>(h, m, s, x87_trunc);
    const std::int32_t sw = whole_formula<soft>(h, m, s, kSoftTrunc);
    // And the program's own evaluation, whichever type this build chose.
    const double pd = decimal_formula<ext>(h, m, s, [](ext x) { return to_double(x); });
    const std::int32_t pw = whole_formula<ext>(h, m, s, [](ext x) { return trunc_to_int64(x); });
    // The software type's shortcuts for the whole formulas, where they apply.
    double fd = xd;
    std::int32_t fw = xw;
#if VESTRAN_SOFT_FAST_PATHS
    if (fast::soft::sexagesimal_decimal(h, m, s, fd)) ++fast_decimal;
    if (fast::soft::sexagesimal_whole(h, m, s, fw)) ++fast_whole;
#endif
    if (test::bits(sd) != test::bits(xd) || test::bits(pd) != test::bits(xd) || test::bits(fd) != test::bits(xd) ||
        sw != xw || pw != xw || fw != xw) {
      bad.add(test::hex_and_dec(h) + " " + test::hex_and_dec(m) + " " + test::hex_and_dec(s) + ": decimal " +
              test::hex_and_dec(sd) + " x87 " + test::hex_and_dec(xd) + ", whole " + std::to_string(sw) +
              " x87 " + std::to_string(xw) + ", shortcut " + test::hex_and_dec(fd) + " " + std::to_string(fw));
    }
  }
#if VESTRAN_SOFT_FAST_PATHS
  // A good share of the operands (the catalogue-like ones) took the shortcuts.
  EXPECT_GT(fast_decimal, n / 4);
  EXPECT_GT(fast_whole, n / 4);
#endif
}

TEST(soft_extended_vs_x87, binary_codes) {
  Operands gen(19);
  Mismatches bad("codes");
  const std::size_t n = random_count();
  const long double ra_con = RAcon, dec_con = DECon;
  auto x87_half_away = [](long double x) { return x87_trunc(x >= 0 ? x + 0.5L : x - 0.5L); };
  auto soft_half_away = [](soft x) { return (x >= 0 ? x + 0.5 : x - 0.5).trunc_to_int64(); };
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    const double dra = i % 2 == 0 ? static_cast<double>(gen.rnd().below(24'000'000)) / 1e6 : field_value(gen, 2, 9);
    const double dec = i % 2 == 0 ? (static_cast<double>(gen.rnd().below(180'000'000)) - 90e6) / 1e6
                                  : field_value(gen, 2, 9);
    const double br = field_value(gen, 2, 1 + static_cast<int>(i % 2));
    const float rpm = to_float(field_value(gen, 1, 4));
    const float dpm = to_float(field_value(gen, 1, 3));

    const std::uint16_t xr = low16(x87_trunc(static_cast<long double>(dra) * ra_con));
    const std::uint16_t sr = low16((soft(dra) * RAcon).trunc_to_int64());
    const std::uint16_t xd = low16(x87_trunc((static_cast<long double>(dec) + 90) * dec_con));
    const std::uint16_t sd = low16(((soft(dec) + 90) * DECon).trunc_to_int64());
    const std::uint16_t xm = low16(x87_trunc(static_cast<long double>(br) * 100 + 0.5L));
    const std::uint16_t sm = low16((soft(br) * 100 + 0.5).trunc_to_int64());
    const std::uint16_t xp = low16(x87_half_away(static_cast<long double>(rpm) * 10000));
    const std::uint16_t sp = low16(soft_half_away(soft(rpm) * 10000));
    const std::uint16_t xq = low16(x87_half_away(static_cast<long double>(dpm) * 1000));
    const std::uint16_t sq = low16(soft_half_away(soft(dpm) * 1000));
    bool program_agrees = ra_code(dra) == xr && dec_code(dec) == xd &&
                          static_cast<std::uint16_t>(mag_code(br)) == xm &&
                          static_cast<std::uint16_t>(pm_ra_code(rpm)) == xp &&
                          static_cast<std::uint16_t>(pm_dec_code(dpm)) == xq;
#if VESTRAN_SOFT_FAST_PATHS
    // The software type's shortcuts of the codes (the record encoder's, in
    // a build with that type).
    using Codes = fast::soft::Codes;
    program_agrees = program_agrees && Codes::ra(dra) == xr && Codes::dec(dec) == xd &&
                     static_cast<std::uint16_t>(Codes::mag(br)) == xm &&
                     static_cast<std::uint16_t>(Codes::pm_ra(rpm)) == xp &&
                     static_cast<std::uint16_t>(Codes::pm_dec(dpm)) == xq;
#endif
    if (sr != xr || sd != xd || sm != xm || sp != xp || sq != xq || !program_agrees) {
      bad.add("dra " + test::hex_and_dec(dra) + " dec " + test::hex_and_dec(dec) + " br " +
              test::hex_and_dec(br) + " rpm " + test::hex_and_dec(rpm) + " dpm " + test::hex_and_dec(dpm));
    }
  }
}

#else

TEST(soft_extended_vs_x87, needs_an_x87) { GTEST_SKIP() << "no x87 long double on this machine"; }

#endif

}  // namespace
}  // namespace vestran
