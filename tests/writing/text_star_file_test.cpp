// The text star file: fixed-point printing identical to the C library's
// printf in the C locale, the formatted line, and the copied line.
#include "writing/text_star_file.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "fast/fast_text_line.h"
#include "support/star_test_support.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::visible;

// Holds the text output byte for byte against the C library's printf. Single numbers and whole
// star lines are each made by the plain formatter and by the one in fast::, then compared with a
// string from test::c_printf; tables of literal texts fix the special cases, and seeded random
// values search the rest. The formatters write into a caller's array and return a length, so small
// wrappers turn their results into strings. Copied lines and the choice of the text file's name
// have no printf counterpart and are checked against literals alone.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The conversion text is used only to label failures. Precision, plus and width are what the
// formatters and printf are given, so the text has to be kept in step with them by hand.
struct FixedFormat {
  const char* conversion;  // the printf conversion it stands for
  int precision;
  bool plus;
  int width;
};

// The conversions of the formatted line.
constexpr FixedFormat kLineFormats[] = {
    {"%4.1lf", 1, false, 4},  // magnitude
    {"%10.6f", 6, false, 10},  // right ascension
    {"%+10.7f", 7, true, 10},  // declination
    {"%+7.4f", 4, true, 7},    // motion in right ascension
    {"%+6.3f", 3, true, 6},    // motion in declination
};

// The plain formatter, and the fast one of the text line.
std::string fixed(double v, int precision, bool plus, int width) {
  // The array is not cleared and no terminator is relied on: the string is built from the returned
  // length.
  char out[kMaxFixedLength];
  const std::size_t n = format_fixed(out, v, precision, plus, width);
  return std::string(out, n);
}
// Takes the same arguments and the same buffer size as the plain one, so both can be compared on
// every value.
std::string fast_fixed(double v, int precision, bool plus, int width) {
  char out[kMaxFixedLength];
  const std::size_t n = fast::format_fixed(out, v, precision, plus, width);
  return std::string(out, n);
}

// Each * takes an int from the arguments, the width first and then the precision, both before the
// value.
std::string printf_fixed(double v, int precision, bool plus, int width) {
  return test::c_printf(plus ? "%+*.*f" : "%*.*f", width, precision, v);
}

// Compares one value; returns false (after reporting) on a difference.
bool check_fixed(double v, int precision, bool plus, int width) {
  const std::string actual = fixed(v, precision, plus, width);
  const std::string fast = fast_fixed(v, precision, plus, width);
  const std::string expected = printf_fixed(v, precision, plus, width);
  // Compared by hand and not with EXPECT_EQ, so that callers get a result they can count and stop
  // after a number of failures.
  if (actual == expected && fast == expected) return true;
  ADD_FAILURE() << test::hex_and_dec(v) << " precision " << precision << (plus ? " plus" : "")
                << " width " << width << "\nformat_fixed       \"" << actual
                << "\"\nfast::format_fixed \"" << fast << "\"\nprintf             \"" << expected << "\"";
  return false;
}

TEST(text_star_file, format_fixed_special_values) {
  // The expected text is the full field, with its leading blanks.
  struct Row {
    const char* name;
    double v;
    int precision;
    bool plus;
    int width;
    const char* expected;
  };
  // The ties are exact in binary: 0.125 lies midway between 0.12 and 0.13 and goes to the even 2,
  // while 0.375 goes up to the even 8. With 4 decimals 9.99996 carries into a second integer
  // digit, and its 8 characters overflow the width of 7, which pads but never cuts.
  const Row rows[] = {
      {"plus zero", 0.0, 7, true, 10, "+0.0000000"},
      {"minus zero keeps its sign", -0.0, 7, true, 10, "-0.0000000"},
      {"minus zero without plus", -0.0, 1, false, 4, "-0.0"},
      {"tiny negative rounds to minus zero", -1e-20, 3, true, 6, "-0.000"},
      {"tie 0.125 at 2 decimals goes to even", 0.125, 2, false, 0, "0.12"},
      {"tie 0.375 at 2 decimals goes to even", 0.375, 2, false, 0, "0.38"},
      {"tie 0.25 at 1 decimal", 0.25, 1, false, 4, " 0.2"},
      {"tie 0.0625 at 3 decimals", 0.0625, 3, true, 6, "+0.062"},
      {"not a tie: 0.15 lies above", 0.15, 1, false, 4, " 0.1"},  // 0.1499999999999999944...
      {"carry into the integer part", 9.99996, 4, true, 7, "+10.0000"},
      {"wider than the field", 123456.5, 1, false, 4, "123456.5"},
      {"infinity", kInf, 6, false, 10, "       inf"},
      {"minus infinity with plus", -kInf, 7, true, 10, "      -inf"},
      {"infinity with plus", kInf, 3, true, 6, "  +inf"},
      {"largest double", DBL_MAX, 1, false, 4,
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
       "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
       "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
       "738177180919299881250404026184124858368.0"},
      {"smallest subnormal", 0x0.0000000000001p-1022, 6, false, 10, "  0.000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fixed(row.v, row.precision, row.plus, row.width), row.expected);
    // Confirms the literal itself, so that a wrong table entry is not taken for a wrong formatter.
    EXPECT_EQ(printf_fixed(row.v, row.precision, row.plus, row.width), row.expected)
        << "the expectation itself disagrees with printf";
  }
  // NaN prints as the C library prints it, whatever that is.
  for (const FixedFormat& f : kLineFormats) {
    check_fixed(std::numeric_limits<double>::quiet_NaN(), f.precision, f.plus, f.width);
    check_fixed(-std::numeric_limits<double>::quiet_NaN(), f.precision, f.plus, f.width);
  }
}

// Doubles with the decimal rounding of `precision` decimals at stake: near
// k / 10^p and (k + 1/2) / 10^p, and the exact binary ties j / 2^(p+1).
std::vector<double> boundary_values(test::Random& rnd, int precision) {
  std::vector<double> values;
  const double scale = std::pow(10.0, precision);
  for (int i = 0; i < 20'000; ++i) {
    const auto k = static_cast<double>(rnd.below(1'000'000'000));
    // With precision 1 and k = 92, the half gives 92.5 / 10 = 9.25, midway between 9.2 and 9.3.
    // The further division by 1000 gives smaller values.
    const double base = (k + (rnd.one_in(2) ? 0.5 : 0.0)) / scale / (rnd.one_in(2) ? 1.0 : 1000.0);
    double v = base;
    const std::size_t steps = rnd.below(4);
    // A few steps to neighbouring doubles put the value just beside the boundary, where a rounding
    // slip would show.
    for (std::size_t s = 0; s < steps; ++s) v = std::nextafter(v, rnd.one_in(2) ? kInf : -kInf);
    values.push_back(rnd.one_in(2) ? -v : v);
  }
  for (int i = 0; i < 5'000; ++i) {
    // j is odd, so j / 2^(p+1) has exactly p + 1 decimals and the last one is 5: for p = 1, j = 3
    // gives 0.75. Each such value is a true tie, and ldexp makes it without rounding.
    const auto j = static_cast<double>(2 * rnd.below(1u << 30) + 1);
    values.push_back(std::ldexp(j, -(precision + 1)) * (rnd.one_in(2) ? 1 : -1));
  }
  return values;
}

TEST(text_star_file, format_fixed_matches_printf_on_random_doubles) {
  // A fixed seed makes a failure come back on the next run.
  test::Random rnd(2024);
  for (const FixedFormat& f : kLineFormats) {
    SCOPED_TRACE(f.conversion);
    // Shared by the three loops below and reset for each format, so one broken format does not
    // flood the report or hide the others.
    int failures = 0;
    // Every bit pattern: all exponents, subnormals, infinities, NaNs.
    for (int i = 0; i < 30'000 && failures < 10; ++i) {
      if (!check_fixed(std::bit_cast<double>(rnd.next()), f.precision, f.plus, f.width)) ++failures;
    }
    // Magnitudes around the range of exact 128-bit scaling and beyond.
    for (int e = -80; e <= 140 && failures < 10; ++e) {
      for (int i = 0; i < 50; ++i) {
        // A random factor from 1 up to 2 times 2^e, so each power of two in the range gets its own
        // samples.
        const double v = std::ldexp(1.0 + static_cast<double>(rnd.below(1u << 30)) / 0x1p30, e);
        if (!check_fixed(rnd.one_in(2) ? v : -v, f.precision, f.plus, f.width)) ++failures;
      }
    }
    for (const double v : boundary_values(rnd, f.precision)) {
      if (failures >= 10) break;
      if (!check_fixed(v, f.precision, f.plus, f.width)) ++failures;
    }
  }
}

TEST(text_star_file, format_fixed_matches_printf_for_other_precisions_and_widths) {
  test::Random rnd(77);
  int failures = 0;
  for (int i = 0; i < 100'000 && failures < 10; ++i) {
    const int precision = static_cast<int>(rnd.below(13));  // past the exact fast range too
    const int width = static_cast<int>(rnd.below(25));
    const bool plus = rnd.one_in(2);
    double v = std::bit_cast<double>(rnd.next());
    // Random bit patterns are mostly huge or tiny numbers. Half of them give way to a small
    // integer over a power of two, a short binary fraction for which exact ties are common.
    if (rnd.one_in(2)) v = std::ldexp(static_cast<double>(rnd.below(1u << 20)), -static_cast<int>(rnd.below(40)));
    if (!check_fixed(v, precision, plus, width)) ++failures;
  }
}

std::string text_line(const StarRecord& star) {
  char out[kMaxTextLine];
  const std::size_t n = format_text_line(star, out);
  return std::string(out, n);
}
// The length comes from the formatter and includes the CR LF, as in the plain wrapper.
std::string fast_text_line(const StarRecord& star) {
  char out[kMaxTextLine];
  const std::size_t n = fast::format_text_line(star, out);
  return std::string(out, n);
}

// The reference for a whole line, with the conversions of kLineFormats in the same order. The
// casts give %ld and %f the argument types they need on every platform.
std::string printf_line(const StarRecord& s) {
  return test::c_printf("%6ld %4.1lf %2s ", static_cast<long>(s.Lppm), s.br, s.chname) +
         test::c_printf("%10.6f %+10.7f %+7.4f %+6.3f\r\n", s.dra, s.dec, static_cast<double>(s.rpm),
                        static_cast<double>(s.dpm));
}

// Takes the star through the decoder, so the tests on catalogue text cover reading and printing
// together.
StarRecord from_line(std::string_view line) {
  StarRecord star;
  decode_star(line, star);
  return star;
}

TEST(text_star_file, example_line_is_53_bytes) {
  const std::string line = text_line(from_line(test::example_line()));
  EXPECT_EQ(line, "100001  9.2 K0  12.582441 -0.5000000 -0.0012 +0.012\r\n");
  // The fields add up to 6 + 4 + 2 + 10 + 10 + 7 + 6 = 45, with 6 blanks between them and CR LF.
  EXPECT_EQ(line.size(), 53u);
}

TEST(text_star_file, signs_of_zero_in_the_line) {
  using test::column::dec;
  using test::column::pm_ra;
  using test::with;
  struct Row {
    const char* name;
    std::string line;
    const char* expected;
  };
  const std::string base = test::example_line();
  // A minus written before zero has to survive decoding as a negative zero, while a blank sign or
  // a blank field prints as plus. The motion texts are 14 characters and cover both motions with
  // the blank between them.
  const Row rows[] = {
      {"declination +0", with(base, dec, "+00 00 00.00"),
       "100001  9.2 K0  12.582441 +0.0000000 -0.0012 +0.012\r\n"},
      {"declination blank sign, zero", with(base, dec, " 00 00 00.00"),
       "100001  9.2 K0  12.582441 +0.0000000 -0.0012 +0.012\r\n"},
      {"declination -0 prints a minus", with(base, dec, "-00 00 00.00"),
       "100001  9.2 K0  12.582441 -0.0000000 -0.0012 +0.012\r\n"},
      {"blank motions print a plus", with(base, pm_ra, "              "),
       "100001  9.2 K0  12.582441 -0.5000000 +0.0000 +0.000\r\n"},
      {"motions written with a minus", with(base, pm_ra, "-0.0000 -0.000"),
       "100001  9.2 K0  12.582441 -0.5000000 -0.0000 -0.000\r\n"},
      {"blank magnitude and spectral type",
       with(base, test::column::magnitude, "       "),
       "100001  0.0     12.582441 -0.5000000 -0.0012 +0.012\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const StarRecord star = from_line(row.line);
    EXPECT_EQ(text_line(star), row.expected);
    EXPECT_EQ(printf_line(star), row.expected);
  }
}

// A double drawn so that each field sees typical values, zeros of both
// signs, large and tiny magnitudes and non-finite values.
double random_value(test::Random& rnd, double typical) {
  // Four of the eight draws are special: any bit pattern, a signed zero, an infinity, or a wide
  // range of magnitudes. The others stay below the typical size, about a third of them negative.
  switch (rnd.below(8)) {
    case 0: return std::bit_cast<double>(rnd.next());
    case 1: return rnd.one_in(2) ? 0.0 : -0.0;
    case 2: return rnd.one_in(2) ? kInf : -kInf;
    case 3: return std::ldexp(static_cast<double>(rnd.below(1u << 30)), static_cast<int>(rnd.below(200)) - 120);
    default: {
      const double v = typical * static_cast<double>(rnd.below(1'000'000'000)) / 1e9;
      return rnd.one_in(3) ? -v : v;
    }
  }
}

TEST(text_star_file, format_text_line_matches_printf) {
  test::Random rnd(31337);
  int failures = 0;
  for (int i = 0; i < 200'000 && failures < 10; ++i) {
    StarRecord s;
    s.Lppm = static_cast<std::int32_t>(static_cast<std::uint32_t>(rnd.next()));
    // The remainder keeps the sign and leaves up to seven digits, so numbers wider than the six
    // columns still occur.
    if (rnd.one_in(2)) s.Lppm %= 10'000'000;
    s.br = random_value(rnd, 20.0);
    // Zero bytes are left out because %2s would stop at one. The second character is at times a
    // byte of 0x80 or above.
    s.chname[0] = static_cast<char>(0x20 + rnd.below(0x5F));
    s.chname[1] = static_cast<char>(rnd.one_in(8) ? 0x80 + rnd.below(0x80) : 0x20 + rnd.below(0x5F));
    s.dra = random_value(rnd, 24.0);
    s.dec = random_value(rnd, 90.0);
    // Converting a double beyond the range of float is undefined, so the value is clamped first.
    // That also turns infinities into 1e30, which is why the lines below put some back.
    s.rpm = static_cast<float>(std::clamp(random_value(rnd, 0.1), -1e30, 1e30));
    s.dpm = static_cast<float>(std::clamp(random_value(rnd, 1.0), -1e30, 1e30));
    if (rnd.one_in(50)) s.rpm = std::numeric_limits<float>::infinity();
    if (rnd.one_in(50)) s.dpm = -std::numeric_limits<float>::infinity();
    const std::string actual = text_line(s);
    const std::string fast = fast_text_line(s);
    const std::string expected = printf_line(s);
    if (actual != expected || fast != expected) {
      ++failures;
      ADD_FAILURE() << "format_text_line \"" << visible(actual) << "\"\nfast             \""
                    << visible(fast) << "\"\nprintf           \""
                    << visible(expected) << "\"\nbr " << test::hex_and_dec(s.br) << " dra "
                    << test::hex_and_dec(s.dra) << " dec " << test::hex_and_dec(s.dec);
    }
  }
}

TEST(text_star_file, format_copy_line) {
  struct Row {
    const char* name;
    std::string line;
    std::string expected;  // without the line feed
  };
  const std::string star(test::kStarLine);
  // 69 and 62 characters make 131, so the copy has to cut the line.
  const std::string long_line = star + std::string(62, '#');
  // A carriage return is dropped only as the last character of the line, and its place is then
  // filled with a blank. With an X behind it, the same character at the same place is copied.
  const Row rows[] = {
      {"star line of 69 characters", star, star},
      {"long line: first 69 characters", long_line, star},
      {"CR LF line: the carriage return is not copied", star + "\r", star},
      {"68 characters and CR: blank in place of the CR", star.substr(0, 68) + "\r",
       star.substr(0, 68) + " "},
      {"short line padded with blanks", star.substr(0, 40), star.substr(0, 40) + std::string(29, ' ')},
      {"short CR LF line", star.substr(0, 40) + "\r", star.substr(0, 40) + std::string(29, ' ')},
      {"empty line", "", std::string(69, ' ')},
      {"carriage return inside is copied", "ab\rcd", "ab\rcd" + std::string(64, ' ')},
      {"a CR at column 68 of a longer line is copied", star.substr(0, 68) + "\rX",
       star.substr(0, 68) + "\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char out[kCopyWidth + 1];
    // The length is the same for every input, 69 characters and the line feed, because short lines
    // are padded and long ones cut.
    ASSERT_EQ(format_copy_line(row.line, out), kCopyWidth + 1);
    EXPECT_EQ(visible(std::string_view(out, kCopyWidth + 1)), visible(row.expected + "\n"));
  }
}

TEST(text_star_file, text_file_name) {
  RunSettings s;
  s.bfile = "stars.out";
  s.iBIN = 1;
  EXPECT_EQ(text_file_name(s), "ppmdata.txt");
  // The binary output has taken bfile here, so the text goes to a fixed name. With the binary
  // output off, bfile names the text file.
  s.iBIN = 0;
  EXPECT_EQ(text_file_name(s), "stars.out");
  EXPECT_EQ(text_file_name(RunSettings{}), "ppmdat.bin");
}

}  // namespace
}  // namespace vestran
