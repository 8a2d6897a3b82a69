// The decoder's and the encoder's formulas with soft_extended against the
// x87, bit for bit: the sexagesimal sums (decimal and milli-unit whole), the
// 16-bit position codes, the magnitude and motion codes; each also through
// the program's own evaluation and the fast layer's shortcuts of the
// software type. VESTRAN_SOFT_DIFF_COUNT operand sets per formula (CI: 10
// million), 200,000 by default. Skipped without an x87, except the shortcut
// of the milli-unit sum, held against the software type everywhere.
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "fast/soft_shortcuts.h"
#include "rules/numeric.h"
#include "rules/soft_extended.h"
#include "support/test_util.h"
#include "support/x87_reference.h"

namespace vestran {
namespace {

using namespace x87_reference;

template <class T, class Trunc>
std::int32_t whole_formula(double h, double m, double s, Trunc trunc) {
  const T eh = h, em = m, es = s;
  return low32(trunc((es * 1000 + em * 60000) + eh * 3600000));
}
const auto kSoftTrunc = [](soft x) { return x.trunc_to_int64(); };

#if VESTRAN_TEST_HAS_X87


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

const auto kSoftToDouble = [](soft x) { return x.to_double(); };

TEST(soft_formulas_vs_x87, sexagesimal_sums) {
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

TEST(soft_formulas_vs_x87, binary_codes) {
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

// The shortcut of the whole formula against the x87 chain: every right
// ascension (seconds S/1000) and every declination (S/100) of the
// catalogue's fixed shape, then the rest of its domain (whole numbers of
// thousandths below 2^30, hours and minutes up to 99): sums next to powers
// of two, and random ones.
TEST(soft_formulas_vs_x87, milli_units_of_every_catalogue_value) {
  Mismatches bad("milli_units");
  const auto x87_whole = [](std::uint32_t h, std::uint32_t m, double s) {
    return whole_formula<long double>(h, m, s, x87_trunc);
  };
  const auto compare = [&](std::uint32_t h, std::uint32_t m, double s) {
    const std::int32_t got = fast::soft::milli_units(h, m, s);
    const std::int32_t want = x87_whole(h, m, s);
    if (got != want) {
      bad.add(std::to_string(h) + " " + std::to_string(m) + " " + test::hex_and_dec(s) + ": " +
              std::to_string(got) + " x87 " + std::to_string(want));
    }
  };
  for (std::uint32_t h = 0; h < 24 && bad.more(); ++h) {
    for (std::uint32_t m = 0; m < 60; ++m) {
      for (std::uint32_t s = 0; s < 60000; ++s) compare(h, m, static_cast<double>(s) / 1000);
    }
  }
  for (std::uint32_t d = 0; d < 90 && bad.more(); ++d) {
    for (std::uint32_t m = 0; m < 60; ++m) {
      for (std::uint32_t s = 0; s < 6000; ++s) compare(d, m, static_cast<double>(s) / 100);
    }
  }
  // Sums next to powers of two, where the binade and with it the last bit
  // of a sum changes: W + m*60000 or W + m*60000 + h*3600000 within a few
  // units of 2^k, for every h and m of the domain.
  const auto thousandths = [&](std::uint32_t h, std::uint32_t m, std::int64_t w) {
    if (w >= 0 && w < (std::int64_t{1} << 30)) compare(h, m, static_cast<double>(w) / 1000);
  };
  for (int k = 0; k < 31 && bad.more(); ++k) {
    const auto power = std::int64_t{1} << k;
    for (std::uint32_t h = 0; h < 100; ++h) {
      for (std::uint32_t m = 0; m < 100; ++m) {
        for (std::int64_t j = -3; j <= 3; ++j) {
          thousandths(h, m, power + j - std::int64_t{m} * 60000);
          thousandths(h, m, power + j - std::int64_t{m} * 60000 - std::int64_t{h} * 3600000);
        }
      }
    }
  }
  // Whole numbers of thousandths of every size of the domain.
  Random r(20);
  const std::size_t n = random_count();
  for (std::size_t i = 0; i < n && bad.more(); ++i) {
    const auto w = static_cast<std::int64_t>(r.below(std::size_t{1} << 30) >> r.below(30));
    thousandths(static_cast<std::uint32_t>(r.below(100)), static_cast<std::uint32_t>(r.below(100)), w);
  }
}

#else

TEST(soft_formulas_vs_x87, needs_an_x87) { GTEST_SKIP() << "no x87 long double on this machine"; }

#endif

// The same shortcut against the software type's chain, on every machine
// (the software type equals the x87 by the tests above): every hour and
// minute value with the seconds at a stride, and every seconds value of a
// few hours and minutes.
TEST(soft_formulas_vs_x87, milli_units_match_the_software_chain) {
  const auto chain = [](std::uint32_t h, std::uint32_t m, double s) {
    return whole_formula<soft>(h, m, s, kSoftTrunc);
  };
  const auto check = [&](std::uint32_t h, std::uint32_t m, double s) {
    ASSERT_EQ(fast::soft::milli_units(h, m, s), chain(h, m, s)) << h << " " << m << " " << test::hex_and_dec(s);
  };
  for (std::uint32_t h = 0; h < 90; ++h) {
    for (std::uint32_t m = 0; m < 60; ++m) {
      for (std::uint32_t s = (h + m) % 7; s < 60000; s += 211) {
        ASSERT_NO_FATAL_FAILURE(check(h, m, static_cast<double>(s) / 1000));
        if (s < 6000) {
          ASSERT_NO_FATAL_FAILURE(check(h, m, static_cast<double>(s) / 100));
        }
      }
    }
  }
  for (const std::uint32_t h : {0u, 1u, 23u, 89u}) {
    for (const std::uint32_t m : {0u, 17u, 59u}) {
      for (std::uint32_t s = 0; s < 60000; ++s) {
        ASSERT_NO_FATAL_FAILURE(check(h, m, static_cast<double>(s) / 1000));
        if (s < 6000) {
          ASSERT_NO_FATAL_FAILURE(check(h, m, static_cast<double>(s) / 100));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vestran
