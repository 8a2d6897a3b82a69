// The decoder's fast paths against plain reference code, on a million
// random catalogue lines and on every edge value of every column.
//
// The reference decoder below is written the simplest way: a short line is
// filled up with blanks to 69 columns, every numeric field goes through the
// C library's strtod/strtol in the C locale (atof/atol), and the arithmetic
// is long double written exactly as the decoder's formulas read. Whatever
// the library does (the plain rules, and the fast layer: the reader's block
// search, the magnitude table, the fixed-shape field readers, the
// hand-written %f) must give the same bits.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "fast/fast_line_classifier.h"
#include "fast/fast_text_line.h"
#include "fast/indexed_reader.h"
#include "reading/catalogue_reader.h"
#include "rules/numeric.h"
#include "support/memory_source.h"
#include "support/star_test_support.h"
#include "support/test_util.h"
#include "writing/binary_star_file.h"
#include "writing/text_star_file.h"

namespace vestran {
namespace {

using test::bits;
using test::Random;
using test::visible;

// --- the reference --------------------------------------------------------------

// The x87 long double where there is one; elsewhere the program's own
// extended type (proved against the x87 by soft_extended_test).
#if LDBL_MANT_DIG == 64
using ldouble = long double;
#else
using ldouble = ext;
#endif

double ref_atof(const std::string& padded, std::size_t offset, std::size_t width) {
  return test::c_strtod(std::string_view(padded).substr(offset, width));
}

// Truncation toward zero to 64 bits; out of range saturates, NaN gives 0.
std::int64_t ref_trunc(ldouble x) {
  if (x != x) return 0;  // NaN
  if (x >= 0x1p63L) return std::numeric_limits<std::int64_t>::max();
  if (x < -0x1p63L) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}
std::int32_t ref_low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
std::uint16_t ref_low16(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)); }

// IEEE rounding of a double to float, including overflow to infinity.
float ref_to_float(double x) {
  if (std::isfinite(x) && std::fabs(x) > FLT_MAX) {
    const float big = std::fabs(x) >= 0x1.ffffffp127 ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return x < 0 ? -big : big;
  }
  return static_cast<float>(x);
}

struct RefLine {
  LineClass outcome;
  StarRecord star;  // every field, whatever the outcome (for lines of 33 characters or more)
};

RefLine ref_decode(const std::string& line, double dLow, double dHigh) {
  RefLine r{};
  std::string p = line;
  if (p.size() < 69) p.resize(69, ' ');  // missing columns read as blanks
  StarRecord& s = r.star;

  s.br = ref_atof(p, 19, 4);
  s.Lppm = ref_low32(test::c_strtol(std::string_view(p).substr(0, 7)));
  s.chname[0] = p[24];
  s.chname[1] = p[25];
  s.chname[2] = '\0';

  ldouble rah = ref_atof(p, 27, 2), ram = ref_atof(p, 30, 2), ras = ref_atof(p, 33, 6);
  ldouble d = (ram / 60 + rah) + ras / 3600;
  s.dra = static_cast<double>(d);
  s.Lra = ref_low32(ref_trunc((ras * 1000 + ram * 60000) + rah * 3600000));

  const bool south = p[41] == '-';
  rah = ref_atof(p, 42, 2);
  ram = ref_atof(p, 45, 2);
  ras = ref_atof(p, 48, 5);
  d = (ram / 60 + rah) + ras / 3600;
  s.dec = static_cast<double>(d);
  s.Ldec = ref_low32(ref_trunc((ras * 1000 + ram * 60000) + rah * 3600000));
  if (south) {
    s.dec = -s.dec;
    s.Ldec = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(s.Ldec));
  }

  s.rpm = ref_to_float(ref_atof(p, 55, 7));
  s.dpm = ref_to_float(ref_atof(p, 63, 6));

  if (line.size() <= 32 || line[0] == 'N') {
    r.outcome = LineClass::skipped;
  } else if (s.br <= dLow && s.br > dHigh) {
    r.outcome = LineClass::selected;
  } else {
    r.outcome = LineClass::outside;
  }
  return r;
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t fbits(float f) { return bits(f); }
std::int64_t ref_round_half_away(ldouble x) { return ref_trunc(x >= 0 ? x + 0.5L : x - 0.5L); }

// Every field code, in the order of kAllCodes.
constexpr std::string_view kAllCodes = "nLMmRrDdPps";
std::string ref_encode(const StarRecord& s) {
  const ldouble ra_con = 65536.0 / 24.0;   // the double constants, widened
  const ldouble dec_con = 65536.0 / 180.0;
  std::string out;
  put32(out, static_cast<std::uint32_t>(s.Lppm));
  put32(out, static_cast<std::uint32_t>(s.Lra));
  put32(out, static_cast<std::uint32_t>(s.Ldec));
  put32(out, fbits(ref_to_float(s.br)));
  put16(out, ref_low16(ref_trunc(static_cast<ldouble>(s.br) * 100 + 0.5L)));
  put32(out, fbits(ref_to_float(s.dra)));
  put16(out, ref_low16(ref_trunc(static_cast<ldouble>(s.dra) * ra_con)));
  put32(out, fbits(ref_to_float(s.dec)));
  put16(out, ref_low16(ref_trunc((static_cast<ldouble>(s.dec) + 90) * dec_con)));
  put32(out, fbits(s.rpm));
  put32(out, fbits(s.dpm));
  put16(out, ref_low16(ref_round_half_away(static_cast<ldouble>(s.rpm) * 10000)));
  put16(out, ref_low16(ref_round_half_away(static_cast<ldouble>(s.dpm) * 1000)));
  out += s.chname[0];
  out += s.chname[1];
  return out;
}

std::string ref_text_line(const StarRecord& s) {
  return test::c_printf("%6ld %4.1lf %2s ", static_cast<long>(s.Lppm), s.br, s.chname) +
         test::c_printf("%10.6f %+10.7f %+7.4f %+6.3f\r\n", s.dra, s.dec, static_cast<double>(s.rpm),
                        static_cast<double>(s.dpm));
}

// --- the lines -------------------------------------------------------------------

// Junk never holds x, i or n (either case): strtod would read hexadecimal,
// infinity and NaN, which atof does not. Nor line feed, form feed or zero,
// which the reader would take as line structure.
constexpr std::string_view kNumberChars = " 0123456789+-.eE";
constexpr std::string_view kJunkChars =
    " 0123456789+-.eE\t\v\r/:;#*aAbBcCdDfFzZ\x01\x1a\x7f\x80\xe9\xff";

struct Column {
  std::size_t offset, width;
  std::vector<std::string> edges;  // written as they stand, cut or filled with blanks
};

std::string fit(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string two_digits(Random& rnd, int limit) {
  const auto v = rnd.below(static_cast<std::size_t>(limit));
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}
std::string digits(Random& rnd, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + rnd.below(10));
  return s;
}

// A value the catalogue would hold in the column.
std::string typical(Random& rnd, std::size_t offset) {
  switch (offset) {
    case 0: {  // number, right-aligned
      std::string n = std::to_string(1 + rnd.below(rnd.one_in(2) ? 9'999'999 : 999));
      return std::string(7 - n.size(), ' ') + n;
    }
    case 19: {  // magnitude " 9.2", "12.3", "-1.5"
      const std::size_t t = rnd.below(180);
      if (t < 15) return "-" + std::to_string(t / 10) + "." + std::to_string(t % 10);
      const std::size_t m = t - 15;
      return (m < 100 ? " " : "") + std::to_string(m / 10) + "." + std::to_string(m % 10);
    }
    case 27: return two_digits(rnd, 24);
    case 30: case 45: return two_digits(rnd, 60);
    case 33: return two_digits(rnd, 60) + "." + digits(rnd, 3);
    case 42: return two_digits(rnd, 91);
    case 48: return two_digits(rnd, 60) + "." + digits(rnd, 2);
    case 55: return std::string(1, rnd.pick("+-")) + "0." + digits(rnd, 4);
    case 63: return std::string(1, rnd.pick("+-")) + "0." + digits(rnd, 3);
    default: return "";
  }
}

const std::vector<Column>& columns() {
  static const std::vector<Column> kColumns = {
      {0, 7, {"      1", "9999999", "-999999", "       ", "0000000", "  -0   ", "1e5    ", "+123   ",
              "\t\v 42  ", "12 34  "}},
      {19, 4, {"-0.0", " 0.0", "99.9", "-9.9", " 6.0", " 5.9", " 6.1", "-99.", "    ", "9.2 ", "-.5 ",
               "+1.5", " 1e1", "1e-5", "9e99", "-9e9", ".   ", "-   ", "0.00", "-0  ", "  -1", "\t9.2",
               "1.05", "12.3", "12.2", " 9.2", "-1.5", "7.0 ", " 7.0"}},
      {24, 2, {"K0", "  ", "M ", " 9", "\x80\xff"}},
      {27, 2, {"00", "23", "24", "99", "  ", "-0", "- ", "+9", " .", ".5", "5.", "1e", "e1", "-9"}},
      {30, 2, {"00", "59", "60", "99", "  ", "-0", "-5", ".9", "9."}},
      {33, 6, {"59.999", "00.009", "01.001", "32.001", "56.789", "99.999", "00.000", "-0.000",
               "9e9999", "-9e999", "1e+300", "9e307 ", ".00001", "5e-324", "      ", "0.0005", "60.000",
               "1e18  ", "-1e19 ", "9.9e15"}},
      {42, 2, {"00", "90", "99", "  ", "-0", "-9", "89"}},
      {45, 2, {"00", "59", "60", "  ", "-0"}},
      {48, 5, {"00.29", "32.01", "59.99", "00.00", "-0.00", "9e999", "1e300", "99.99", "0.005", "     ",
               "60.00", "1e15 ", "-1e16"}},
      {55, 7, {"-0.0011", "+0.0011", "-0.0000", "+0.0000", "+9.9999", "-9.9999", "3.2768 ", "-1e39  ",
               "1e38   ", "3.5e38 ", "0.00005", "-0.0005", "       ", "-1e-46 ",
               "1e-45  ", "+.5    ", "3403e35", "3402e35"}},
      {63, 6, {"-0.011", "+0.011", "-0.123", "-0.000", "+0.000", "32.767", "32.768", "1e39  ", "-1e-46",
               "1e-45 ", "      ", "-65.5 ", "99.999"}},
  };
  return kColumns;
}

std::string random_content(Random& rnd, const Column& c) {
  const std::size_t k = rnd.below(100);
  if (k < 50) return fit(typical(rnd, c.offset), c.width);
  if (k < 65) return fit(c.edges[rnd.below(c.edges.size())], c.width);
  if (k < 71) return std::string(c.width, ' ');
  std::string s;
  if (k < 79) {  // typical with blanks poked in
    s = fit(typical(rnd, c.offset), c.width);
    for (char& ch : s) {
      if (rnd.one_in(3)) ch = ' ';
    }
    return s;
  }
  const std::string_view alphabet = k < 91 ? kNumberChars : kJunkChars;
  for (std::size_t i = 0; i < c.width; ++i) s += rnd.pick(alphabet);
  return s;
}

// A line of the catalogue's layout: typical values, edge values, blanks and
// junk in the fields, and something in the columns between them, which no
// field may read.
std::string random_line(Random& rnd) {
  std::string line(69, ' ');
  for (char& ch : line) {
    if (rnd.one_in(4)) ch = rnd.pick(kJunkChars);
  }
  for (const Column& c : columns()) line.replace(c.offset, c.width, random_content(rnd, c));
  // The declination sign.
  const std::size_t s = rnd.below(10);
  line[41] = s < 4 ? '-' : s < 7 ? '+' : s < 9 ? ' ' : rnd.pick(kJunkChars);

  const std::size_t shape = rnd.below(100);
  if (shape < 8) {
    line.resize(rnd.below(69));  // short: 0 to 68 characters
  } else if (shape < 20) {
    const std::size_t extra = rnd.below(rnd.one_in(10) ? 700 : 70);
    for (std::size_t i = 0; i < extra; ++i) line += rnd.pick(kJunkChars);
  } else if (shape < 22) {
    line[0] = 'N';
  } else if (shape < 23) {
    line[0] = 'n';
  }
  return line;
}

// Lines of a typical star with one edge value put in, for every edge value
// of every column.
std::vector<std::string> edge_lines() {
  std::vector<std::string> lines;
  const std::string base = test::example_line();
  for (const Column& c : columns()) {
    for (const std::string& e : c.edges) {
      lines.push_back(test::with(base, c.offset, fit(e, c.width)));
      for (const char sign : {'-', '+', ' '}) {
        std::string l = lines.back();
        l[41] = sign;
        lines.push_back(l);
      }
    }
  }
  for (std::size_t length = 0; length <= 69; ++length) lines.push_back(base.substr(0, length));
  return lines;
}

// --- the comparison --------------------------------------------------------------

struct Window {
  double dLow, dHigh;
};
const Window kWindows[] = {
    {6.0, -99.0},  {99.0, -99.0}, {0x1.2666666666666p+3, -1.5},  // 9.2 and -1.5 as the catalogue has them
    {0.0, -0.0},   {-0.0, -1.0},  {7.0, 7.0},
    {12.3, 12.2},  {1e300, -1e300}, {std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()},
};

std::string differences(const StarRecord& a, const StarRecord& r) {
  std::string d;
  auto note = [&](const char* name, const std::string& got, const std::string& want) {
    d += std::string("  ") + name + ": got " + got + ", reference " + want + "\n";
  };
  if (a.Lppm != r.Lppm) note("Lppm", std::to_string(a.Lppm), std::to_string(r.Lppm));
  if (bits(a.br) != bits(r.br)) note("br", test::hex_and_dec(a.br), test::hex_and_dec(r.br));
  if (std::memcmp(a.chname, r.chname, 3) != 0) {
    note("chname", visible(std::string_view(a.chname, 3)), visible(std::string_view(r.chname, 3)));
  }
  if (bits(a.dra) != bits(r.dra)) note("dra", test::hex_and_dec(a.dra), test::hex_and_dec(r.dra));
  if (a.Lra != r.Lra) note("Lra", std::to_string(a.Lra), std::to_string(r.Lra));
  if (bits(a.dec) != bits(r.dec)) note("dec", test::hex_and_dec(a.dec), test::hex_and_dec(r.dec));
  if (a.Ldec != r.Ldec) note("Ldec", std::to_string(a.Ldec), std::to_string(r.Ldec));
  if (bits(a.rpm) != bits(r.rpm)) note("rpm", test::hex_and_dec(a.rpm), test::hex_and_dec(r.rpm));
  if (bits(a.dpm) != bits(r.dpm)) note("dpm", test::hex_and_dec(a.dpm), test::hex_and_dec(r.dpm));
  return d;
}

const char* name_of(LineClass c) {
  switch (c) {
    case LineClass::skipped: return "skipped";
    case LineClass::outside: return "outside";
    case LineClass::selected: return "selected";
  }
  return "?";
}

class Checker {
 public:
  Checker() {
    for (const Window& w : kWindows) {
      RunSettings s;
      s.dLow = w.dLow;
      s.dHigh = w.dHigh;
      settings_.push_back(s);
    }
    for (const RunSettings& s : settings_) classifiers_.emplace_back(s, kAllFields);
  }

  // Compares everything the library makes of one line with the reference.
  void check(const std::string& line, std::size_t window) {
    if (failures_ >= 20) return;
    const RunSettings& s = settings_[window];
    const RefLine ref = ref_decode(line, s.dLow, s.dHigh);
    std::string report;

    StarRecord by_classify;
    const LineClass c1 = classify_line(line, s, by_classify);
    StarRecord by_classifier;
    const LineClass c2 = classifiers_[window].classify(line, by_classifier);
    if (c1 != ref.outcome) report += std::string("classify_line: ") + name_of(c1) + "\n";
    if (c2 != ref.outcome) report += std::string("fast::LineClassifier: ") + name_of(c2) + "\n";
    if (c1 == LineClass::selected && ref.outcome == LineClass::selected) {
      report += differences(by_classify, ref.star).empty() ? "" : "classify_line fields:\n" +
                                                                   differences(by_classify, ref.star);
    }
    if (c2 == LineClass::selected && ref.outcome == LineClass::selected) {
      report += differences(by_classifier, ref.star).empty()
                    ? ""
                    : "fast::LineClassifier fields:\n" + differences(by_classifier, ref.star);
    }
    if (line.size() >= 33) {
      StarRecord star;
      decode_star(line, star);
      const std::string d = differences(star, ref.star);
      if (!d.empty()) report += "decode_star fields:\n" + d;
      StarRecord fast_star;
      fast_star.br = star.br;
      fast::decode_fields(line, fast_star, kAllFields);
      const std::string fd = differences(fast_star, ref.star);
      if (!fd.empty()) report += "fast::decode_fields fields:\n" + fd;

      char record[kAllCodes.size() * kMaxFieldSize];
      const std::size_t n = encode_fields(kAllCodes, ref.star, record);
      const std::string expected_record = ref_encode(ref.star);
      if (std::string_view(record, n) != expected_record) {
        report += "encode_fields: " + test::hex_bytes(std::string_view(record, n)) +
                  "\n    reference: " + test::hex_bytes(expected_record) + "\n";
      }
      if (text_lines_ % 2 == 0) {  // every other star: printf is the slow part
        char text[kMaxTextLine];
        const std::size_t t = format_text_line(ref.star, text);
        const std::string expected_text = ref_text_line(ref.star);
        if (std::string_view(text, t) != expected_text) {
          report += "format_text_line: \"" + visible(std::string_view(text, t)) +
                    "\"\n       reference: \"" + visible(expected_text) + "\"\n";
        }
        const std::size_t ft = fast::format_text_line(ref.star, text);
        if (std::string_view(text, ft) != expected_text) {
          report += "fast::format_text_line: \"" + visible(std::string_view(text, ft)) +
                    "\"\n             reference: \"" + visible(expected_text) + "\"\n";
        }
      }
      ++text_lines_;
    }
    ++checked_;
    if (!report.empty()) {
      ++failures_;
      ADD_FAILURE() << "line \"" << visible(line) << "\" (" << line.size() << " characters), window "
                    << test::hex_and_dec(s.dHigh) << " < m <= " << test::hex_and_dec(s.dLow)
                    << "\nreference outcome " << name_of(ref.outcome) << "\n"
                    << report;
    }
  }
  [[nodiscard]] long checked() const { return checked_; }

 private:
  std::vector<RunSettings> settings_;
  std::vector<fast::LineClassifier> classifiers_;
  long checked_ = 0;
  long text_lines_ = 0;
  int failures_ = 0;
};

TEST(differential, every_edge_value_of_every_column) {
  Checker checker;
  const std::vector<std::string> lines = edge_lines();
  for (const std::string& line : lines) {
    for (std::size_t w = 0; w < std::size(kWindows); ++w) checker.check(line, w);
  }
  EXPECT_EQ(checker.checked(), static_cast<long>(lines.size() * std::size(kWindows)));
}

TEST(differential, a_million_random_lines_through_the_reader) {
  const long kLines = 1'000'000 / test::sample_divisor();
  Random rnd(0x5eed'ca7a'1061'0e01);
  // The catalogue as a byte stream: LF or CR LF line ends, now and then a
  // form feed before a line (a page break, dropped by the reader).
  std::vector<std::string> expected;
  expected.reserve(static_cast<std::size_t>(kLines));
  std::string stream;
  stream.reserve(static_cast<std::size_t>(kLines) * 90);
  for (long i = 0; i < kLines; ++i) {
    std::string line = random_line(rnd);
    const bool crlf = rnd.one_in(2);
    if (!line.empty() && rnd.one_in(50)) stream += '\f';  // before a line feed it would join lines
    stream += line;
    if (crlf) {
      stream += '\r';
      line += '\r';  // the carriage return stays in the line
    }
    stream += '\n';
    expected.push_back(std::move(line));
  }

  CatalogueReader reader;  // the default block
  reader.attach(std::make_unique<test::MemorySource>(test::MemorySource::borrowed, stream,
                                                      test::MemorySource::Shape{.chunk = 100'003}));
  Checker checker;
  Random windows(11);
  int mismatches = 0;
  for (long i = 0; i < kLines; ++i) {
    const int result = reader.getaline();
    const std::string_view got = reader.line();
    const std::string& want = expected[static_cast<std::size_t>(i)];
    const std::string_view want_kept = std::string_view(want).substr(0, 639);
    if ((result == 0 || got != want_kept) && mismatches++ < 10) {
      ADD_FAILURE() << "line " << i << ": getaline " << result << " \"" << visible(got)
                    << "\"\nexpected \"" << visible(want_kept) << "\"";
    }
    checker.check(std::string(got), windows.below(std::size(kWindows)));
  }
  EXPECT_EQ(reader.getaline(), 0);
  EXPECT_EQ(reader.line(), "");
  EXPECT_EQ(checker.checked(), kLines);
}


// Bytes from memory in pieces of random size (from `seed`), with an
// optional read error at a given offset.
test::MemorySource random_pieces(const std::string& data, std::uint64_t seed, std::size_t error_at) {
  auto rnd = std::make_shared<Random>(seed);
  return test::MemorySource(test::MemorySource::borrowed, data,
                            {.fail_at = error_at, .piece = [rnd] { return 1 + rnd->below(rnd->one_in(4) ? 5 : 20000); }});
}

// A byte stream dense in what makes getaline hard: form feeds (before line
// feeds, doubled, at the end), zero bytes, carriage returns, 0x1A, empty
// lines and lines longer than 639 characters or than the block.
std::string hard_stream(Random& rnd) {
  std::string bytes;
  const std::size_t lines = 1 + rnd.below(400);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t kind = rnd.below(10);
    const std::size_t length = kind == 0 ? 0 : kind == 1 ? 600 + rnd.below(2000) : rnd.below(140);
    static constexpr std::string_view kBytes = "0123456789 .-+NabcXYZ\r\f\x1a";
    for (std::size_t k = 0; k < length; ++k) {
      const std::size_t odd = rnd.below(200);
      bytes += odd == 0 ? '\f' : odd == 1 ? '\0' : odd == 2 ? '\r' : rnd.pick(kBytes);
    }
    if (rnd.one_in(30)) bytes += '\f';  // joins this line to the next
    bytes += '\n';
  }
  if (rnd.one_in(3)) bytes.resize(bytes.size() - 1 - rnd.below(std::min<std::size_t>(bytes.size(), 50)));
  return bytes;
}

TEST(differential, indexed_getaline_equals_the_plain_block_reader) {
  Random rnd(0x6e7a'11e5'0b10'c4ed);
  static constexpr std::size_t kBlocks[] = {1, 2, 3, 64, 639, 640, 641, 1000, 8191, 8193, 100'000,
                                            CatalogueReader::kDefaultBlock};
  std::size_t bytes_read = 0;
  int failures = 0;
  for (int round = 0; round < 3000 && failures < 5; ++round) {
    const std::string bytes = hard_stream(rnd);
    const std::size_t block = kBlocks[rnd.below(std::size(kBlocks))];
    const std::size_t error_at = rnd.one_in(5) ? rnd.below(bytes.size() + 1) : SIZE_MAX;
    const std::uint64_t seed = rnd.next();
    test::MemorySource plain_source = random_pieces(bytes, seed, error_at);
    test::MemorySource fast_source = random_pieces(bytes, seed, error_at);
    BlockReader plain(block);
    fast::IndexedReader indexed(block);
    plain.attach(&plain_source);
    indexed.attach(&fast_source);
    for (long line = 0;; ++line) {
      const int want = plain.getaline();
      const int got = indexed.getaline();
      if (got != want || indexed.line() != plain.line() || indexed.read_error() != plain.read_error()) {
        ++failures;
        ADD_FAILURE() << "round " << round << " block " << block << " line " << line << ": getaline "
                      << got << " \"" << visible(indexed.line()) << "\"\nplain " << want << " \""
                      << visible(plain.line()) << "\"";
        break;
      }
      if (want == 0) break;
    }
    bytes_read += bytes.size();
  }
  EXPECT_GT(bytes_read, std::size_t{100'000'000});
}

}  // namespace
}  // namespace vestran
