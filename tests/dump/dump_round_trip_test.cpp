// vestran-dump end to end, reading back: vestran writes a binary file and
// its text file from a fixture catalogue, and vestran-dump must read back,
// star for star, the values the text file shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dump_support.h"

namespace {

using namespace e2e;
using namespace dump_test;

// One line of the text file: "%6ld %4.1lf %2s %10.6f %+10.7f %+7.4f %+6.3f\r\n".
struct TextStar {
  long number = 0;
  double mag = 0, ra = 0, dec = 0, pm_ra = 0, pm_dec = 0;
  std::string sptype;
};

std::vector<TextStar> parse_text_file(std::string_view text) {
  std::vector<TextStar> stars;
  for (std::string line : split(text, '\n')) {
    if (line.empty()) continue;
    EXPECT_EQ(line.back(), '\r');
    line.pop_back();
    TextStar s;
    const char* p = line.c_str();
    char* end = nullptr;
    s.number = std::strtol(p, &end, 10);
    s.mag = std::strtod(end, &end);
    // One blank, then exactly two characters of spectral type (blanks kept).
    s.sptype = std::string(end + 1, 2);
    p = end + 3;
    s.ra = std::strtod(p, &end);
    s.dec = std::strtod(end, &end);
    s.pm_ra = std::strtod(end, &end);
    s.pm_dec = std::strtod(end, &end);
    stars.push_back(s);
  }
  return stars;
}

// What a column holds, from the field codes of the format.
enum class Kind {
  number, ra_ms, dec_mas, mag, mag_code, mag_decoded, ra, ra_code, ra_decoded, dec, dec_code,
  dec_decoded, pm_ra, pm_dec, pm_ra_code, pm_ra_decoded, pm_dec_code, pm_dec_decoded, sptype
};

struct Column {
  std::string name;  // before a "_2", "_3" suffix
  Kind kind;
};

std::vector<Column> columns_of(std::string_view fmtmp) {
  std::vector<Column> c;
  for (const char code : fmtmp) {
    switch (code) {
      case 'n': c.push_back({"number", Kind::number}); break;
      case 'L': c.push_back({"ra_ms", Kind::ra_ms}); c.push_back({"dec_mas", Kind::dec_mas}); break;
      case 'M': c.push_back({"mag", Kind::mag}); break;
      case 'm': c.push_back({"mag_code", Kind::mag_code}); c.push_back({"mag", Kind::mag_decoded}); break;
      case 'R': c.push_back({"ra_h", Kind::ra}); break;
      case 'r': c.push_back({"ra_code", Kind::ra_code}); c.push_back({"ra_h", Kind::ra_decoded}); break;
      case 'D': c.push_back({"dec_deg", Kind::dec}); break;
      case 'd': c.push_back({"dec_code", Kind::dec_code}); c.push_back({"dec_deg", Kind::dec_decoded}); break;
      case 'P':
        c.push_back({"pm_ra_s_yr", Kind::pm_ra});
        c.push_back({"pm_dec_as_yr", Kind::pm_dec});
        break;
      case 'p':
        c.push_back({"pm_ra_code", Kind::pm_ra_code});
        c.push_back({"pm_ra_s_yr", Kind::pm_ra_decoded});
        c.push_back({"pm_dec_code", Kind::pm_dec_code});
        c.push_back({"pm_dec_as_yr", Kind::pm_dec_decoded});
        break;
      case 's': c.push_back({"sptype", Kind::sptype}); break;
      default: break;
    }
  }
  return c;
}

std::string without_suffix(const std::string& name) {
  const std::size_t u = name.rfind('_');
  if (u == std::string::npos || u + 1 == name.size()) return name;
  for (std::size_t i = u + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return name;
  }
  return name.substr(0, u);
}

// A float's text strays from the value it stands for by up to two halves of
// the float's last place at v: the rounding to float, and the shortest text.
double float_error(double v) {
  const auto f = static_cast<float>(std::fabs(v));
  return static_cast<double>(std::nextafter(f, INFINITY)) - static_cast<double>(f);
}

constexpr double kRaStep = 24.0 / 65536;    // hours
constexpr double kDecStep = 180.0 / 65536;  // degrees

// Check one dump value against the text line of the same star. The text
// rounds ra to 6, dec to 7, the motions to 4 and 3 decimals; the fixture
// catalogues give magnitudes with one decimal and motions with 4 and 3, so
// the text shows those exactly.
void check_value(Kind kind, const std::string& v, const std::string& code_column, const TextStar& t) {
  const double x = std::strtod(v.c_str(), nullptr);
  const long code = std::strtol(code_column.c_str(), nullptr, 10);
  switch (kind) {
    case Kind::number: EXPECT_EQ(std::strtol(v.c_str(), nullptr, 10), t.number); break;
    case Kind::ra_ms: EXPECT_NEAR(x / 3.6e6, t.ra, 5e-7 + 1 / 3.6e6); break;
    case Kind::dec_mas: EXPECT_NEAR(x / 3.6e6, t.dec, 5e-8 + 1 / 3.6e6); break;
    case Kind::mag: EXPECT_NEAR(x, t.mag, 1e-9 + float_error(x)); break;
    case Kind::mag_decoded:
      EXPECT_NEAR(x, t.mag, 1e-9);
      EXPECT_EQ(std::lround(x * 100), code >= 0 ? code : code - 1) << "decoded " << v << " of code " << code;
      break;
    case Kind::ra: EXPECT_NEAR(x, t.ra, 5e-7 + float_error(x)); break;
    case Kind::ra_decoded:
      EXPECT_NEAR(x, static_cast<double>(code) * kRaStep, 5e-7 + 1e-12) << "decoded " << v << " of code " << code;
      // The writer truncates: the star lies within one step above its code.
      EXPECT_GE(t.ra - x, -1e-6);
      EXPECT_LE(t.ra - x, kRaStep + 1e-6);
      break;
    case Kind::dec: EXPECT_NEAR(x, t.dec, 5e-8 + float_error(x)); break;
    case Kind::dec_decoded:
      EXPECT_NEAR(x, static_cast<double>(code) * kDecStep - 90, 5e-8 + 1e-12);
      if (t.dec == 90.0) {
        EXPECT_EQ(code, 0) << "+90 degrees wraps to code 0";
      } else {
        EXPECT_GE(t.dec - x, -1e-7);
        EXPECT_LE(t.dec - x, kDecStep + 1e-7);
      }
      break;
    case Kind::pm_ra:
    case Kind::pm_ra_decoded: EXPECT_NEAR(x, t.pm_ra, 1e-9); break;
    case Kind::pm_dec:
    case Kind::pm_dec_decoded: EXPECT_NEAR(x, t.pm_dec, 1e-9); break;
    case Kind::sptype: EXPECT_EQ(unescape(v), t.sptype); break;
    case Kind::mag_code: case Kind::ra_code: case Kind::dec_code:
    case Kind::pm_ra_code: case Kind::pm_dec_code: break;  // checked with their decoded column
  }
  if (kind == Kind::pm_ra_decoded) {
    EXPECT_EQ(std::lround(x * 10000), code);
  }
  if (kind == Kind::pm_dec_decoded) {
    EXPECT_EQ(std::lround(x * 1000), code);
  }
}

// The field codes of a format string, "f" expanded (what vestran prints as
// its binary format).
std::string field_codes(std::string_view fmt) {
  std::string codes;
  for (const char c : fmt) {
    if (c == 'f') codes += "nmsRD";
    if (std::string_view("nLMmRrDdPps").find(c) != std::string_view::npos) codes += c;
  }
  return codes;
}

void expect_round_trip(std::string_view catalogue, const std::string& fmt) {
  SCOPED_TRACE("format " + fmt);
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, catalogue, fmt));
  const std::vector<TextStar> text = parse_text_file(dir.read("ppmdata.txt"));
  ASSERT_FALSE(text.empty());
  const std::vector<std::string> files = dir.list();

  // The same string as vestran's: its "t" is accepted and ignored.
  const RunResult r = run_dump(dir, {"out.bin", "t" + fmt});
  ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  std::string warnings;
  for (const char c : fmt) {
    if (std::string_view("btcahfxX124nLMmRrDdPps").find(c) == std::string_view::npos) {
      warnings += std::string("vestran-dump: format character '") + c + "' invalid, ignored\n";
    }
  }
  EXPECT_EQ(r.err, warnings);
  EXPECT_EQ(dir.list(), files) << "vestran-dump wrote a file";

  const Table t = parse_dump(r.out);
  const std::vector<Column> cols = columns_of(field_codes(fmt));
  ASSERT_EQ(t.names.size(), cols.size() + 1) << r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(t.names[0], "index");
  EXPECT_EQ(std::set<std::string>(t.names.begin(), t.names.end()).size(), t.names.size())
      << "column names repeat";
  for (std::size_t j = 0; j < cols.size(); ++j) EXPECT_EQ(without_suffix(t.names[j + 1]), cols[j].name);

  ASSERT_EQ(t.rows.size(), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i) + " (star " + std::to_string(text[i].number) + ")");
    ASSERT_EQ(t.rows[i].size(), t.names.size());
    EXPECT_EQ(t.rows[i][0], std::to_string(i));
    for (std::size_t j = 0; j < cols.size(); ++j) {
      SCOPED_TRACE("column " + t.names[j + 1] + " = " + t.rows[i][j + 1]);
      const std::string& code = j > 0 ? t.rows[i][j] : t.rows[i][j + 1];
      check_value(cols[j].kind, t.rows[i][j + 1], code, text[i]);
    }
  }
}

// Every field code, alone and together, with count header, pads, repeats,
// the preset "f", an appended-to (here: new) file and a character vestran
// skips.
const char* const kFormats[] = {"bnmsRD", "f",        "bhnmsRD", "bh2nLMmRrDdPpsX", "b4xXLr",
                                "bh1pPd", "bnnMmss", "b?s",     "ahb2nRD",         "bnLMmRrDdPps"};

TEST(dump_cli, round_trip_edges_fixture) {
  const std::string cat = fixture("stars.dat");
  for (const char* fmt : kFormats) expect_round_trip(cat, fmt);
}

TEST(dump_cli, round_trip_sample_catalogue) {
  const std::string cat = read_file(SAMPLE_CATALOGUE);
  for (const char* fmt : {"bh2nLMmRrDdPpsX", "f"}) expect_round_trip(cat, fmt);
}

// The compact codes of the fixture's edge stars, as the writer's rules give
// them: 18 h -> 49151, every third hour one unit low, -90 and +90 degrees
// both 0, magnitudes -1.5 -> -149 (read back as -1.50), motions rounded
// half away from zero.
TEST(dump_cli, compact_codes_and_their_values) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bmrdps"));
  const RunResult r = run_dump(dir, {"out.bin", "bmrdps"});
  ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  const std::string expected =
      "index\tmag_code\tmag\tra_code\tra_h\tdec_code\tdec_deg\tpm_ra_code\tpm_ra_s_yr\tpm_dec_code\tpm_dec_as_yr\tsptype\n"
      "0\t920\t9.20\t34358\t12.582275\t32585\t-0.5026245\t-12\t-0.0012\t12\t0.012\tK0\n"
      "1\t1230\t12.30\t0\t0.000000\t0\t-90.0000000\t11\t0.0011\t11\t0.011\tA \n"
      "2\t-149\t-1.50\t49151\t17.999634\t16384\t-45.0000000\t-11\t-0.0011\t-11\t-0.011\tM5\n"
      "3\t-139\t-1.40\t65535\t23.999634\t32768\t0.0000000\t0\t0.0000\t-123\t-0.123\t  \n"
      "4\t550\t5.50\t16383\t5.999634\t32768\t0.0000000\t0\t0.0000\t0\t0.000\tB9\n"
      "5\t0\t0.00\t8191\t2.999634\t65535\t89.9972534\t999\t0.0999\t999\t0.999\tG2\n"
      "6\t1300\t13.00\t57343\t20.999634\t0\t-90.0000000\t-999\t-0.0999\t-999\t-0.999\tF5\n"
      "7\t0\t0.00\t2730\t0.999756\t34588\t4.9987793\t0\t0.0000\t0\t0.000\tK5\n"
      "8\t600\t6.00\t1366\t0.500244\t36412\t10.0085449\t-37\t-0.0037\t-4\t-0.004\tA0\n";
  std::string why;
  EXPECT_TRUE(text_equal(expected, r.out, "dump of bmrdps", &why)) << why;
}

// Floats print as the shortest decimal that reads back as the same float,
// with the sign of a negative zero; the 32-bit integers as they are.
TEST(dump_cli, floats_and_integers_print_exactly) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bnLMRDP"));
  const RunResult r = run_dump(dir, {"out.bin", "bnLMRDP", "--no-names"});
  ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  const std::string expected =
      "0\t100001\t45296789\t-1800000\t9.2\t12.582441\t-0.5\t-0.0012\t0.012\n"
      "1\t2\t0\t-324000000\t12.3\t0\t-90\t0.0011\t0.011\n"
      "2\t3\t64800000\t-162000000\t-1.5\t18\t-45\t-0.0011\t-0.011\n"
      "3\t4\t86399999\t0\t-1.4\t24\t0\t0\t-0.123\n"
      "4\t5\t21600000\t0\t5.5\t6\t-0\t-0\t0\n"
      "5\t9999999\t10800000\t323999990\t0\t3\t90\t0.0999\t0.999\n"
      "6\t123456\t75600000\t324000000\t13\t21\t90\t-0.0999\t-0.999\n"
      "7\t42\t3600000\t18000000\t0\t1\t5\t0\t0\n"
      "8\t7\t1801000\t36032009\t6\t0.50027806\t10.008892\t-0.0037\t-0.004\n";
  std::string why;
  EXPECT_TRUE(text_equal(expected, r.out, "dump of bnLMRDP", &why)) << why;
}

// A file appended to with a count header reads back as both runs.
TEST(dump_cli, appended_file_holds_both_runs) {
  TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  for (int run = 0; run < 2; ++run) {
    const RunResult w = run_vestran(dir, {"cat.dat", "out.bin", "abh2nmsRD", "99", "-99"});
    ASSERT_EQ(w.status(), Status::exited(0)) << w.describe();
  }
  const RunResult r = run_dump(dir, {"--check", "out.bin", "abh2nmsRD"});
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "out.bin: matches format \"abh2nmsRD\": star count 18, 2-byte header pad, 18 records of 16 bytes\n");
  const RunResult d = run_dump(dir, {"out.bin", "bh2nmsRD"});
  const Table t = parse_dump(d.out);
  ASSERT_EQ(t.rows.size(), 18u) << d.describe();
  EXPECT_EQ(t.rows[17][0], "17");
  EXPECT_EQ(t.rows[9][1], "100001");  // the second run starts again at the first star
}

// Empty records: the file is its header; a count header still says how many.
TEST(dump_cli, empty_records) {
  TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "none.bin", "b", "99", "-99"}).status(), Status::exited(0));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "count.bin", "bh", "99", "-99"}).status(), Status::exited(0));
  RunResult r = run_dump(dir, {"none.bin", "b"});
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "index\n");
  r = run_dump(dir, {"count.bin", "bh"});
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "index\n0\n1\n2\n3\n4\n5\n6\n7\n8\n");
}

}  // namespace
