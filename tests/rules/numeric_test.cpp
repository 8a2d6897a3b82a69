// The arithmetic rules: atof/atol conversion, truncation, low bits, and the
// roundings to float and double, all compared bit for bit.
#include "rules/numeric.h"

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/test_util.h"

namespace vestran {
namespace {

using test::bits;
using test::same_bits;
using test::visible;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();
// The two ends at which the conversions to a 64-bit integer saturate.
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Prints the floating-point setup of the machine, so that the log of a failed run shows which
// arithmetic was used, then checks what the other tests here build on.
TEST(numeric, system_info) {
  const char* order = std::endian::native == std::endian::little ? "little-endian"
                      : std::endian::native == std::endian::big  ? "big-endian"
                                                                 : "mixed-endian";
  std::printf("FLT_EVAL_METHOD = %d\n", static_cast<int>(FLT_EVAL_METHOD));
  std::printf("LDBL_MANT_DIG   = %d\n", LDBL_MANT_DIG);
  std::printf("DBL_MANT_DIG    = %d, FLT_MANT_DIG = %d\n", DBL_MANT_DIG, FLT_MANT_DIG);
  std::printf("byte order      = %s\n", order);
  std::printf("sizeof(long)    = %zu\n", sizeof(long));
  // The length goes along as the precision because the text is not assumed to end in a zero byte;
  // printf wants that precision as an int, hence the cast.
  std::printf("arithmetic      = %.*s\n", static_cast<int>(kArithmetic.size()), kArithmetic.data());
  // Without the x87 format the software type must be in use.
  EXPECT_TRUE(LDBL_MANT_DIG == 64 || VESTRAN_SOFT_EXTENDED);
  // 0 means float and double expressions are evaluated in their own type. With extra precision in
  // between, values could be rounded twice and bit-for-bit comparisons would fail.
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  EXPECT_EQ(std::endian::native, std::endian::little);
}

// One text and the double it must give. Most expected values are hexadecimal literals, which fix
// the exact bits without another decimal conversion: 0x1.4p+2 is 1.25 * 4 = 5.
struct AtofRow {
  const char* name;
  std::string text;
  double expected;
};

// Every row is checked bit for bit, so each zero is also checked for its sign.
const AtofRow kAtofRows[] = {
    {"plain integer", "5", 0x1.4p+2},
    {"leading blank", "   5", 0x1.4p+2},
    {"leading tab", "\t5", 0x1.4p+2},
    {"leading vertical tab", "\v5", 0x1.4p+2},
    {"leading form feed", "\f5", 0x1.4p+2},
    {"leading carriage return", "\r5", 0x1.4p+2},
    {"leading line feed", "\n5", 0x1.4p+2},
    {"mixed blanks", " \t\v\f\r\n 5", 0x1.4p+2},
    {"plus sign", "+5", 0x1.4p+2},
    {"minus sign", "-5", -0x1.4p+2},
    {"blank after sign ends it", "- 5", 0.0},
    {"two signs", "--5", 0.0},
    {"plus minus", "+-5", 0.0},
    {"trailing point", "5.", 0x1.4p+2},
    {"leading point", ".5", 0x1p-1},
    {"minus leading point", "-.5", -0x1p-1},
    {"catalogue magnitude", " 8.9", 0x1.1cccccccccccdp+3},
    {"catalogue magnitude 9.2", " 9.2", 0x1.2666666666666p+3},
    {"catalogue seconds", "56.789", 0x1.c64fdf3b645a2p+5},
    {"catalogue motion", "-0.0011", -0x1.205bc01a36e2fp-10},
    {"minus zero", "-0", -0.0},
    {"minus zero with decimals", "-0.000", -0.0},
    {"minus point zero", "-.0", -0.0},
    {"minus zero point", "-0.", -0.0},
    {"minus zero with exponent", "-0e5", -0.0},
    {"minus zero huge exponent", "-0e999999", -0.0},
    {"plus zero", "+0", 0.0},
    {"plain zero", "00.00", 0.0},
    {"sign alone", "-", 0.0},      // no number: +0.0, not -0.0
    {"plus alone", "+", 0.0},
    {"point alone", ".", 0.0},
    {"minus point", "-.", 0.0},    // no digit, so no number and no sign
    {"empty", "", 0.0},
    {"blanks only", "      ", 0.0},
    {"exponent without mantissa", "e5", 0.0},
    {"minus exponent without mantissa", "-e5", 0.0},
    {"point exponent", ".e5", 0.0},
    {"e without digits stops before e", "1e", 0x1p+0},
    {"e plus without digits", "1e+", 0x1p+0},
    {"e minus without digits", "1e-", 0x1p+0},
    {"e blank", "1e 2", 0x1p+0},
    {"exponent with plus", "1e+2", 0x1.9p+6},
    {"capital E", "1E2", 0x1.9p+6},
    {"negative exponent", "1e-2", 0x1.47ae147ae147bp-7},
    {"point then exponent", "5.e1", 0x1.9p+5},
    {"leading point then exponent", ".5e1", 0x1.4p+2},
    {"junk after number", "2.5e1x", 0x1.9p+4},
    {"blank ends number", "1 2", 0x1p+0},
    {"second point ends number", "1.2.3", 0x1.3333333333333p+0},
    {"minus inside ends number", "12-3", 0x1.8p+3},
    {"exponent with leading zeros", "1e0002", 0x1.9p+6},
    {"many leading zeros", "000000000000000000000000000001.5", 0x1.8p+0},
    {"zeros after point", "0.0000000000000000000000000000001", 0x1.039d66589688p-103},
    {"largest double", "1.7976931348623157e308", 0x1.fffffffffffffp+1023},
    {"below overflow half-way", "1.7976931348623158e308", 0x1.fffffffffffffp+1023},
    {"overflow just past half-way", "1.7976931348623159e308", kInf},
    {"exponent overflow", "1e400", kInf},
    {"negative overflow", "-1e400", -kInf},
    {"absurd exponent", "1e99999999999999999999", kInf},
    {"overflow by digits", "1" + std::string(400, '0'), kInf},
    {"underflow to zero", "1e-400", 0.0},
    {"negative underflow keeps sign", "-1e-400", -0.0},
    {"absurd negative exponent", "1e-99999999999999999999", 0.0},
    {"large mantissa tiny exponent", "123456789e-99999", 0.0},
    {"tiny mantissa large exponent", "0.000000001e400", kInf},
    {"subnormal", "1e-310", 0x0.012688b70e62bp-1022},
    {"smallest subnormal", "4.9e-324", 0x0.0000000000001p-1022},
    {"just above half the smallest", "2.4703282292062328e-324", 0x0.0000000000001p-1022},
    {"just below half the smallest", "2.4703282292062327e-324", 0.0},
    {"largest subnormal (hard case)", "2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
    {"smallest normal", "2.2250738585072012e-308", 0x1p-1022},
    {"2^53 + 1 ties to even (down)", "9007199254740993", 0x1p+53},
    {"2^53 + 3 ties to even (up)", "9007199254740995", 0x1.0000000000002p+53},
    {"just above the 2^53 + 1 tie", "9007199254740993.0000000000000001", 0x1.0000000000001p+53},
    {"just below the 2^53 + 1 tie", "9007199254740992.9999999999999999", 0x1p+53},
    {"2^52 + 1.5 ties to even", "4503599627370497.5", 0x1.0000000000002p+52},
    {"1e23 (not 1e22 * 10 in double)", "1e23", 0x1.52d02c7e14af6p+76},
    {"30 digits", "123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
    {"exact decimal of 0.1", "0.1000000000000000055511151231257827021181583404541015625",
     0x1.999999999999ap-4},
    {"50 digits of pi", "3.14159265358979323846264338327950288419716939937510",
     0x1.921fb54442d18p+1},
    {"hexadecimal is not a number", "0x10", 0.0},  // strtod would give 16
    {"hexadecimal float", "0x1p3", 0.0},
    {"negative hexadecimal reads minus zero", "-0x10", -0.0},
    {"hex after digits", "1e0x", 0x1p+0},
    {"inf is not a number", "inf", 0.0},
    {"negative infinity word", "-infinity", 0.0},
    {"nan is not a number", "nan", 0.0},
    {"NAN(chars)", "NAN(123)", 0.0},
    {"digits before inf", "1inf", 0x1p+0},
    {"comma is no decimal point", "1,5", 0x1p+0},
};

// Blanks, one optional sign, digits with at most one point, then an exponent that counts only if
// it has a digit: "1e+" is 1. Reading stops at the first character that does not fit. The sign of
// zero needs a digit before it counts: "-0x10" stops at x and gives -0.0, while "-" and "-." give
// +0.0.
TEST(numeric, parse_atof_follows_atof_rules) {
  // The tie rows show that no digit may be dropped early. 9007199254740993 is 2^53 + 1, half-way
  // between two doubles, and goes to the even one, 2^53; a further .0000000000000001 must push it
  // up to 2^53 + 2.
  for (const AtofRow& row : kAtofRows) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE("text \"" + visible(row.text) + "\"");
    EXPECT_TRUE(same_bits(parse_atof(row.text), row.expected));
  }
}

TEST(numeric, parse_atof_reads_only_the_view) {
  // The number continues in memory after the view; only the view counts.
  const std::string text = "12345";
  // The view holds "12"; reading on to the end of the string would give 12345.
  EXPECT_TRUE(same_bits(parse_atof(std::string_view(text).substr(0, 2)), 12.0));
  const std::string exp = "1e+25";
  // The exponent has a sign but no digit inside the view, so it is dropped as a whole. Reading one
  // character further would give 100, reading to the end 1e25.
  EXPECT_TRUE(same_bits(parse_atof(std::string_view(exp).substr(0, 3)), 1.0));  // "1e+"
  EXPECT_TRUE(same_bits(parse_atof(std::string_view(exp).substr(0, 4)), 100.0));
}

// strtod takes its decimal point from the current locale; parse_atof must not. A locale-bound
// reader would turn both results round under a decimal comma: "1.5" would give 1 and "1,5" would
// give 1.5.
TEST(numeric, parse_atof_independent_of_locale) {
  // A null name only asks for the current locale. The answer is copied at once, because later
  // setlocale calls may overwrite the string it points to.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  // The same locale goes by either spelling, depending on the system. A failed setlocale changes
  // nothing, so the skip below has nothing to restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // Both texts are parsed while the comma locale is active; the checks wait until the old one is
  // back.
  const double point = parse_atof("1.5");
  const double comma = parse_atof("1,5");
  // The locale belongs to the whole process, so it must be put back before other tests run.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(same_bits(point, 1.5));
  EXPECT_TRUE(same_bits(comma, 1.0));
}

// A random field of the catalogue's kind: widths 2 to 7, digits, blanks,
// signs, points, exponents and some junk. No 'x', 'i' or 'n' (either case):
// strtod would read hexadecimal, infinity and NaN, which atof does not.
std::string random_field(test::Random& rnd) {
  static constexpr std::string_view kAlphabets[] = {
      "0123456789",                    // digits only
      "0123456789  .",                 // fixed-point numbers
      "0123456789 +-.eE",              // everything a number is made of
      "0123456789+-.eE\t\v\f\r/:;aAzZ", // with junk
      "0e+-.",                         // zeros, signs and exponents
      "9.e-",                          // overflows and underflows
  };
  // One alphabet serves the whole field. Mixing them per character would make rare patterns, such
  // as a field of only zeros, signs and exponents, much rarer.
  const std::string_view alphabet = kAlphabets[rnd.below(std::size(kAlphabets))];
  const std::size_t width = 2 + rnd.below(6);
  std::string s;
  for (std::size_t i = 0; i < width; ++i) s += rnd.pick(alphabet);
  return s;
}

// parse_atof against strtod in the C locale on
// `count` strings from `make`, bit for bit; stops after 20 failures.
template <typename Make>
void expect_atof_matches_strtod(test::Random& rnd, int count, Make make) {
  // Counts mismatches only. The limit of 20 keeps a broken parser from flooding the log with up to
  // `count` reports.
  int failures = 0;
  for (int i = 0; i < count && failures < 20; ++i) {
    // The generator is passed by reference, so each call continues the sequence instead of
    // repeating the same text.
    const std::string text = make(rnd);
    const double expected = test::c_strtod(text);
    const double got = parse_atof(text);
    // Comparing the bits catches a wrong sign of zero, which == between doubles would let through.
    if (bits(got) != bits(expected)) {
      ++failures;
      ADD_FAILURE() << "text \"" << visible(text) << "\"\nparse_atof "
                    << test::hex_and_dec(got) << "\nstrtod     " << test::hex_and_dec(expected);
    }
  }
}

TEST(numeric, parse_atof_matches_strtod_on_short_fields) {
  test::Random rnd(20240611);
  expect_atof_matches_strtod(rnd, 1'000'000, random_field);
}

// Longer numbers: many significant digits (past the 19 a 64-bit integer
// holds), exponents across the whole double range, subnormals.
std::string random_long_number(test::Random& rnd) {
  std::string s;
  if (rnd.one_in(3)) s += rnd.pick("+-");
  // Both digit counts can be 0, so texts without a digit, such as "." or "-e5", also occur; there
  // both sides must give +0.0.
  const std::size_t int_digits = rnd.below(30);
  const std::size_t frac_digits = rnd.below(30);
  const bool leading_zeros = rnd.one_in(4);
  for (std::size_t i = 0; i < int_digits; ++i) {
    // The condition takes in both parts joined by &&: with leading_zeros set and 7 integer digits,
    // 7 / 2 = 3 of them are forced to '0' and the other 4 are random.
    s += leading_zeros && i < int_digits / 2 ? '0' : rnd.pick("0123456789");
  }
  // Fraction digits need the point. Without them it is added only sometimes, which gives both "12"
  // and "12.".
  if (frac_digits > 0 || rnd.one_in(2)) s += '.';
  for (std::size_t i = 0; i < frac_digits; ++i) {
    // Runs of 9s and 0s put the value next to a rounding boundary.
    s += rnd.one_in(3) ? rnd.pick("09") : rnd.pick("0123456789");
  }
  if (rnd.one_in(2)) {
    s += rnd.pick("eE");
    if (rnd.one_in(2)) s += rnd.pick("+-");
    // Exponents go up to 359, past both ends of the double range (about 1e308 and 5e-324), so
    // overflow to infinity and underflow to zero are compared as well.
    s += std::to_string(rnd.below(360));
  }
  return s;
}

TEST(numeric, parse_atof_matches_strtod_on_long_numbers) {
  test::Random rnd(7);
  expect_atof_matches_strtod(rnd, 200'000, random_long_number);
}

TEST(numeric, parse_atof_of_every_exact_tie_near_2_pow_53) {
  // Integers around 2^53 in steps of one: odd ones are ties between two
  // doubles and must go to the even significand.
  for (std::uint64_t v = (1ull << 53) - 4; v <= (1ull << 53) + 64; ++v) {
    // The range starts just below 2^53, where integers are still exact. Above it doubles are 2
    // apart: 2^53 + 1 goes down to 2^53, and 2^53 + 3 goes up to 2^53 + 4.
    const std::string text = std::to_string(v);
    SCOPED_TRACE(text);
    EXPECT_TRUE(same_bits(parse_atof(text), test::c_strtod(text)));
    // Zeros after the point add digits but no value, so the tie must still be seen as exact.
    EXPECT_TRUE(same_bits(parse_atof(text + ".000"), test::c_strtod(text)));
    // Rounding to nearest, ties to even, is symmetric in the sign, so the negated result for the
    // positive text is the right expectation. The e0 sends the tie through the exponent path
    // without changing its value.
    EXPECT_TRUE(same_bits(parse_atof("-" + text + "e0"), -test::c_strtod(text)));
  }
}

// One text and the integer it must give. Unlike the atof rows there is no negative zero to tell
// apart, so plain equality is enough.
struct AtolRow {
  const char* name;
  std::string text;
  std::int64_t expected;
};

// Reading stops at the first character that is not a digit, so "1e5" is 1. Values out of range
// stick to the nearer end. The negative side reaches one further: 9223372036854775808 is already
// too large, but with a minus sign it is exactly the smallest value.
const AtolRow kAtolRows[] = {
    {"plain", "123", 123},
    {"catalogue number", "      1", 1},
    {"blanks of every kind", " \t\v\f\r\n12", 12},
    {"plus", "+7", 7},
    {"minus", "  -45", -45},
    {"point ends it", "1.9", 1},
    {"exponent ends it", "1e5", 1},
    {"hexadecimal ends at x", "0x10", 0},
    {"empty", "", 0},
    {"sign alone", "-", 0},
    {"blank after sign", "- 5", 0},
    {"blanks only", "       ", 0},
    {"minus zero", "-0", 0},
    {"leading zeros do not overflow", "0000000000000000000000000001", 1},
    {"largest", "9223372036854775807", kMax64},
    {"one past largest saturates", "9223372036854775808", kMax64},
    {"far past largest saturates", "99999999999999999999999999", kMax64},
    {"smallest", "-9223372036854775808", kMin64},
    {"one past smallest saturates", "-9223372036854775809", kMin64},
    {"far past smallest saturates", "-99999999999999999999999999", kMin64},
    {"digits after saturation are still read", "99999999999999999999x5", kMax64},
};

TEST(numeric, parse_atol_follows_atol_rules) {
  for (const AtolRow& row : kAtolRows) {
    SCOPED_TRACE(row.name);
    SCOPED_TRACE("text \"" + visible(row.text) + "\"");
    EXPECT_EQ(parse_atol(row.text), row.expected);
  }
}

TEST(numeric, parse_atol_matches_strtol) {
  test::Random rnd(99);
  // The alphabet "9" passes the 64-bit maximum once 19 digits are reached; "0" gives long runs
  // that must not count as overflow; the last one adds characters at which reading has to stop.
  static constexpr std::string_view kAlphabets[] = {"0123456789", " +-0123456789", "9", "0",
                                                    "0123456789 \t+-.eEx/:"};
  int failures = 0;
  for (int i = 0; i < 300'000 && failures < 20; ++i) {
    const std::string_view alphabet = kAlphabets[rnd.below(std::size(kAlphabets))];
    std::string text;
    // Up to 24 characters, more than the 19 digits of the largest 64-bit value, so saturation is
    // reached on both sides.
    const std::size_t width = 1 + rnd.below(24);
    // A sign put in front makes signed numbers common even for the alphabets that have no sign.
    // Where the alphabet has one, two signs can follow each other, and both readers must then give
    // 0.
    if (rnd.one_in(3)) text += rnd.pick("+-");
    for (std::size_t k = 0; k < width; ++k) text += rnd.pick(alphabet);
    // The two results can only agree where long has 64 bits; a 32-bit long would make strtol
    // saturate at 2147483647 already.
    const long expected = test::c_strtol(text);  // saturates at LONG_MIN / LONG_MAX
    const std::int64_t actual = parse_atol(text);
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << "text \"" << visible(text) << "\" parse_atol " << actual << " strtol "
                    << expected;
    }
  }
}

// Shared by the truncation and the half-away rounding tests, which both take an extended value to
// a 64-bit integer.
struct TruncRow {
  const char* name;
  ext x;
  std::int64_t expected;
};

// Fractions are cut towards zero, so -1.5 gives -1 and not -2. In C++ a plain cast of a NaN or of
// a value out of range is undefined, so trunc_to_int64 has to settle these cases itself: saturate,
// or 0 for NaN.
TEST(numeric, trunc_to_int64_truncates_and_saturates) {
  // The L suffix matters: a plain double literal would lose the last bits. The row below 3600000
  // is one 64-bit unit, 2^-42, under it; rounded to double on the way, it would become 3600000 and
  // truncate to the wrong integer.
  const TruncRow rows[] = {
      {"zero", 0.0L, 0},
      {"minus zero", -0.0L, 0},
      {"just below one", 0.999L, 0},
      {"just above minus one", -0.999L, 0},
      {"one and a half", 1.5L, 1},
      {"minus one and a half", -1.5L, -1},
      {"one ulp below 3600000 stays below", 0x1.b774p+21L - 0x1p-42L, 3599999},
      {"2^63 - 1 is exact", 0x1.fffffffffffffffcp62L, kMax64},
      {"2^63 - 1/2 truncates to the largest", 0x1.fffffffffffffffep62L, kMax64},
      {"2^63 saturates", 0x1p63L, kMax64},
      {"1e300 saturates", 1e300L, kMax64},
      {"infinity saturates", std::numeric_limits<ext>::infinity(), kMax64},
      {"-2^63 is exact", -0x1p63L, kMin64},
      {"-2^63 - 2 saturates", -0x1.0000000000000002p63L, kMin64},
      {"-1e300 saturates", -1e300L, kMin64},
      {"minus infinity saturates", -std::numeric_limits<ext>::infinity(), kMin64},
      {"NaN gives 0", std::numeric_limits<ext>::quiet_NaN(), 0},
  };
  for (const TruncRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trunc_to_int64(row.x), row.expected);
  }
}

TEST(numeric, low32_and_low16_keep_the_low_bits) {
  // low32 is signed and low16 unsigned, so the same all-ones bits read as -1 in one and 65535 in
  // the other.
  struct Row {
    std::int64_t v;
    std::int32_t low32;
    std::uint16_t low16;
  };
  // Only the bits count, not the size: the largest 64-bit value has all its low bits set and gives
  // -1, while the smallest has only its top bit set and gives 0.
  const Row rows[] = {
      {0, 0, 0},
      {1, 1, 1},
      {-1, -1, 0xFFFF},
      {32767, 32767, 32767},
      {32768, 32768, 32768},  // a direct int16 conversion would give -32768
      {65535, 65535, 65535},
      {65536, 65536, 0},       // +90 degrees wraps to code 0
      {-32768, -32768, 32768},
      {0x7FFF'FFFF, 0x7FFF'FFFF, 0xFFFF},
      {0x8000'0000, std::numeric_limits<std::int32_t>::min(), 0},
      {0xFFFF'FFFF, -1, 0xFFFF},
      {0x1'0000'0001, 1, 1},
      {kMax64, -1, 0xFFFF},
      {kMin64, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    EXPECT_EQ(low32(row.v), row.low32);
    EXPECT_EQ(low16(row.v), row.low16);
  }
}

// Checks ties, overflow and subnormals at fixed points. Floats near 1 are 2^-23 apart, so
// 0x1.000001 lies half-way between 1 and 0x1.000002 and goes to 1, whose last bit is even.
TEST(numeric, to_float_rounds_to_nearest_float) {
  struct Row {
    const char* name;
    double x;
    float expected;
  };
  // The overflow limit is not FLT_MAX itself but the point half-way to 2^128, which is
  // 0x1.ffffffp127. Below it the result is still FLT_MAX; from there on it is infinity.
  const Row rows[] = {
      {"zero", 0.0, 0.0f},
      {"minus zero keeps its sign", -0.0, -0.0f},
      {"0.1", 0x1.999999999999ap-4, 0x1.99999ap-4f},
      {"catalogue motion -0.0012", -0x1.3a92a30553261p-10, -0x1.3a92a4p-10f},
      {"tie rounds to even (down)", 0x1.000001p+0, 0x1p+0f},
      {"tie rounds to even (up)", 0x1.000003p+0, 0x1.000004p+0f},
      {"just above a tie", 0x1.0000010000001p+0, 0x1.000002p+0f},
      {"largest float", 0x1.fffffep127, 0x1.fffffep127f},
      {"above the largest float rounds down to it", 0x1.fffffe0000001p127, 0x1.fffffep127f},
      {"just below the overflow tie", 0x1.fffffefffffffp127, 0x1.fffffep127f},
      {"the overflow tie goes to infinity", 0x1.ffffffp127, kInfF},
      {"negative overflow tie", -0x1.ffffffp127, -kInfF},
      {"negative largest", -0x1.fffffe0000001p127, -0x1.fffffep127f},
      {"1e300 overflows", 1e300, kInfF},
      {"-1e300 overflows", -1e300, -kInfF},
      {"infinity", kInf, kInfF},
      {"minus infinity", -kInf, -kInfF},
      {"smallest subnormal float", 0x1p-149, 0x1p-149f},
      {"half the smallest subnormal ties to zero", 0x1p-150, 0.0f},
      {"minus half the smallest subnormal", -0x1p-150, -0.0f},
      {"above half the smallest subnormal", 0x1.0000000000001p-150, 0x1p-149f},
      {"double subnormal to float zero", 0x0.0000000000001p-1022, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(same_bits(to_float(row.x), row.expected));
  }
}

// Compares to_float with the compiler's own cast, which can serve as reference only inside the
// float range and with the usual rounding to nearest.
TEST(numeric, to_float_matches_hardware_rounding_in_range) {
  test::Random rnd(3);
  int failures = 0;
  for (int i = 0; i < 200'000 && failures < 20; ++i) {
    // Random significands with exponents over the whole float range, its
    // subnormals and beyond its smallest.
    const std::uint64_t r = rnd.next();
    // r % 288 is 0 to 287, so the power of two runs from -160 to 127. The smallest float subnormal
    // is 2^-149, so the lowest exponents give zeros.
    const auto exponent = static_cast<std::uint64_t>(1023 - 160 + static_cast<int>(r % 288));
    // The mask keeps the sign bit and the 52 fraction bits of r and clears the 11 exponent bits,
    // into which the chosen exponent is then put. The result is never infinity, NaN or a double
    // subnormal.
    const double x = std::bit_cast<double>((r & 0x800F'FFFF'FFFF'FFFFull) | exponent << 52);
    if (std::fabs(x) > 0x1.fffffep127) continue;  // a float cast is undefined past FLT_MAX
    const float expected = static_cast<float>(x);
    const float actual = to_float(x);
    if (bits(actual) != bits(expected)) {
      ++failures;
      ADD_FAILURE() << test::hex_and_dec(x) << ": " << test::hex_and_dec(actual) << " expected "
                    << test::hex_and_dec(expected);
    }
  }
}

// Takes the extended format to double in one rounding. Near 1 doubles are 2^-52 apart, so 1 +
// 2^-53 is a tie and goes to 1, while 2^-63 more, the last bit of a 64-bit significand, must tip
// it upwards.
TEST(numeric, to_double_rounds_to_nearest_double) {
  struct Row {
    const char* name;
    ext x;
    double expected;
  };
  // The sums are formed in long double, where they are exact; in double, 1.0 + 0x1p-53 would
  // already have been rounded before the call. At the bottom, 3 * 2^-1075 is 1.5 times the
  // smallest double and goes to the even multiple, 2 * 2^-1074 = 2^-1073.
  const Row rows[] = {
      {"minus zero", -0.0L, -0.0},
      {"exact", 0.5L, 0.5},
      {"tie rounds to even (down)", 1.0L + 0x1p-53L, 1.0},
      {"tie rounds to even (up)", 1.0L + 0x3p-53L, 1.0 + 0x1p-51},
      {"above a tie", 1.0L + 0x1p-53L + 0x1p-63L, 1.0 + 0x1p-52},
      {"largest double", 0x1.fffffffffffffp1023L, 0x1.fffffffffffffp1023},
      {"just above the largest", 0x1.fffffffffffff4p1023L, 0x1.fffffffffffffp1023},
      {"the overflow tie goes to infinity", 0x1.fffffffffffff8p1023L, kInf},
      {"negative overflow tie", -0x1.fffffffffffff8p1023L, -kInf},
      {"far out of range", 1e4000L, kInf},
      {"far out of range, negative", -1e4000L, -kInf},
      {"far below the smallest", 1e-4000L, 0.0},
      {"far below the smallest, negative", -1e-4000L, -0.0},
      {"half the smallest subnormal ties to zero", 0x1p-1075L, 0.0},
      {"three halves of the smallest round up", 0x3p-1075L, 0x1p-1073},
      {"subnormal", 0x1.8p-1070L, 0x1.8p-1070},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(same_bits(to_double(row.x), row.expected));
  }
}

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. Saturation and the 0
// for NaN are the same as in trunc_to_int64.
TEST(numeric, round_half_away_to_int64) {
  // The row for half minus 2^-65 fixes the result of a rounded sum, not of exact arithmetic, so a
  // mathematically exact replacement would fail it. The float 0.0011 is widened before the
  // multiplication, so that the product is formed in the extended format.
  const TruncRow rows[] = {
      {"zero", 0.0L, 0},
      {"minus zero", -0.0L, 0},
      {"half", 0.5L, 1},
      {"minus half", -0.5L, -1},
      {"one and a half", 1.5L, 2},
      {"minus one and a half", -1.5L, -2},
      {"two and a half (away, not to even)", 2.5L, 3},
      {"minus two and a half", -2.5L, -3},
      {"just below a half", 0x1.fffffffffffffffcp-2L, 0},  // 0.5 - 2^-64; sum 1 - 2^-64 is exact
      // 0.5 - 2^-65: the sum 1 - 2^-65 needs 65 bits and rounds (to even) up
      // to 1, because the addition itself is rounded to 64 bits.
      {"half minus 2^-65: the rounded sum reaches one", 0x1.fffffffffffffffep-2L, 1},
      {"float 0.0011 times 10000 (10.99999...)", static_cast<ext>(0x1.205bcp-10f) * 10000, 11},
      {"minus 11.49", -11.49L, -11},
      {"infinity saturates", std::numeric_limits<ext>::infinity(), kMax64},
      {"minus infinity saturates", -std::numeric_limits<ext>::infinity(), kMin64},
      {"NaN gives 0", std::numeric_limits<ext>::quiet_NaN(), 0},
  };
  for (const TruncRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(round_half_away_to_int64(row.x), row.expected);
  }
}

// Pins down both constants to the last bit and shows to which side of the true quotient each one
// was rounded.
TEST(numeric, code_constants_lie_on_the_documented_side) {
  // RAcon just below 65536/24, DECon just above 65536/180: compare in the
  // extended format, where 65536/24 and 65536/180 are much closer.
  EXPECT_TRUE(same_bits(RAcon, 0x1.5555555555555p+11));
  EXPECT_TRUE(same_bits(DECon, 0x1.6c16c16c16c17p+8));
  // Widening first is needed here. The product is 65536 * (1 - 2^-54), which fits in 64 bits; in
  // double it would be a tie and round to 65536 itself, so the comparison would fail.
  EXPECT_LT(static_cast<ext>(RAcon) * 24, 65536.0L);
  // The excess is likewise too small for double: the product would round back to exactly 65536.
  EXPECT_GT(static_cast<ext>(DECon) * 180, 65536.0L);
}

}  // namespace
}  // namespace vestran
