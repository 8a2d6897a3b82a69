// soft_extended on tables of hard cases that hold on every machine: ties at
// the 64th bit, the x87 rules for zeros, infinities and NaNs, the single
// rounding to double and float at their limits, long double literals.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "rules/soft_extended.h"
#include "support/test_util.h"
#include "support/x87_reference.h"

namespace vestran {
namespace {

using namespace x87_reference;





// Results are built with from_parts(negative, exponent, significand), where the top bit of the
// significand stands for 2^exponent. So kTop alone is a power of two, and each set bit below it
// adds half as much as the one before.
TEST(soft_extended, rounds_each_operation_to_64_bits_ties_to_even) {
  const soft one = 1.0;
  const soft ulp = soft::from_parts(false, -63, kTop);       // 2^-63, one unit in the last place of 1
  // Half a unit above 1, so adding it to 1 is an exact tie. Below 1 the units are half as large,
  // and 2^-64 is a full unit there: 1 - 2^-64 is exact, and 1 - 2^-65 is the tie.
  const soft half_ulp = soft::from_parts(false, -64, kTop);  // 2^-64
  struct Row {
    const char* name;
    soft actual;
    soft expected;
  };
  // In the product row the factor 2^31 only shifts the result. (2^32 + 1)^2 is 2^64 + 2^33 + 1,
  // one bit too long; dropping the final 1 is a tie that goes to even and leaves bit 32 under the
  // top bit, with exponent 64 + 31 = 95.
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
    // The texts are compared because == would accept -0 for +0.
    EXPECT_EQ(show(row.actual), show(row.expected));
  }
}

// Covers the results that follow from rules and not from rounding: which NaN comes out of two, the
// signs of zeros and infinities, and comparisons with NaN.
TEST(soft_extended, specials_follow_the_x87_rules) {
  const soft inf = soft::infinity(), zero = 0.0, neg_zero = -0.0, one = 1.0;
  // nan_a and nan_c have the same significand and opposite signs; nan_b has the larger significand
  // and is negative. This lets the rows test the choice by significand separately from the choice
  // by sign.
  const soft nan_a = soft::from_parts(false, soft::kSpecialExp, 0xC000000000000001u);
  const soft nan_b = soft::from_parts(true, soft::kSpecialExp, 0xC000000000000002u);
  const soft nan_c = soft::from_parts(true, soft::kSpecialExp, 0xC000000000000001u);
  const std::string default_nan = show(soft::default_nan());
  struct Row {
    const char* name;
    soft actual;
    std::string expected;
  };
  // Expected values are texts because a NaN is not equal to itself. Invalid operations such as 0 /
  // 0 give the default NaN, while an operand that is already a NaN is passed on with its
  // significand.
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
  // All four orderings are false for a NaN, so !(a < b) must not be used in place of a >= b.
  EXPECT_FALSE(nan_a < one || nan_a > one || nan_a <= one || nan_a >= one);
  EXPECT_TRUE(zero == neg_zero && zero <= neg_zero && !(neg_zero < zero));
  EXPECT_TRUE(-inf < soft(-1e308) && soft(-1e308) < neg_zero && one < inf);
}

// Each target is reached by its own single rounding from the 64-bit significand. Going to float by
// way of double would round twice and give other results in some rows.
TEST(soft_extended, rounds_once_to_double_and_float) {
  const double kInf = std::numeric_limits<double>::infinity();
  const float kInfF = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    soft x;
    double as_double;
    float as_float;
  };
  // Just below the float overflow tie, the double rounds up to 0x1.ffffffp127, which is the tie
  // itself; a float made from that double would be infinity, but the direct one is 0x1.fffffep127.
  // The subnormal tie is 1.25 * 2^-1073, or 2.5 of the smallest steps, and goes to 2 of them.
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
  // The 2 in the sixteenth hexadecimal digit stands for 2^-63, the last bit of a 64-bit
  // significand, hence kTop | 1.
  EXPECT_EQ(show(soft(-0x1.0000000000000002p63L)), show(soft::from_parts(true, 63, kTop | 1)));
  // 1e4000 fits the extended exponent range but not that of double, so to_double must give
  // infinity.
  EXPECT_TRUE(test::same_bits(soft(1e4000L).to_double(), std::numeric_limits<double>::infinity()));
  // 0x1.8p-3 has only two significant bits, so the way to soft and back must return exactly the
  // same value.
  EXPECT_EQ(static_cast<long double>(soft(0x1.8p-3L)), 0x1.8p-3L);
}

}  // namespace
}  // namespace vestran
