// The catalogue reader: decoding the fixed columns bit for bit, the shape
// test and the magnitude window, and getaline over every way bytes can arrive.
#include "catalogue_reader.h"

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

#include "binary_star_file.h"
#include "format_string.h"
#include "settings.h"
#include "star_test_support.h"
#include "test_util.h"
#include "text_star_file.h"

namespace vestran {
namespace {

using test::same_bits;
using test::visible;

using test::with;
constexpr std::string_view kStar = test::kStarLine;
constexpr std::size_t kNumberAt = test::column::number, kMagnitudeAt = test::column::magnitude,
                      kSpectralAt = test::column::spectral, kRaAt = test::column::ra,
                      kDecAt = test::column::dec, kPmRaAt = test::column::pm_ra,
                      kPmDecAt = test::column::pm_dec;

// Decodes through decode_star with its default field mask, so br and every field named by
// kAllFields are filled. No window or length test runs here, which lets the column tests use lines
// a classifier would skip or leave outside.
StarRecord decoded(std::string_view line) {
  StarRecord star;
  decode_star(line, star);
  return star;
}

// Every field of two stars, bit for bit.
void expect_same_star(const StarRecord& a, const StarRecord& b) {
  EXPECT_EQ(a.Lppm, b.Lppm);
  EXPECT_TRUE(same_bits(a.br, b.br));
  // Three bytes are compared, one more than the two-character spectral type, so the terminating
  // zero counts as well.
  EXPECT_EQ(std::string_view(a.chname, 3), std::string_view(b.chname, 3));
  EXPECT_TRUE(same_bits(a.dra, b.dra));
  EXPECT_EQ(a.Lra, b.Lra);
  EXPECT_TRUE(same_bits(a.dec, b.dec));
  EXPECT_EQ(a.Ldec, b.Ldec);
  EXPECT_TRUE(same_bits(a.rpm, b.rpm));
  EXPECT_TRUE(same_bits(a.dpm, b.dpm));
}

// One coordinate text with its two expected decodings. The same shape serves both coordinates
// because each text is exactly 12 characters wide.
struct SexagesimalRow {
  const char* name;
  const char* text;  // "hh mm ss.sss" or "sdd mm ss.ss", 12 characters
  // Thousandths of a second, of time or of arc, cut toward zero: 12 34 56.789 is 43200 + 2040 +
  // 56.789 = 45296.789 seconds, hence 45296789.
  std::int32_t whole;
  // Hours or degrees with a fraction, compared bit for bit, so the hexadecimal literals pin the
  // last bit of the rounding.
  double decimal;
};

TEST(catalogue_reader, right_ascension_in_extended_precision) {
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
  for (const SexagesimalRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The text overwrites just the 12 characters of the right ascension; the rest of the line
    // stays a valid star, so a wrong result points to these columns.
    const StarRecord star = decoded(with(kStar, kRaAt, row.text));
    EXPECT_EQ(star.Lra, row.whole);
    EXPECT_TRUE(same_bits(star.dra, row.decimal));
  }
}

TEST(catalogue_reader, declination_sign_in_its_own_column) {
  // The sign cannot be taken from the degrees, since "-00" is the number 0. For "-00 30 00.00" the
  // size 1800 seconds of arc is worked out first and the sign character then gives -1800000 and
  // -0.5.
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
    // Comparing bits is what separates the "-00 00 00.00" row from the "+00 00 00.00" row: -0.0 ==
    // 0.0 would hold, and Ldec is 0 in both.
    EXPECT_TRUE(same_bits(star.dec, row.decimal));
  }
}

TEST(catalogue_reader, number_magnitude_spectral_type_and_motions) {
  struct IntRow {
    const char* text;
    std::int32_t expected;
  };
  // Each text fills all seven columns, because with() replaces exactly as many characters as it is
  // given and a shorter text would leave old ones behind. "123 456" gives 123: conversion stops at
  // the inner blank.
  for (const IntRow& row : {IntRow{"      1", 1}, IntRow{"9999999", 9999999}, IntRow{"       ", 0},
                            IntRow{" -12345", -12345}, IntRow{"123 456", 123}}) {
    SCOPED_TRACE(std::string("number \"") + row.text + "\"");
    EXPECT_EQ(decoded(with(kStar, kNumberAt, row.text)).Lppm, row.expected);
  }

  struct DoubleRow {
    const char* text;
    double expected;
  };
  // Four characters per text, the width of the column. A blank field is plus zero, while "-0.0"
  // must keep its sign bit.
  for (const DoubleRow& row : {DoubleRow{" 8.9", 0x1.1cccccccccccdp+3}, DoubleRow{"    ", 0.0},
                               DoubleRow{"-1.5", -1.5}, DoubleRow{"-0.0", -0.0},
                               DoubleRow{"12.3", 0x1.899999999999ap+3}}) {
    SCOPED_TRACE(std::string("magnitude \"") + row.text + "\"");
    EXPECT_TRUE(same_bits(decoded(with(kStar, kMagnitudeAt, row.text)).br, row.expected));
  }

  // The two characters are kept as they stand, with no trimming and no check that they form a real
  // type.
  for (const char* sp : {"K0", "  ", "M ", " 9"}) {
    SCOPED_TRACE(std::string("spectral type \"") + sp + "\"");
    const StarRecord star = decoded(with(kStar, kSpectralAt, sp));
    // Appending '\0' makes the expected string three bytes long, so the comparison also requires
    // chname to be terminated after the two characters.
    EXPECT_EQ(std::string_view(star.chname, 3), std::string_view(std::string(sp) + '\0'));
  }

  struct FloatRow {
    // Column at which the text goes in; it also selects which of rpm and dpm is checked below.
    std::size_t at;
    const char* text;
    float expected;
  };
  // Texts for the first motion are seven characters wide and for the second six. "  -1e39" lies
  // beyond the range of a float, whose largest value is about 3.4e38, so the expected result is
  // minus infinity and not a clamped number.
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

RunSettings window(double dLow, double dHigh) {
  RunSettings s;
  s.dLow = dLow;
  s.dHigh = dHigh;
  return s;
}

TEST(catalogue_reader, classify_line_shape_test_and_window) {
  struct Row {
    const char* name;
    std::string line;
    RunSettings settings;
    LineClass expected;
  };
  // Wide enough for the 8.9 of kStar, so rows using it test the shape of the line and not its
  // magnitude.
  const RunSettings wide = window(99, -99);
  // Rows around 32 and 33 characters fix the shortest line that is examined; a trailing "\r" is an
  // ordinary character there, so 32 characters plus "\r" pass. A leading 'N' outweighs any length.
  // Rows with a plain RunSettings{} also pin the default window: 6.0 is in and 6.1 out, -98 is in
  // and -99 out.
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
      {"magnitude equal to dLow is selected", with(kStar, kMagnitudeAt, " 6.0"), RunSettings{},
       LineClass::selected},
      {"magnitude above dLow is outside", with(kStar, kMagnitudeAt, " 6.1"), RunSettings{},
       LineClass::outside},
      {"magnitude equal to dHigh is outside", with(kStar, kMagnitudeAt, "-99."), RunSettings{},
       LineClass::outside},
      {"magnitude just above dHigh is selected", with(kStar, kMagnitudeAt, "-98."), RunSettings{},
       LineClass::selected},
      {"blank magnitude is 0.0 and selected by default", with(kStar, kMagnitudeAt, "    "),
       RunSettings{}, LineClass::selected},
      {"equal limits select nothing", with(kStar, kMagnitudeAt, " 7.0"), window(7, 7),
       LineClass::outside},
      {"default window leaves 8.9 outside", std::string(kStar), RunSettings{},
       LineClass::outside},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StarRecord star;
    EXPECT_EQ(classify_line(row.line, row.settings, star), row.expected);
    // Comparing all fields makes sense for a selected line alone; after any other verdict the
    // record has not been filled, so there is nothing to match.
    if (row.expected == LineClass::selected) expect_same_star(star, decoded(row.line));
  }
}

TEST(catalogue_reader, classify_line_outside_touches_only_the_magnitude) {
  // Marker values go in before the call. The 8.9 of kStar lies above the default limit, so the
  // magnitude is decoded to reach the verdict and the markers must survive it.
  StarRecord star;
  star.Lppm = -7;
  star.dra = 3.0;
  star.rpm = 1.0f;
  EXPECT_EQ(classify_line(kStar, RunSettings{}, star), LineClass::outside);
  EXPECT_TRUE(same_bits(star.br, 0x1.1cccccccccccdp+3));
  EXPECT_EQ(star.Lppm, -7);
  EXPECT_TRUE(same_bits(star.dra, 3.0));
  EXPECT_TRUE(same_bits(star.rpm, 1.0f));
}

TEST(catalogue_reader, short_star_line_reads_missing_columns_as_blanks) {
  // Every field set, south declination, so that a leak of any column shows.
  const std::string full = with(with(kStar, kDecAt, "-06 23 38.64"), kPmRaAt, "-0.0037 -0.004");
  // Starts at 33, the shortest length the classifier examines, and cuts the line at each later
  // character, including places inside a number.
  for (std::size_t length = 33; length < full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string line = full.substr(0, length);
    // Blanks up to the full 69 characters give the expected record: a missing column and a blank
    // one must decode alike, down to the sign of zero.
    const std::string padded = line + std::string(full.size() - length, ' ');
    expect_same_star(decoded(line), decoded(padded));
  }
  // 36 characters end just after the decimal point: 16 43 56. is 57600 + 2580 + 56 = 60236
  // seconds, hence 60236000. The missing 215 thousandths must not be read from beyond the view.
  const StarRecord cut = decoded(full.substr(0, 36));  // seconds "56." of "56.215"
  EXPECT_EQ(cut.Lra, 60236000);
  // The right ascension ends at column 38 and the declination sign is at column 41, so 40
  // characters hold the whole of the first and nothing of the second.
  const StarRecord forty = decoded(full.substr(0, 40));
  EXPECT_EQ(forty.Lra, 60236215);
  EXPECT_EQ(forty.Ldec, 0);
  EXPECT_TRUE(same_bits(forty.dec, 0.0));  // no sign column: north, plus zero
  EXPECT_TRUE(same_bits(forty.rpm, 0.0f));
  EXPECT_TRUE(same_bits(forty.dpm, 0.0f));
}

// --- decoding only what the outputs show ------------------------------------------

RunSettings with_format(const char* fmt) {
  // Only settings derived from the format string are filled in. The magnitude window keeps its
  // defaults, so tests that need kStar selected pass a window of their own to the classifier.
  RunSettings s;
  const FormatSettings f = parse_format_string(fmt);
  s.fmt = fmt;
  s.iBIN = f.iBIN;
  s.iTEX = f.iTEX;
  s.iCOM = f.iCOM;
  s.fmtmp = f.fmtmp;
  return s;
}

TEST(catalogue_reader, fields_needed_by_the_outputs) {
  // What a written text line needs: the decimal coordinates, not the whole-number ones. That is
  // why "tbL" must add the two whole fields to this set.
  constexpr unsigned kText =
      kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal | kFieldMotions;
  struct Row {
    const char* fmt;
    unsigned expected;
  };
  // The needs of the two outputs are joined: "tbL" is the text set plus the two whole coordinates.
  // With "tc" the text side asks for nothing, and in "tcbL" only the binary part counts.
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

TEST(catalogue_reader, partial_decoding_changes_only_the_named_fields) {
  const std::string line = with(kStar, kDecAt, "-06 23 38.64");
  const StarRecord full = decoded(line);
  const StarRecord untouched = sentinel_star();
  // Doubling the mask asks for one field bit per pass, so a field written under another field's
  // bit is caught.
  for (unsigned bit = 1; bit < kAllFields; bit <<= 1) {
    SCOPED_TRACE("field bit " + std::to_string(bit));
    // Starts again from the sentinels on each pass, since a value left by an earlier bit would
    // look like a stray write.
    StarRecord star = sentinel_star();
    decode_star(line, star, bit);
    // Chooses the expected side of a comparison: the fully decoded star if the bit under test
    // covers the field, else the sentinels. It returns a reference, so no record is copied.
    auto pick = [&](unsigned b) -> const StarRecord& { return (bit & b) ? full : untouched; };
    // Outside the mask: decode_star sets br before it hands the mask to decode_fields.
    EXPECT_TRUE(same_bits(star.br, full.br));  // always
    EXPECT_EQ(star.Lppm, pick(kFieldNumber).Lppm);
    EXPECT_EQ(std::string_view(star.chname, 3), std::string_view(pick(kFieldSpectral).chname, 3));
    EXPECT_TRUE(same_bits(star.dra, pick(kFieldRaDecimal).dra));
    EXPECT_EQ(star.Lra, pick(kFieldRaWhole).Lra);
    EXPECT_TRUE(same_bits(star.dec, pick(kFieldDecDecimal).dec));
    EXPECT_EQ(star.Ldec, pick(kFieldDecWhole).Ldec);
    // One bit covers both motions, so rpm and dpm must change together or not at all.
    EXPECT_TRUE(same_bits(star.rpm, pick(kFieldMotions).rpm));
    EXPECT_TRUE(same_bits(star.dpm, pick(kFieldMotions).dpm));
  }
}

TEST(catalogue_reader, partial_decoding_gives_the_same_output_bytes) {
  // Whatever a format string writes, the fields it needs are enough: the
  // record and the text line of a partly decoded star equal the full ones.
  std::vector<std::string> lines = {std::string(kStar), test::example_line(),
                                    with(test::example_line(), kDecAt, "-00 00 00.00"),
                                    std::string(kStar.substr(0, 40))};
  // Single binary codes show a missing field on their own; the combined strings at the end check
  // that binary and text needs are added up. "tcbnLMmRrDdPps" asks for all the binary codes beside
  // a copied line.
  const char* formats[] = {"bn", "bL", "bM", "bm", "bR", "br", "bD", "bd", "bP", "bp", "bs",
                           "f",  "t",  "tbL", "tc", "tcbnLMmRrDdPps"};
  for (const std::string& line : lines) {
    SCOPED_TRACE("line \"" + line + "\"");
    StarRecord full;
    decode_star(line, full);
    for (const char* fmt : formats) {
      SCOPED_TRACE(fmt);
      const RunSettings s = with_format(fmt);
      // Sentinels instead of a blank record: if fields_needed leaves out a field that an output
      // uses, the sentinel reaches the output bytes and the comparison fails. Zeros could pass
      // unnoticed.
      StarRecord part = sentinel_star();
      // The window takes all the lines of this test (magnitudes 8.9 and 9.2), while the second
      // argument limits decoding to what the format needs.
      const LineClassifier classifier(window(99, -99), fields_needed(s));
      // Must stop the test on failure: without a selected line the record has not been decoded and
      // the comparisons below would mean nothing.
      ASSERT_EQ(classifier.classify(line, part), LineClass::selected);
      if (s.iBIN) {
        char a[128], b[128];
        const std::size_t na = encode_fields(s.fmtmp, part, a);
        const std::size_t nb = encode_fields(s.fmtmp, full, b);
        EXPECT_EQ(std::string_view(a, na), std::string_view(b, nb));
      }
      // With iCOM set the line is copied, so fields_needed asks for no text fields; formatting the
      // partial star here would print sentinels.
      if (s.iTEX && !s.iCOM) {
        char a[kMaxTextLine], b[kMaxTextLine];
        // Each call writes into its buffer and returns the length for the view around it; both
        // buffers are filled before the comparison reads them.
        EXPECT_EQ(std::string_view(a, format_text_line(part, a)),
                  std::string_view(b, format_text_line(full, b)));
      }
    }
  }
}

TEST(catalogue_reader, line_classifier_agrees_with_classify_line) {
  // The magnitude shapes the classifier reads from its table, and the ones
  // it hands to the general conversion, against windows on their values.
  const char* magnitudes[] = {" 9.2", "12.3", "-1.5", "-0.0", " 0.0", "99.9", "-9.9", " 6.0", " 6.1",
                              "-99.", "    ", "+1.5", "1e1 ", " 9. ", "9.25", "\t9.2", "-.5 ", "0099",
                              "12. ", "1.2.", "- 1.", "5.9 "};
  // Limits sit on and beside the values above. window(0.0, -0.0) selects nothing because the two
  // zeros compare equal, while window(-0.0, -1.0) takes both zeros. The last pair is the doubles
  // next to 6.0 on either side, so 6.0 alone fits between them.
  const RunSettings windows[] = {RunSettings{}, window(99, -99), window(9.2, -1.5), window(0.0, -0.0),
                                 window(-0.0, -1.0), window(7, 7), window(12.3, 12.2),
                                 window(0x1.8000000000001p+2, 0x1.7ffffffffffffp+2)};
  for (const RunSettings& w : windows) {
    // One classifier serves all the magnitudes of a window, while classify_line builds a new one
    // for each call, so anything carried over from line to line would show as a difference.
    const LineClassifier classifier(w);
    SCOPED_TRACE("window " + test::hex_and_dec(w.dHigh) + " < m <= " + test::hex_and_dec(w.dLow));
    for (const char* m : magnitudes) {
      SCOPED_TRACE(std::string("magnitude \"") + m + "\"");
      const std::string line = with(kStar, kMagnitudeAt, m);
      StarRecord a, b;
      const LineClass expected = classify_line(line, w, a);
      ASSERT_EQ(classifier.classify(line, b), expected);
      // The records are comparable only when selected; for an outside line the other fields were
      // not decoded.
      if (expected == LineClass::selected) expect_same_star(b, a);
    }
  }
}

// --- getaline ---------------------------------------------------------------

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Bytes from memory: `first` bytes on the first read, then at most `chunk`
// per read; at offset `fail_at` every read fails with EIO.
class MemorySource final : public ByteSource {
 public:
  // The defaults mean no limit and no error. The source owns its data, so it can be moved into a
  // reader that outlives the caller's string.
  explicit MemorySource(std::string data, std::size_t chunk = kNever, std::size_t fail_at = kNever,
                        std::size_t first = kNever)
      : data_(std::move(data)), chunk_(chunk), fail_at_(fail_at), first_(first) {}
  long read(char* into, std::size_t n) override {
    // Tested before the end of the data, so fail_at equal to the size gives a read error in place
    // of a normal end. The position never moves on after that, and further reads fail too.
    if (pos_ >= fail_at_) {
      errno = EIO;
      return -1;
    }
    // On the first read first_ takes the place of chunk_ and is not combined with it: with the
    // default first_ that read is bounded by the request and the data alone, even when chunk is 1.
    const std::size_t limit = reads_++ == 0 ? first_ : chunk_;
    // Neither subtraction can wrap: pos_ never passes the data size, and the check above leaves it
    // below fail_at_. At the end of the data k is 0, which signals the end of input.
    const std::size_t k = std::min({n, limit, data_.size() - pos_, fail_at_ - pos_});
    std::copy_n(data_.data() + pos_, k, into);
    pos_ += k;
    return static_cast<long>(k);
  }

 private:
  std::string data_;
  std::size_t chunk_, fail_at_, first_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

// One getaline call: its return value and the line text that goes with it. A result of 0 can still
// carry text, when the input ends without a line feed.
struct Got {
  int result;
  std::string text;
  bool operator==(const Got&) const = default;
};

std::string show(const std::vector<Got>& lines) {
  std::string out;
  for (const Got& g : lines) out += "  " + std::to_string(g.result) + " \"" + visible(g.text) + "\"\n";
  return out;
}

struct ReadResult {
  std::vector<Got> lines;  // up to and including the call that returned 0
  bool read_error = false;
  int error_number = 0;
  Got after_end;  // one more call after the end
};

ReadResult read_all(std::unique_ptr<ByteSource> source, std::size_t block) {
  CatalogueReader reader(block);
  reader.attach(std::move(source));
  ReadResult r;
  // The bound turns a reader that never reports the end into a failed comparison instead of a test
  // that hangs.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const int result = reader.getaline();
    // Stored before the check for 0, because the final call may hold the last line. The text is
    // copied so that later calls cannot change it.
    r.lines.push_back({result, std::string(reader.line())});
    if (result == 0) break;
  }
  // The error state is taken before the extra call below, so it describes how the normal reading
  // ended.
  r.read_error = reader.read_error();
  r.error_number = reader.error_number();
  const int again = reader.getaline();
  r.after_end = {again, std::string(reader.line())};
  return r;
}

struct ReadConfig {
  std::size_t block;
  std::size_t chunk;
};
// Pairs of block and chunk size: everything in one block, blocks smaller than a line, reads
// smaller than a block, and single bytes. The expected lines are the same for all of them.
const ReadConfig kConfigs[] = {{CatalogueReader::kDefaultBlock, kNever}, {16, kNever}, {16, 1},
                               {1, 1}, {3, 2}, {64, 5}, {1024, 7}};

std::string config_name(const ReadConfig& c) {
  return "block " + std::to_string(c.block) + ", chunk " +
         (c.chunk == kNever ? std::string("unlimited") : std::to_string(c.chunk));
}

struct LineRow {
  const char* name;
  std::string input;
  std::vector<Got> expected;
};

// One text beyond the cap and one exactly at it: 639 characters are kept, and anything after them
// up to the line feed is read and dropped.
const std::string k700(700, 'x');
const std::string k639(639, 'x');

// The result encodes the line: 0 at the end of the input, 1 when the text is empty, otherwise the
// first byte as a signed char, so 0xe9 (233) becomes 233 - 256 = -23. Because a first zero byte
// yields 1, 0 stays reserved for the end.
std::vector<LineRow> line_rows() {
  using namespace std::string_literals;
  // A form feed is dropped and the byte after it is stored whatever it is: "\f\n" keeps the line
  // feed as text and joins two lines, and "\f\f" keeps one form feed. Past the cap the pairing
  // still holds, so "yy" belongs to the long line. Literals with a zero byte need the s suffix, or
  // they would end there; "\x1a" "b" is split so that b is not taken as a hex digit.
  return {
      {"empty input", "", {{0, ""}}},
      {"line feed ends a line", "ab\ncd\n", {{'a', "ab"}, {'c', "cd"}, {0, ""}}},
      {"empty lines return 1", "\n\n", {{1, ""}, {1, ""}, {0, ""}}},
      {"carriage return stays in the line", "ab\r\ncd\r\n", {{'a', "ab\r"}, {'c', "cd\r"}, {0, ""}}},
      {"lone carriage return is ordinary", "a\rb\n", {{'a', "a\rb"}, {0, ""}}},
      {"last line without line feed", "ab\ncd", {{'a', "ab"}, {0, "cd"}}},
      {"single line without line feed", "ab", {{0, "ab"}}},
      {"form feed is dropped", "a\fbc\n", {{'a', "abc"}, {0, ""}}},
      {"form feed at the start of a line", "ab\n\fcd\n", {{'a', "ab"}, {'c', "cd"}, {0, ""}}},
      {"form feed before line feed joins lines", "ab\f\ncd\n", {{'a', "ab\ncd"}, {0, ""}}},
      {"form feed form feed keeps one form feed", "a\f\fb\n", {{'a', "a\fb"}, {0, ""}}},
      {"three form feeds", "a\f\f\fb\n", {{'a', "a\fb"}, {0, ""}}},
      {"form feed at the end of the input", "ab\f", {{0, "ab"}}},
      {"form feed alone after the last line", "ab\n\f", {{'a', "ab"}, {0, ""}}},
      {"form feed takes a zero byte", "a\f\0b\n"s, {{'a', "a"}, {0, ""}}},
      {"end-of-file mark is an ordinary byte", "ab\n\x1a", {{'a', "ab"}, {0, "\x1a"}}},
      {"end-of-file mark inside a line", "a\x1a" "b\ncd\n", {{'a', "a\x1a" "b"}, {'c', "cd"}, {0, ""}}},
      {"zero byte ends the line's text", "ab\0cd\nef\n"s, {{'a', "ab"}, {'e', "ef"}, {0, ""}}},
      {"first byte zero returns 1", "\0abc\nx\n"s, {{1, ""}, {'x', "x"}, {0, ""}}},
      {"first byte above 0x7f is negative", "\xe9t\xe9\n", {{-23, "\xe9t\xe9"}, {0, ""}}},
      {"639 characters are kept", k639 + "\nok\n", {{'x', k639}, {'o', "ok"}, {0, ""}}},
      {"640 characters keep 639", k639 + "y\nok\n", {{'x', k639}, {'o', "ok"}, {0, ""}}},
      {"700 characters keep 639, next line intact", k700 + "\nnext\n",
       {{'x', k639}, {'n', "next"}, {0, ""}}},
      {"long last line without line feed", "a\n" + k700, {{'a', "a"}, {0, k639}}},
      {"form feed inside the kept part of a long line", "\f" + k700 + "\nz\n",
       {{'x', k639}, {'z', "z"}, {0, ""}}},
      {"form feed line feed past the cap joins lines", k700 + "\f\nyy\nz\n",
       {{'x', k639}, {'z', "z"}, {0, ""}}},
      {"zero byte past the cap changes nothing", k700 + "\0\nz\n"s,
       {{'x', k639}, {'z', "z"}, {0, ""}}},
  };
}

void expect_lines(const ReadResult& got, const std::vector<Got>& expected) {
  EXPECT_EQ(got.lines, expected) << "got\n" << show(got.lines) << "expected\n" << show(expected);
  // Catches a reader that repeats its last text: after {0, "cd"} the next call has to give an
  // empty line.
  EXPECT_EQ(got.after_end, (Got{0, ""})) << "a call after the end must return 0 and an empty line";
}

TEST(catalogue_reader, getaline_line_rules) {
  for (const LineRow& row : line_rows()) {
    SCOPED_TRACE(row.name);
    for (const ReadConfig& config : kConfigs) {
      SCOPED_TRACE(config_name(config));
      const ReadResult got =
          read_all(std::make_unique<MemorySource>(row.input, config.chunk), config.block);
      expect_lines(got, row.expected);
      EXPECT_FALSE(got.read_error);
    }
  }
}

TEST(catalogue_reader, getaline_every_split_position_with_small_block) {
  // Lines longer than the block, form feeds and line feeds at every place a
  // read can end: the first read stops at every position in turn.
  for (const LineRow& row : line_rows()) {
    SCOPED_TRACE(row.name);
    // Once the first read has set the phase, every later block boundary
    // moves with it; 40 phases cover two blocks and more.
    const std::size_t last_split = std::min<std::size_t>(row.input.size(), 41);
    for (std::size_t split = 1; split < last_split; ++split) {
      // Two neighbouring block sizes put the block boundaries at different offsets of the same
      // input.
      for (const std::size_t block : {std::size_t{16}, std::size_t{17}}) {
        for (const std::size_t chunk : {kNever, std::size_t{5}, std::size_t{1}}) {
          SCOPED_TRACE("first read " + std::to_string(split) + " bytes, block " +
                       std::to_string(block) + ", chunk " + std::to_string(chunk));
          expect_lines(
              read_all(std::make_unique<MemorySource>(row.input, chunk, kNever, split), block),
              row.expected);
        }
      }
    }
  }
}

TEST(catalogue_reader, getaline_read_error_ends_like_a_last_line) {
  struct Row {
    const char* name;
    std::string input;
    std::size_t fail_at;
    std::vector<Got> expected;
  };
  // The bytes before the error still form a line, returned with 0. With fail_at 5, "ab\ncdef\n"
  // delivers "ab\ncd", so "cd" is the final text. An offset equal to the size, as in the form feed
  // row, puts the error where the end would be.
  const Row rows[] = {
      {"error before the first byte", "ab\ncd\n", 0, {{0, ""}}},
      {"error in the middle of a line", "ab\ncdef\n", 5, {{'a', "ab"}, {0, "cd"}}},
      {"error right after a line feed", "ab\ncd\n", 3, {{'a', "ab"}, {0, ""}}},
      {"error after a form feed", "ab\f", 3, {{0, "ab"}}},
      {"error in a long line", k700 + "\n", 650, {{0, k639}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const ReadConfig& config : kConfigs) {
      SCOPED_TRACE(config_name(config));
      const ReadResult got =
          read_all(std::make_unique<MemorySource>(row.input, config.chunk, row.fail_at), config.block);
      expect_lines(got, row.expected);
      // The lines alone look like a normal end; this flag is what tells a failed read from a
      // finished one.
      EXPECT_TRUE(got.read_error);
      EXPECT_EQ(got.error_number, EIO);
    }
  }
}

// getaline in its plainest form: one character at a time from a stream
// with end-of-file and error indicators, into a 640-byte buffer that keeps
// at most 639 characters; the line's text ends at its first zero byte.
class ReferenceReader {
 public:
  ReferenceReader(std::string data, std::size_t fail_at) : data_(std::move(data)), fail_at_(fail_at) {}

  int getaline(std::string& text) {
    char buf[640];
    std::size_t n = 0;
    buf[0] = '\0';
    bool end = false;
    for (;;) {
      int c = getc();
      // Tested before the form feed branch, so a line feed fetched inside that branch is not seen
      // here and becomes part of the text.
      if (c == '\n') break;
      if (c == kEof) {
        end = true;
        break;
      }
      if (c == '\f') {
        c = getc();  // stored whatever it is
        // A form feed that is the last byte has nothing to protect: it is dropped and the text
        // before it remains.
        if (c == kEof) {
          end = true;
          break;
        }
      }
      // Beyond 639 characters bytes are still consumed and form feeds still paired, so the next
      // line starts in the right place. n stays at most 639, which leaves room for the zero.
      if (n < 639) buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    // Cuts the text at its first zero byte, although the bytes after it were stored and counted
    // toward the cap.
    text.assign(buf, std::find(buf, buf + n, '\0'));
    // The end outranks the first character: a last line without a line feed returns 0 and its text
    // is still set.
    if (end) return 0;
    return buf[0] == '\0' ? 1 : static_cast<signed char>(buf[0]);
  }
  [[nodiscard]] bool error() const { return error_; }
  // Every getaline result and line up to and including the final 0.
  std::vector<Got> read_all() {
    std::vector<Got> lines;
    for (;;) {
      std::string text;
      const int result = getaline(text);
      lines.push_back({result, text});
      if (result == 0) return lines;
    }
  }

 private:
  static constexpr int kEof = -1;
  int getc() {
    // Both indicators stick, so once the input has ended or failed, later calls take nothing more
    // from the data.
    if (error_ || eof_) return kEof;
    // Same order as in MemorySource, error before end, so the two agree when fail_at equals the
    // data size.
    if (pos_ >= fail_at_) {
      error_ = true;
      return kEof;
    }
    if (pos_ == data_.size()) {
      eof_ = true;
      return kEof;
    }
    // The unsigned cast keeps byte 0xff at 255, apart from kEof (-1).
    return static_cast<unsigned char>(data_[pos_++]);
  }
  std::string data_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

std::string random_stream(test::Random& rnd) {
  std::string s;
  const std::size_t length = rnd.below(1500);
  while (s.size() < length) {
    // The value picks a byte class in percent: 15 line feeds, 10 form feeds, 8 carriage returns, 5
    // zero bytes, 2 each of three special bytes, 1 long run and 55 lower-case letters. The special
    // ones are far denser than in a catalogue, so they often meet.
    const std::size_t k = rnd.below(100);
    if (k < 15) {
      s += '\n';
    } else if (k < 25) {
      s += '\f';
    } else if (k < 33) {
      s += '\r';
    } else if (k < 38) {
      s += '\0';
    } else if (k < 40) {
      s += '\x1a';
    } else if (k < 42) {
      // At the start of a line this byte makes the result -1, which must not be mistaken for an
      // end of input.
      s += '\xff';
    } else if (k < 44) {
      s += 'N';
    } else if (k == 44) {
      s += std::string(600 + rnd.below(200), 'L');  // around the 639 cap
    } else {
      s += static_cast<char>('a' + rnd.below(26));
    }
  }
  return s;
}

TEST(catalogue_reader, getaline_matches_character_reference_on_random_streams) {
  // A fixed seed repeats the same streams on every run, so a stream number in a failure message
  // can be found again.
  test::Random rnd(42);
  std::vector<std::size_t> blocks;
  for (std::size_t b = 1; b <= 64; ++b) blocks.push_back(b);
  blocks.push_back(CatalogueReader::kDefaultBlock);
  const std::size_t chunks[] = {1, 2, 7, 100, kNever};
  int failures = 0;
  // Stops after five failures, as each message prints a whole stream and both line lists.
  for (int i = 0; i < 300 && failures < 5; ++i) {
    const std::string data = random_stream(rnd);
    // About one stream in four fails at a drawn offset. The + 1 lets the offset equal the size,
    // which is an error in place of the end.
    const std::size_t fail_at = rnd.one_in(4) ? rnd.below(data.size() + 1) : kNever;

    ReferenceReader ref(data, fail_at);
    const std::vector<Got> expected = ref.read_all();
    for (const std::size_t block : blocks) {
      // Drawn anew for each block size; trying all the pairs on every stream would multiply the
      // work by five.
      const std::size_t chunk = chunks[rnd.below(std::size(chunks))];
      const ReadResult got = read_all(std::make_unique<MemorySource>(data, chunk, fail_at), block);
      if (got.lines != expected || got.read_error != ref.error() || got.after_end != Got{0, ""}) {
        ++failures;
        ADD_FAILURE() << "stream " << i << " \"" << visible(data) << "\"\nblock " << block
                      << " chunk " << chunk << " fail_at " << fail_at << "\ngot (read_error "
                      << got.read_error << ")\n"
                      << show(got.lines) << "expected (read_error " << ref.error() << ")\n"
                      << show(expected);
        // Leaves the block loop after the first mismatch, so one bad stream counts as one failure.
        break;
      }
    }
  }
}

// Catalogue-like streams longer than the reader's index piece (8 KiB): mostly
// plain lines, now and then a form feed, a zero byte or a carriage return,
// so that lines, form feeds and line feeds fall on every side of the piece
// and block boundaries.
std::string long_random_stream(test::Random& rnd) {
  std::string s;
  const std::size_t length = 8000 + rnd.below(40000);
  while (s.size() < length) {
    std::string line(rnd.below(200), 'x');
    for (char& c : line) c = static_cast<char>('0' + rnd.below(10));
    // Overwrites a digit, so the line keeps its length. At the last position, with no carriage
    // return added, the form feed takes the line feed and joins the next line.
    if (rnd.one_in(20) && !line.empty()) line[rnd.below(line.size())] = '\f';
    if (rnd.one_in(50) && !line.empty()) line[rnd.below(line.size())] = '\0';
    if (rnd.one_in(2)) line += '\r';
    // Runs of 700 to 9699 characters: all pass the 639 cap, and the longest span more than a whole
    // 8192-byte piece.
    if (rnd.one_in(300)) line += std::string(700 + rnd.below(9000), 'L');
    s += line;
    s += rnd.one_in(40) ? "\f\n" : "\n";
  }
  if (rnd.one_in(2)) s += "last line without a line feed";
  return s;
}

TEST(catalogue_reader, getaline_matches_character_reference_across_index_pieces) {
  test::Random rnd(7);
  // Sizes just below, at and just above 8192, so block and piece boundaries coincide in one case
  // and drift apart in the others.
  const std::size_t blocks[] = {4096, 8191, 8192, 8193, 12289, 65536, CatalogueReader::kDefaultBlock};
  const std::size_t chunks[] = {1, 100, 4097, kNever};
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const std::string data = long_random_stream(rnd);
    const std::size_t fail_at = rnd.one_in(4) ? rnd.below(data.size() + 1) : kNever;
    ReferenceReader ref(data, fail_at);
    const std::vector<Got> expected = ref.read_all();
    for (const std::size_t block : blocks) {
      const std::size_t chunk = chunks[rnd.below(std::size(chunks))];
      SCOPED_TRACE("block " + std::to_string(block) + " chunk " + std::to_string(chunk));
      const ReadResult got = read_all(std::make_unique<MemorySource>(data, chunk, fail_at), block);
      // Must hold before the loop below, which indexes got.lines by the expected count.
      ASSERT_EQ(got.lines.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_TRUE(got.lines[k] == expected[k]) << "line " << k;
      }
      EXPECT_EQ(got.read_error, ref.error());
    }
  }
}

TEST(catalogue_reader, short_line_after_long_line_takes_nothing_from_it) {
  // The first line has a southern declination and both motions not zero, so anything left over
  // from it would be visible in the second star.
  const std::string long_line =
      with(with(std::string(kStar) + std::string(62, '#'), kDecAt, "-06 23 38.64"), kPmRaAt,
           "-0.0037 -0.004");
  const std::string short_line = with(kStar, 0, "      2").substr(0, 40);
  // A 64-byte block is shorter than the first line of 131 characters, so that line has to be put
  // together across blocks.
  CatalogueReader reader(64);
  reader.attach(std::make_unique<MemorySource>(long_line + "\r\n" + short_line + "\n"));
  ASSERT_NE(reader.getaline(), 0);
  ASSERT_NE(reader.getaline(), 0);
  ASSERT_EQ(reader.line(), short_line);
  StarRecord star;
  // Uses a wide window because the 8.9 of both lines is outside the default one; the line of 40
  // characters is long enough to be examined.
  ASSERT_EQ(classify_line(reader.line(), window(99, -99), star), LineClass::selected);
  EXPECT_EQ(star.Lppm, 2);
  EXPECT_EQ(star.Ldec, 0);
  EXPECT_TRUE(same_bits(star.dec, 0.0));
  EXPECT_TRUE(same_bits(star.rpm, 0.0f));
  EXPECT_TRUE(same_bits(star.dpm, 0.0f));
}

TEST(catalogue_reader, open_reads_a_file_and_refuses_a_directory) {
  // A writable array, because mkdtemp replaces the X characters in place with the name it created.
  char dir[] = "/tmp/vestran_reader_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/cat.dat";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The missing line feed at the end makes the second call return 0 while line() still gives
    // "second".
    std::fputs("first\r\nsecond", f);
    std::fclose(f);
  }
  CatalogueReader reader;
  ASSERT_TRUE(reader.open(path));
  EXPECT_EQ(reader.getaline(), 'f');
  EXPECT_EQ(reader.line(), "first\r");
  EXPECT_EQ(reader.getaline(), 0);
  EXPECT_EQ(reader.line(), "second");
  EXPECT_FALSE(reader.read_error());
  reader.close();

  CatalogueReader on_dir;
  // Cleared first, so that the EISDIR below must come from this open and not from an earlier call.
  errno = 0;
  // A directory has to be refused at open, before any line is asked for, with the reason in errno.
  EXPECT_FALSE(on_dir.open(dir));
  EXPECT_EQ(errno, EISDIR);
  CatalogueReader missing;
  EXPECT_FALSE(missing.open(std::string(dir) + "/missing.dat"));
  EXPECT_EQ(errno, ENOENT);

  // The file goes first, since rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vestran
