// The star line and the line classifier: decoding the fixed columns bit for
// bit, the shape test and the magnitude window, plain and fast.
#include "rules/star_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "fast/fast_line_classifier.h"
#include "rules/format_string.h"
#include "support/star_test_support.h"
#include "support/test_util.h"
#include "writing/binary_star_file.h"
#include "writing/text_star_file.h"

namespace vestran {
namespace {

using test::same_bits;
using test::visible;

using test::with;
// Most rows start from this line and write their own text over one column range of it, so a test
// varies a single field while the others keep known values. Its magnitude is 8.9, which the
// default window leaves outside, so a test that needs the line selected has to widen the window or
// replace the magnitude.
constexpr std::string_view kStar = test::kStarLine;
constexpr std::size_t kNumberAt = test::column::number, kMagnitudeAt = test::column::magnitude,
                      kSpectralAt = test::column::spectral, kRaAt = test::column::ra,
                      kDecAt = test::column::dec, kPmRaAt = test::column::pm_ra,
                      kPmDecAt = test::column::pm_dec;

// Calls decode_star without a field mask, which decodes every field. The result serves as the
// reference for partly decoded stars further down.
StarRecord decoded(std::string_view line) {
  StarRecord star;
  decode_star(line, star);
  return star;
}

// Every field of two stars, bit for bit.
void expect_same_star(const StarRecord& a, const StarRecord& b) {
  // The floating-point fields are compared by their bits because == takes -0.0 for 0.0, and the
  // sign of a zero is part of the decoded result. The spectral type is compared over 3 characters,
  // the two from the line and the zero after them.
  EXPECT_EQ(a.Lppm, b.Lppm);
  EXPECT_TRUE(same_bits(a.br, b.br));
  EXPECT_EQ(std::string_view(a.chname, 3), std::string_view(b.chname, 3));
  EXPECT_TRUE(same_bits(a.dra, b.dra));
  EXPECT_EQ(a.Lra, b.Lra);
  EXPECT_TRUE(same_bits(a.dec, b.dec));
  EXPECT_EQ(a.Ldec, b.Ldec);
  EXPECT_TRUE(same_bits(a.rpm, b.rpm));
  EXPECT_TRUE(same_bits(a.dpm, b.dpm));
}

// One row serves both coordinates. The whole value counts thousandths of a second, of time or of
// arc: 12 34 56.789 is 45296.789 s, so 45296789, and 05 00 00.00 is 18000 seconds of arc, so
// 18000000. The decimal value is in hours for right ascension and in degrees for declination.
struct SexagesimalRow {
  const char* name;
  const char* text;  // "hh mm ss.sss" or "sdd mm ss.ss", 12 characters
  std::int32_t whole;
  double decimal;
};

// The whole value is truncated, not rounded, so the precision of the steps before it decides the
// last digit. A product just under 9 gives 8, while the same product rounded up to 9 in double
// gives 9. The rows that end one unit low pin this down and must not be corrected to the round
// number.
TEST(star_line, right_ascension_in_extended_precision) {
  const SexagesimalRow rows[] = {
      {"12 34 56.789", "12 34 56.789", 45296789, 0x1.92a35c1fa3aacp+3},  // 12.5824413888...
      // double evaluation gives Lra 9
      {"00 00 00.009 truncates one unit low", "00 00 00.009", 8, 0x1.4f8b588e368fp-19},
      // double evaluation gives Lra 1801001
      {"00 30 01.001 truncates one unit low", "00 30 01.001", 1801000, 0x1.002471ff09009p-1},
      // double evaluation gives Lra 45272001
      {"12 34 32.001 truncates one unit low", "12 34 32.001", 45272000, 0x1.926af4112609cp+3},
      // double evaluation gives dra 23.999999722222224 (0x1.7fffffb56f41bp+4)
      {"23 59 59.999 rounds once", "23 59 59.999", 86399999, 0x1.7fffffb56f41ap+4},
      {"18 00 00.000", "18 00 00.000", 64800000, 18.0},
      {"00 00 00.000 is plus zero", "00 00 00.000", 0, 0.0},
      {"blank fields are zero", "            ", 0, 0.0},
  };
  // Bits, not nearness, are compared here: the 23 59 59.999 row differs from the double evaluation
  // only in the last hexadecimal digit of its hours.
  for (const SexagesimalRow& row : rows) {
    SCOPED_TRACE(row.name);
    const StarRecord star = decoded(with(kStar, kRaAt, row.text));
    EXPECT_EQ(star.Lra, row.whole);
    EXPECT_TRUE(same_bits(star.dra, row.decimal));
  }
}

TEST(star_line, declination_sign_in_its_own_column) {
  const SexagesimalRow rows[] = {
      // double evaluation gives Ldec 290
      {"+00 00 00.29 truncates one unit low", "+00 00 00.29", 289, 0x1.51dfde80fa7e4p-14},
      {"-00 00 00.29 negates after truncation", "-00 00 00.29", -289, -0x1.51dfde80fa7e4p-14},
      // double evaluation gives Ldec 36032010
      {"+10 00 32.01 truncates one unit low", "+10 00 32.01", 36032009, 0x1.4048d72d3149ep+3},
      {"south of the equator within one degree", "-00 30 00.00", -1800000, -0.5},
      {"plus sign", "+05 00 00.00", 18000000, 5.0},
      {"blank sign is north", " 05 00 00.00", 18000000, 5.0},
      {"any other sign character is north", "*05 00 00.00", 18000000, 5.0},
      {"minus zero: dec -0.0, Ldec 0", "-00 00 00.00", 0, -0.0},
      {"plus zero", "+00 00 00.00", 0, 0.0},
      {"blank fields are plus zero", "            ", 0, 0.0},
      {"south pole", "-90 00 00.00", -324000000, -90.0},
  };
  for (const SexagesimalRow& row : rows) {
    SCOPED_TRACE(row.name);
    const StarRecord star = decoded(with(kStar, kDecAt, row.text));
    EXPECT_EQ(star.Ldec, row.whole);
    EXPECT_TRUE(same_bits(star.dec, row.decimal));
  }
}

TEST(star_line, number_magnitude_spectral_type_and_motions) {
  struct IntRow {
    const char* text;
    std::int32_t expected;
  };
  // The number column is 7 characters wide. Reading stops at the first character that cannot
  // continue the number, so "123 456" gives 123, and a field of blanks gives 0 and is no error.
  for (const IntRow& row : {IntRow{"      1", 1}, IntRow{"9999999", 9999999}, IntRow{"       ", 0},
                            IntRow{" -12345", -12345}, IntRow{"123 456", 123}}) {
    SCOPED_TRACE(std::string("number \"") + row.text + "\"");
    EXPECT_EQ(decoded(with(kStar, kNumberAt, row.text)).Lppm, row.expected);
  }

  struct DoubleRow {
    const char* text;
    double expected;
  };
  for (const DoubleRow& row : {DoubleRow{" 8.9", 0x1.1cccccccccccdp+3}, DoubleRow{"    ", 0.0},
                               DoubleRow{"-1.5", -1.5}, DoubleRow{"-0.0", -0.0},
                               DoubleRow{"12.3", 0x1.899999999999ap+3}}) {
    SCOPED_TRACE(std::string("magnitude \"") + row.text + "\"");
    EXPECT_TRUE(same_bits(decoded(with(kStar, kMagnitudeAt, row.text)).br, row.expected));
  }

  // The two characters are kept as they stand, blanks included, with no trimming or shifting: " 9"
  // stays " 9". The expected string has an explicit zero added so that the comparison covers the
  // terminator too.
  for (const char* sp : {"K0", "  ", "M ", " 9"}) {
    SCOPED_TRACE(std::string("spectral type \"") + sp + "\"");
    const StarRecord star = decoded(with(kStar, kSpectralAt, sp));
    EXPECT_EQ(std::string_view(star.chname, 3), std::string_view(std::string(sp) + '\0'));
  }

  struct FloatRow {
    std::size_t at;
    const char* text;
    float expected;
  };
  // The offset in a row has two uses: it says where the text is written and, in the loop, which of
  // the two motions is checked. The right ascension motion is 7 characters wide and the
  // declination motion 6, so a new row must fill its column exactly. A value too large for a float
  // becomes an infinity with its sign kept.
  const FloatRow motions[] = {
      {kPmRaAt, "-0.0037", -0x1.e4f766p-9f},
      {kPmRaAt, "-0.0012", -0x1.3a92a4p-10f},
      {kPmRaAt, "+0.0011", 0x1.205bcp-10f},
      {kPmRaAt, "       ", 0.0f},
      {kPmRaAt, "-0.0000", -0.0f},
      {kPmRaAt, "+0.0000", 0.0f},
      {kPmRaAt, "  -1e39", -std::numeric_limits<float>::infinity()},  // float overflow
      {kPmDecAt, "-0.004", -0x1.0624dep-8f},
      {kPmDecAt, "+0.012", 0x1.89374cp-7f},
      {kPmDecAt, "-0.123", -0x1.f7cedap-4f},
      {kPmDecAt, "      ", 0.0f},
      {kPmDecAt, "-0.000", -0.0f},
  };
  for (const FloatRow& row : motions) {
    SCOPED_TRACE(std::string(row.at == kPmRaAt ? "rpm" : "dpm") + " \"" + row.text + "\"");
    const StarRecord star = decoded(with(kStar, row.at, row.text));
    EXPECT_TRUE(same_bits(row.at == kPmRaAt ? star.rpm : star.dpm, row.expected));
  }
}

// A magnitude window for a table row: two doubles, made into settings only
// where a row is used (a table of whole RunSettings, strings and all, keeps
// g++ -O3 guessing at their construction).
struct Window {
  // The names run against the numbers, because a brighter star has a smaller magnitude: dLow is
  // the upper limit and belongs to the window, dHigh is the lower limit and does not. A star is
  // selected when dHigh < m <= dLow, by default -99 < m <= 6.
  double dLow = 6.0;  // the run's default window
  double dHigh = -99.0;
  [[nodiscard]] RunSettings settings() const {
    RunSettings s;
    s.dLow = dLow;
    s.dHigh = dHigh;
    return s;
  }
};

// The upper limit comes first, as in window(99, -99). With the arguments exchanged no magnitude
// could satisfy both comparisons, and every star line would be outside.
Window window(double dLow, double dHigh) { return {dLow, dHigh}; }

// Shape is decided before magnitude: a line of fewer than 33 characters, or one that begins with
// N, is skipped whatever the window. Only then does the magnitude choose between selected and
// outside.
TEST(star_line, classify_line_shape_test_and_window) {
  struct Row {
    const char* name;
    std::string line;
    Window settings;
    LineClass expected;
  };
  // Wide enough for the magnitudes used with it, so in the rows that take it the shape of the line
  // alone decides the result.
  const Window wide = window(99, -99);
  const Row rows[] = {
      {"empty line", "", wide, LineClass::skipped},
      {"32 characters are skipped", std::string(kStar.substr(0, 32)), wide, LineClass::skipped},
      {"33 characters are examined", std::string(kStar.substr(0, 33)), wide, LineClass::selected},
      {"a trailing carriage return counts", std::string(kStar.substr(0, 32)) + "\r", wide,
       LineClass::selected},
      {"N begins a header", with(kStar, 0, "N"), wide, LineClass::skipped},
      {"N begins a header whatever its length", "N" + std::string(200, ' '), wide,
       LineClass::skipped},
      {"lower-case n is a star line", with(kStar, 0, "n"), wide, LineClass::selected},
      {"a long line is a star line", std::string(kStar) + std::string(62, '#'), wide,
       LineClass::selected},
      {"magnitude equal to dLow is selected", with(kStar, kMagnitudeAt, " 6.0"), Window{},
       LineClass::selected},
      {"magnitude above dLow is outside", with(kStar, kMagnitudeAt, " 6.1"), Window{},
       LineClass::outside},
      {"magnitude equal to dHigh is outside", with(kStar, kMagnitudeAt, "-99."), Window{},
       LineClass::outside},
      {"magnitude just above dHigh is selected", with(kStar, kMagnitudeAt, "-98."), Window{},
       LineClass::selected},
      {"blank magnitude is 0.0 and selected by default", with(kStar, kMagnitudeAt, "    "),
       Window{}, LineClass::selected},
      {"equal limits select nothing", with(kStar, kMagnitudeAt, " 7.0"), window(7, 7),
       LineClass::outside},
      {"default window leaves 8.9 outside", std::string(kStar), Window{},
       LineClass::outside},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StarRecord star;
    EXPECT_EQ(classify_line(row.line, row.settings.settings(), star), row.expected);
    // Only a selected line fills the whole record. After outside the other fields keep what they
    // held before, so there is nothing to compare.
    if (row.expected == LineClass::selected) expect_same_star(star, decoded(row.line));
  }
}

// The magnitude is stored before the window is tested, so br changes even when the line is
// rejected: 8.9 is above the default limit of 6. The other fields are given values the line does
// not hold, to show that they survive. A caller that reuses one record must not read them after
// outside.
TEST(star_line, classify_line_outside_touches_only_the_magnitude) {
  StarRecord star;
  star.Lppm = -7;
  star.dra = 3.0;
  star.rpm = 1.0f;
  const RunSettings defaults;
  EXPECT_EQ(classify_line(kStar, defaults, star), LineClass::outside);
  EXPECT_TRUE(same_bits(star.br, 0x1.1cccccccccccdp+3));
  EXPECT_EQ(star.Lppm, -7);
  EXPECT_TRUE(same_bits(star.dra, 3.0));
  EXPECT_TRUE(same_bits(star.rpm, 1.0f));
}

TEST(star_line, short_star_line_reads_missing_columns_as_blanks) {
  // Every field set, south declination, so that a leak of any column shows.
  const std::string full = with(with(kStar, kDecAt, "-06 23 38.64"), kPmRaAt, "-0.0037 -0.004");
  // Starts at 33, the shortest length the classifier examines, and cuts the line at each later
  // column, in the middle of fields too. Each cut line must decode like the same line filled up
  // with blanks to its full length.
  for (std::size_t length = 33; length < full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string line = full.substr(0, length);
    const std::string padded = line + std::string(full.size() - length, ' ');
    expect_same_star(decoded(line), decoded(padded));
  }
  const StarRecord cut = decoded(full.substr(0, 36));  // seconds "56." of "56.215"
  // The cut leaves 16 43 56. in the column, so the fraction is missing and counts as zero: 57600 +
  // 2580 + 56 = 60236 seconds, or 60236000 thousandths. With the fraction present, 40 characters
  // give 60236215.
  EXPECT_EQ(cut.Lra, 60236000);
  const StarRecord forty = decoded(full.substr(0, 40));
  EXPECT_EQ(forty.Lra, 60236215);
  EXPECT_EQ(forty.Ldec, 0);
  EXPECT_TRUE(same_bits(forty.dec, 0.0));  // no sign column: north, plus zero
  EXPECT_TRUE(same_bits(forty.rpm, 0.0f));
  EXPECT_TRUE(same_bits(forty.dpm, 0.0f));
}

// --- decoding only what the outputs show ------------------------------------------

RunSettings with_format(const char* fmt) {
  RunSettings s;
  const FormatSettings f = parse_format_string(fmt);
  s.fmt = fmt;
  // The flags and the binary codes come from the parser, not from the test, so the tests below
  // check the parser's reading of the string together with fields_needed. The limits stay at their
  // defaults.
  s.iBIN = f.iBIN;
  s.iTEX = f.iTEX;
  s.iCOM = f.iCOM;
  s.fmtmp = f.fmtmp;
  return s;
}

TEST(star_line, fields_needed_by_the_outputs) {
  // What a text line built from the record needs. It takes the decimal coordinates and not the
  // whole ones, and the magnitude has no bit of its own here because it is decoded regardless.
  constexpr unsigned kText =
      kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal | kFieldMotions;
  struct Row {
    const char* fmt;
    unsigned expected;
  };
  // The needs of the two outputs are joined: tbL asks for the text fields plus both whole
  // coordinates. With c the text line is a copy and adds nothing, so tcbL asks for the whole
  // coordinates alone. Both motions share one bit, so P or p brings in the pair.
  const Row rows[] = {
      {"bnmsRD", kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal},
      {"f", kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal},
      {"bMm", kNoFields},  // the magnitude is always decoded
      {"bL", kFieldRaWhole | kFieldDecWhole},
      {"br", kFieldRaDecimal},
      {"bd", kFieldDecDecimal},
      {"bPp", kFieldMotions},
      {"bs", kFieldSpectral},
      {"nLRDPs", kNoFields},  // codes without b write nothing
      {"t", kText},
      {"tc", kNoFields},  // a copied line needs no field
      {"tcbL", kFieldRaWhole | kFieldDecWhole},
      {"tbL", kText | kFieldRaWhole | kFieldDecWhole},
      {"", kNoFields},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fmt);
    EXPECT_EQ(fields_needed(with_format(row.fmt)), row.expected);
  }
}

// A star whose every field holds a value no decoding gives.
StarRecord sentinel_star() {
  // Used as the starting state of a partly decoded star: a field that decoding leaves alone still
  // shows its value from here, and a field wrongly left out of a mask shows up in a comparison.
  StarRecord s;
  s.Lppm = -424242;
  s.br = -4.25;
  s.chname[0] = '?';
  s.chname[1] = '!';
  s.dra = -7.5;
  s.Lra = -777;
  s.dec = 1234.5;
  s.Ldec = -888;
  s.rpm = -9.5f;
  s.dpm = 9.5f;
  return s;
}

TEST(star_line, partial_decoding_changes_only_the_named_fields) {
  // A southern declination makes the sign matter in both dec and Ldec, which have separate bits:
  // each must come out negative even when the other is not decoded.
  const std::string line = with(kStar, kDecAt, "-06 23 38.64");
  const StarRecord full = decoded(line);
  const StarRecord untouched = sentinel_star();
  // Tries one bit at a time. A mask of several bits is larger than its highest bit, so the < still
  // lets that highest bit through.
  for (unsigned bit = 1; bit < kAllFields; bit <<= 1) {
    SCOPED_TRACE("field bit " + std::to_string(bit));
    StarRecord star = sentinel_star();
    decode_star(line, star, bit);
    // Gives the star a field should match: the fully decoded one if the current bit names that
    // field, the sentinel otherwise. The return type is spelled out so that a reference comes back
    // and not a copy of the record.
    auto pick = [&](unsigned b) -> const StarRecord& { return (bit & b) ? full : untouched; };
    EXPECT_TRUE(same_bits(star.br, full.br));  // always
    EXPECT_EQ(star.Lppm, pick(kFieldNumber).Lppm);
    EXPECT_EQ(std::string_view(star.chname, 3), std::string_view(pick(kFieldSpectral).chname, 3));
    EXPECT_TRUE(same_bits(star.dra, pick(kFieldRaDecimal).dra));
    EXPECT_EQ(star.Lra, pick(kFieldRaWhole).Lra);
    EXPECT_TRUE(same_bits(star.dec, pick(kFieldDecDecimal).dec));
    EXPECT_EQ(star.Ldec, pick(kFieldDecWhole).Ldec);
    EXPECT_TRUE(same_bits(star.rpm, pick(kFieldMotions).rpm));
    EXPECT_TRUE(same_bits(star.dpm, pick(kFieldMotions).dpm));
  }
}

TEST(star_line, partial_decoding_gives_the_same_output_bytes) {
  // Whatever a format string writes, the fields it needs are enough: the
  // record and the text line of a partly decoded star equal the full ones.
  std::vector<std::string> lines = {std::string(kStar), test::example_line(),
                                    with(test::example_line(), kDecAt, "-00 00 00.00"),
                                    std::string(kStar.substr(0, 40))};
  const char* formats[] = {"bn", "bL", "bM", "bm", "bR", "br", "bD", "bd", "bP", "bp", "bs",
                           "f",  "t",  "tbL", "tc", "tcbnLMmRrDdPps"};
  for (const std::string& line : lines) {
    SCOPED_TRACE("line \"" + line + "\"");
    StarRecord full;
    decode_star(line, full);
    for (const char* fmt : formats) {
      SCOPED_TRACE(fmt);
      const RunSettings s = with_format(fmt);
      // Starting from the sentinel is what gives the test its force: if fields_needed left out a
      // field that the output writes, the sentinel's value would appear in the bytes and differ
      // from the full star's.
      StarRecord part = sentinel_star();
      const LineClassifier classifier(window(99, -99).settings(), fields_needed(s));
      ASSERT_EQ(classifier.classify(line, part), LineClass::selected);
      // A format without b writes no record, and with c the text line does not come from the
      // record, so tc runs neither comparison and only checks that the line is still selected.
      if (s.iBIN) {
        char a[128], b[128];
        const std::size_t na = encode_fields(s.fmtmp, part, a);
        const std::size_t nb = encode_fields(s.fmtmp, full, b);
        EXPECT_EQ(std::string_view(a, na), std::string_view(b, nb));
      }
      if (s.iTEX && !s.iCOM) {
        char a[kMaxTextLine], b[kMaxTextLine];
        // Each view takes its length from the call that fills the buffer. The order in which the
        // arguments are evaluated does not matter, since the characters are read only when the
        // views are compared.
        EXPECT_EQ(std::string_view(a, format_text_line(part, a)),
                  std::string_view(b, format_text_line(full, b)));
      }
    }
  }
}

TEST(star_line, line_classifier_agrees_with_classify_line) {
  // The magnitude shapes the classifier reads from its table, and the ones
  // it hands to the general conversion, against windows on their values.
  const char* magnitudes[] = {" 9.2", "12.3", "-1.5", "-0.0", " 0.0", "99.9", "-9.9", " 6.0", " 6.1",
                              "-99.", "    ", "+1.5", "1e1 ", " 9. ", "9.25", "\t9.2", "-.5 ", "0099",
                              "12. ", "1.2.", "- 1.", "5.9 "};
  // The limits sit on values from the list above. With 9.2 and -1.5 the first is selected and the
  // second is outside. Zeros of both signs compare equal, so (0.0, -0.0) selects nothing while
  // (-0.0, -1.0) takes both zeros. The last window runs from the double just below 6 to the one
  // just above it, so of these magnitudes only 6.0 fits.
  const Window windows[] = {Window{}, window(99, -99), window(9.2, -1.5), window(0.0, -0.0),
                            window(-0.0, -1.0), window(7, 7), window(12.3, 12.2),
                            window(0x1.8000000000001p+2, 0x1.7ffffffffffffp+2)};
  for (const Window& window_row : windows) {
    const RunSettings w = window_row.settings();
    // Built once for each window and then used for every magnitude, so a result that depended on
    // an earlier line would show as a difference from classify_line.
    const fast::LineClassifier classifier(w);
    SCOPED_TRACE("window " + test::hex_and_dec(w.dHigh) + " < m <= " + test::hex_and_dec(w.dLow));
    for (const char* m : magnitudes) {
      SCOPED_TRACE(std::string("magnitude \"") + m + "\"");
      const std::string line = with(kStar, kMagnitudeAt, m);
      StarRecord a, b;
      const LineClass expected = classify_line(line, w, a);
      ASSERT_EQ(classifier.classify(line, b), expected);
      if (expected == LineClass::selected) expect_same_star(b, a);
    }
  }
}

}  // namespace
}  // namespace vestran
