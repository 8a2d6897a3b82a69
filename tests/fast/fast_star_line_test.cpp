// The fast layer of selected lines against the plain rules: every binary
// code and the text line, byte for byte, over every right-ascension and
// declination value of the catalogue's shape for chosen minutes, millions of
// random lines, and random damage to every column (the lines the fast layer
// must leave to the plain rules: blanks, exponents, other signs, short
// lines, negative zeros).
#include "fast/fast_star_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "rules/numeric.h"
#include "rules/record_encoding.h"
#include "rules/star_line.h"
#include "rules/text_line.h"
#include "support/star_test_support.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::Random;
using test::visible;

constexpr std::string_view kCodes = "nLMmRrDdPps";
// Codes named again, in another order, and characters outside the table:
// the plan writes each code's field where the format puts it.
constexpr std::string_view kShuffled = "sPpLnxLdDrRmMn?ss";
// The all-binary format, which the fused encoding takes its own way.
constexpr std::string_view kAllBinary = "nmsRD";

// The plans of the formats above, and of each code alone, made once.
const fast::RecordEncoder& encoder_of(std::string_view fmtmp) {
  static const std::vector<std::pair<std::string, fast::RecordEncoder>> plans = [] {
    std::vector<std::pair<std::string, fast::RecordEncoder>> v;
    for (const char c : kCodes) v.emplace_back(std::string(1, c), fast::RecordEncoder(std::string_view(&c, 1)));
    v.emplace_back(std::string(kCodes), fast::RecordEncoder(kCodes));
    v.emplace_back(std::string(kShuffled), fast::RecordEncoder(kShuffled));
    v.emplace_back(std::string(kAllBinary), fast::RecordEncoder(kAllBinary));
    return v;
  }();
  for (const auto& [codes, plan] : plans) {
    if (codes == fmtmp) return plan;
  }
  std::abort();
}

// What the fast layer did with one line.
struct Tally {
  long shaped = 0;    // lines read_fixed_line took
  long declined = 0;  // outputs it left to the plain rules
};

// Every output of the line by both ways; the fast one where it does not
// decline must be the plain one's bytes.
::testing::AssertionResult same_outputs(const std::string& line, Tally& tally) {
  StarRecord plain;
  decode_star(line, plain);
  fast::FixedLine fixed;
  char want[kMaxTextLine], got[kMaxTextLine];
  if (!fast::read_fixed_line(line, fixed)) {
    std::size_t m = 0;
    if (encoder_of(kCodes).encode_line(line, kAllFields, got, m) != fast::RecordEncoder::Encoded::unshaped) {
      return ::testing::AssertionFailure() << "encode_line took \"" << visible(line) << "\"";
    }
    return ::testing::AssertionSuccess();
  }
  ++tally.shaped;
  for (const char code : kCodes) {
    const std::string_view one(&code, 1);
    const std::size_t n = encode_fields(one, plain, want);
    // Read with every field, and with only those the code needs (as a run
    // of that format reads it).
    RunSettings settings;
    settings.iBIN = 1;
    settings.fmtmp = std::string(one);
    fast::FixedLine only;
    const bool lazy = fast::read_fixed_line(line, only, fields_needed(settings));
    if (!lazy) {
      return ::testing::AssertionFailure() << "code " << code << " refused \"" << visible(line) << "\"";
    }
    // The fused reading and encoding, as a binary-only run calls it: the
    // same verdict and the same bytes as the two calls.
    std::size_t fused = 0;
    char fused_got[kMaxTextLine];
    const auto verdict = encoder_of(one).encode_line(line, fields_needed(settings), fused_got, fused);
    std::size_t two = 0;
    const bool two_done = encoder_of(one).encode(only, got, two);
    if (verdict != (two_done ? fast::RecordEncoder::Encoded::done : fast::RecordEncoder::Encoded::declined) ||
        (two_done && (fused != two || std::memcmp(fused_got, got, two) != 0))) {
      return ::testing::AssertionFailure() << "encode_line of code " << code << " of \"" << visible(line)
                                           << "\" differs from read_fixed_line and encode";
    }
    for (const fast::FixedLine* f : {&fixed, &only}) {
      std::size_t m = 0;
      if (!encoder_of(one).encode(*f, got, m)) {
        ++tally.declined;
        continue;
      }
      if (m != n || std::memcmp(want, got, n) != 0) {
        return ::testing::AssertionFailure() << "code " << code << " of \"" << visible(line)
                                             << "\": " << test::hex_bytes({got, m}) << " instead of "
                                             << test::hex_bytes({want, n});
      }
    }
  }
  // All codes at once decline together or give the record.
  for (const std::string_view codes : {kCodes, kShuffled, kAllBinary}) {
    std::size_t all = 0;
    const bool done = encoder_of(codes).encode(fixed, got, all);
    std::size_t fused = 0;
    char fused_got[kMaxTextLine];
    RunSettings settings;
    settings.iBIN = 1;
    settings.fmtmp = std::string(codes);
    // With all fields, and with those the format needs (as a run reads it).
    const bool lazy_agrees = encoder_of(codes).encode_line(line, fields_needed(settings), fused_got, fused) ==
                                 (done ? fast::RecordEncoder::Encoded::done : fast::RecordEncoder::Encoded::declined) &&
                             (!done || (fused == all && std::memcmp(fused_got, got, all) == 0));
    if (!lazy_agrees) {
      return ::testing::AssertionFailure() << "encode_line of record " << codes << " with its fields of \""
                                           << visible(line) << "\" differs from read_fixed_line and encode";
    }
    if (encoder_of(codes).encode_line(line, kAllFields, fused_got, fused) !=
            (done ? fast::RecordEncoder::Encoded::done : fast::RecordEncoder::Encoded::declined) ||
        (done && (fused != all || std::memcmp(fused_got, got, all) != 0))) {
      return ::testing::AssertionFailure() << "encode_line of record " << codes << " of \"" << visible(line)
                                           << "\" differs from read_fixed_line and encode";
    }
    if (done) {
      const std::size_t n = encode_fields(codes, plain, want);
      if (all != n || std::memcmp(want, got, n) != 0) {
        return ::testing::AssertionFailure() << "record " << codes << " of \"" << visible(line)
                                             << "\": " << test::hex_bytes({got, all}) << " instead of "
                                             << test::hex_bytes({want, n});
      }
    }
  }
  const std::size_t n = format_text_line(plain, want);
  const std::size_t m = fast::text_line(fixed, got);
  if (m == 0) {
    ++tally.declined;
  } else if (std::string_view(got, m) != std::string_view(want, n)) {
    return ::testing::AssertionFailure() << "text line of \"" << visible(line) << "\": \""
                                         << visible({got, m}) << "\" instead of \""
                                         << visible({want, n}) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Digits of v in `width` columns, zero-filled.
std::string digits(unsigned v, int width) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*u", width, v);
  return b;
}

std::string ra_text(unsigned h, unsigned m, unsigned thousandths) {
  return digits(h, 2) + " " + digits(m, 2) + " " + digits(thousandths / 1000, 2) + "." +
         digits(thousandths % 1000, 3);
}
std::string dec_text(char sign, unsigned d, unsigned m, unsigned hundredths) {
  return std::string(1, sign) + digits(d, 2) + " " + digits(m, 2) + " " + digits(hundredths / 100, 2) +
         "." + digits(hundredths % 100, 2);
}

// Every value of the seconds for the hours (degrees) and minutes given, and
// the seconds at a stride for all of them: the printing ties of the right
// ascension, the exact hours of the "r" code, the zeros, the float rounding
// steps all lie among them.
TEST(fast_star_line, every_sexagesimal_value_matches_the_plain_rules) {
  const std::string base(test::kStarLine);
  Tally tally;
  const auto check_ra = [&](unsigned h, unsigned m, unsigned s) {
    const std::string line = test::with(base, test::column::ra, ra_text(h, m, s));
    ASSERT_TRUE(same_outputs(line, tally));
  };
  const auto check_dec = [&](char sign, unsigned d, unsigned m, unsigned s) {
    const std::string line = test::with(base, test::column::dec, dec_text(sign, d, m, s));
    ASSERT_TRUE(same_outputs(line, tally));
  };
  const auto k = static_cast<unsigned>(test::sample_divisor());
  for (const unsigned h : {0u, 1u, 3u, 12u, 18u, 23u}) {
    for (const unsigned m : {0u, 1u, 59u}) {
      for (unsigned s = 0; s < 60000; s += k) ASSERT_NO_FATAL_FAILURE(check_ra(h, m, s));
    }
  }
  for (unsigned h = 0; h < 24; ++h) {
    for (unsigned m = 0; m < 60; ++m) {
      for (unsigned s = h + m; s < 60000; s += 97 * k) ASSERT_NO_FATAL_FAILURE(check_ra(h, m, s));
    }
  }
  for (const char sign : {'-', '+', ' '}) {
    for (const unsigned d : {0u, 1u, 45u, 89u}) {
      for (const unsigned m : {0u, 30u, 59u}) {
        for (unsigned s = 0; s < 6000; s += k) ASSERT_NO_FATAL_FAILURE(check_dec(sign, d, m, s));
      }
    }
  }
  for (unsigned d = 0; d < 90; ++d) {
    for (unsigned m = 0; m < 60; ++m) {
      for (unsigned s = d + m; s < 6000; s += 29 * k) {
        ASSERT_NO_FATAL_FAILURE(check_dec(d % 2 == 0 ? '-' : '+', d, m, s));
      }
    }
  }
  // Nearly all take the fast way; what it declines is a few values only.
  EXPECT_GT(tally.shaped, 3'000'000 / static_cast<long>(k));
  EXPECT_LT(tally.declined, tally.shaped / 500);
}

// "L" holds the whole milli-units of the extended chain; the fast layer
// reaches them without it. Every right ascension and every declination of
// the shape, each in both signs.
TEST(fast_star_line, whole_units_of_every_value_match_the_extended_chain) {
  fast::FixedLine star;
  char got[8];
  const fast::RecordEncoder& encoder = encoder_of("L");
  const auto check = [&](std::int32_t want_ra, std::int32_t want_dec) {
    std::size_t n = 0;
    ASSERT_TRUE(encoder.encode(star, got, n));
    ASSERT_EQ(n, 8u);
    std::uint32_t ra, dec;
    std::memcpy(&ra, got, 4);
    std::memcpy(&dec, got + 4, 4);
    ASSERT_EQ(static_cast<std::int32_t>(ra), want_ra)
        << star.ra_h << " " << star.ra_m << " " << star.ra_s;
    ASSERT_EQ(static_cast<std::int32_t>(dec), want_dec)
        << (star.south ? "-" : "+") << star.dec_d << " " << star.dec_m << " " << star.dec_s;
  };
  // In full everywhere, the emulator included: it proves the machine's own
  // arithmetic for "L".
  for (std::uint32_t h = 0; h < 24; ++h) {
    for (std::uint32_t m = 0; m < 60; ++m) {
      for (std::uint32_t s = 0; s < 60000; ++s) {
        star.ra_h = h;
        star.ra_m = m;
        star.ra_s = s;
        // The declination alongside: every value once over the loops.
        const std::uint32_t k = (h * 60 + m) * 60000 + s;
        star.dec_d = k / 360000 % 90;
        star.dec_m = k / 6000 % 60;
        star.dec_s = k % 6000;
        star.south = (k / 32400000) % 2 == 1;
        const std::int32_t dec = sexagesimal_whole(star.dec_d, star.dec_m, star.dec_s / 100.0);
        ASSERT_NO_FATAL_FAILURE(check(sexagesimal_whole(h, m, s / 1000.0), star.south ? negated32(dec) : dec));
      }
    }
  }
}

// "P" and "p" of every motion of the shape, in each sign: the floats and
// codes of the fast layer are those of the plain rules' decoding.
TEST(fast_star_line, every_motion_matches_the_plain_rules) {
  const std::string base(test::kStarLine);
  const auto check = [&](std::string_view codes, const std::string& line) {
    StarRecord plain;
    decode_star(line, plain);
    char want[16], got[16];
    const std::size_t n = encode_fields(codes, plain, want);
    std::size_t m = 0;
    RunSettings settings;
    settings.iBIN = 1;
    settings.fmtmp = std::string(codes);
    const auto verdict = encoder_of(codes).encode_line(line, fields_needed(settings), got, m);
    ASSERT_EQ(verdict, fast::RecordEncoder::Encoded::done) << visible(line);
    ASSERT_EQ(test::hex_bytes({got, m}), test::hex_bytes({want, n})) << codes << " of " << visible(line);
  };
  const auto step = static_cast<unsigned>(test::sample_divisor());
  for (const char sign : {'+', '-', ' '}) {
    for (unsigned r = static_cast<unsigned>(sign) % step; r < 100000; r += step) {
      const std::string ra = std::string(1, sign) + digits(r / 10000, 1) + "." + digits(r % 10000, 4);
      const unsigned d = (r * 7) % 10000;  // every declination motion, ten times over
      const std::string dec = std::string(1, "+- "[r % 3]) + digits(d / 1000, 1) + "." + digits(d % 1000, 3);
      const std::string line = test::with(test::with(base, test::column::pm_ra, ra), test::column::pm_dec, dec);
      ASSERT_NO_FATAL_FAILURE(check("P", line));
      ASSERT_NO_FATAL_FAILURE(check("p", line));
    }
  }
}

// A random line of the catalogue's shape.
std::string random_line(Random& r) {
  std::string s(test::kStarLine);
  const auto put = [&](std::size_t at, const std::string& text) { s = test::with(s, at, text); };
  // Numbers of every width, right-aligned.
  const unsigned number = static_cast<unsigned>(r.below(10'000'000) >> r.below(24));
  char b[16];
  std::snprintf(b, sizeof b, "%7u", number);
  put(test::column::number, b);
  // Magnitudes " d.d", "dd.d", "-d.d", "0d.d".
  const unsigned tenths = static_cast<unsigned>(r.below(1000));
  switch (r.below(4)) {
    case 0: put(test::column::magnitude, " " + digits(tenths % 100 / 10, 1) + "." + digits(tenths % 10, 1)); break;
    case 1: put(test::column::magnitude, "-" + digits(tenths % 100 / 10, 1) + "." + digits(tenths % 10, 1)); break;
    default: put(test::column::magnitude, digits(tenths / 10, 2) + "." + digits(tenths % 10, 1)); break;
  }
  s[24] = r.pick("OBAFGKMC ?-");
  s[25] = r.pick("0123456789 p");
  put(test::column::ra, ra_text(static_cast<unsigned>(r.below(24)), static_cast<unsigned>(r.below(60)),
                                static_cast<unsigned>(r.below(60000))));
  put(test::column::dec, dec_text(r.pick("+- x"), static_cast<unsigned>(r.below(90)),
                                  static_cast<unsigned>(r.below(60)), static_cast<unsigned>(r.below(6000))));
  put(test::column::pm_ra, std::string(1, r.pick("+- ")) + digits(static_cast<unsigned>(r.below(10)), 1) + "." +
                               digits(static_cast<unsigned>(r.below(10000) >> r.below(14)), 4));
  put(test::column::pm_dec, std::string(1, r.pick("+- ")) + digits(static_cast<unsigned>(r.below(10)), 1) +
                                "." + digits(static_cast<unsigned>(r.below(1000) >> r.below(10)), 3));
  if (r.one_in(3)) s += r.one_in(2) ? "\r" : " 12  3 18 11 20 43 1955.04 1956.01 D   -0.19 Z334 32\r";
  return s;
}

TEST(fast_star_line, random_lines_match_the_plain_rules) {
  Random r(16);
  Tally tally;
  const long lines = 1'000'000 / test::sample_divisor();
  for (long i = 0; i < lines; ++i) {
    const std::string line = random_line(r);
    ASSERT_TRUE(same_outputs(line, tally));
  }
  EXPECT_EQ(tally.shaped, lines);
}

// One column of a line changed to a byte that the plain conversion reads in
// its own way, or the line cut short: whatever the fast layer still takes
// must come out as the plain rules have it.
TEST(fast_star_line, damaged_columns_go_to_the_plain_rules) {
  Random r(1609);
  Tally tally;
  long rejected = 0;
  constexpr std::string_view kBytes = " +-.eE0123456789\t\rxN";
  const long lines = 1'000'000 / test::sample_divisor();
  for (long i = 0; i < lines; ++i) {
    std::string line = random_line(r);
    const int damage = 1 + static_cast<int>(r.below(3));
    for (int k = 0; k < damage; ++k) line[r.below(69)] = r.pick(kBytes);
    if (r.one_in(10)) line.resize(33 + r.below(37));
    const long before = tally.shaped;
    ASSERT_TRUE(same_outputs(line, tally));
    rejected += tally.shaped == before;
  }
  EXPECT_GT(rejected, lines / 10);  // the damage reaches the fast layer's checks
}

// The hidden corners, one by one: each is either left to the plain rules or
// gives their bytes.
TEST(fast_star_line, hidden_corners) {
  const std::string base(test::kStarLine);
  struct Case {
    std::size_t at;
    const char* text;
    bool shaped;  // whether the fast layer takes the line at all
  };
  const Case cases[] = {
      {test::column::dec, "-00 00 00.00", true},  // a negative zero declination
      {test::column::pm_ra, "-0.0000", true},     // negative zero motions
      {test::column::pm_dec, "-0.000", true},
      {test::column::magnitude, "-0.0", true},     // a negative zero magnitude
      {test::column::magnitude, "05.5", true},     // a leading zero
      {test::column::ra, "00 00 00.009", true},    // Lra 8, not 9
      {test::column::ra, "12 34 32.001", true},    // Lra 45272000
      {test::column::ra, "18 00 00.000", true},    // "r" 49151
      {test::column::ra, "23 59 59.999", true},    // prints as 24.000000
      {test::column::dec, "+89 59 59.99", true},
      {test::column::magnitude, "1e1 ", false},     // an exponent
      {test::column::pm_ra, "-1.2e-3", false},
      {test::column::magnitude, "    ", false},     // blanks
      {test::column::pm_dec, "      ", false},
      {test::column::ra, "24 00 00.000", false},    // outside the catalogue's ranges
      {test::column::ra, "00 60 00.000", false},
      {test::column::dec, "+90 00 00.00", false},
      {test::column::ra, " 1 00 00.000", false},    // a blank in a two-digit field
      {test::column::number, "-     1", false},     // a signed number
      {test::column::number, "       ", false},     // no number
      {test::column::magnitude, "+9.2", false},     // a plus sign
      {test::column::pm_ra, "x0.0012", false},      // another sign
  };
  for (const Case& c : cases) {
    const std::string line = test::with(base, c.at, c.text);
    SCOPED_TRACE(visible(line));
    fast::FixedLine fixed;
    EXPECT_EQ(fast::read_fixed_line(line, fixed), c.shaped);
    Tally tally;
    EXPECT_TRUE(same_outputs(line, tally));
  }
  // Short lines never take the fast way.
  for (std::size_t length = 0; length < 69; ++length) {
    fast::FixedLine fixed;
    EXPECT_FALSE(fast::read_fixed_line(base.substr(0, length), fixed)) << length;
  }
}

}  // namespace
}  // namespace vestran
