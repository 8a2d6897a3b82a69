// soft_extended against the x87 80-bit format, bit for bit, operation by
// operation: random operands of every kind the program meets and the hard
// cases (ties at the 64th bit, results at the double and float overflow and
// subnormal limits, zeros of both signs, infinities, NaNs, integers beyond
// 2^53 and 2^63). VESTRAN_SOFT_DIFF_COUNT operand sets per operation (CI:
// 10 million), 200,000 by default. Skipped without an x87.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "rules/soft_extended.h"
#include "support/test_util.h"
#include "support/x87_reference.h"

namespace vestran {
namespace {

using namespace x87_reference;

#if VESTRAN_TEST_HAS_X87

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

#else

TEST(soft_extended_vs_x87, needs_an_x87) { GTEST_SKIP() << "no x87 long double on this machine"; }

#endif

}  // namespace
}  // namespace vestran
