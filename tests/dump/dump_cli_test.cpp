// vestran-dump end to end: vestran writes a binary file and its text file
// from a fixture catalogue, and vestran-dump must read back, star for star,
// the values the text file shows; files that do not fit their format must be
// refused with one line that says what was expected and what was found.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "all_codes_record.h"  // vestran-dump --c-struct bh2nLMmRrDdPpsX, made by the build
#include "cli_harness.h"

namespace {

namespace fs = std::filesystem;

const fs::path kVestran = VESTRAN_BIN;
const fs::path kDump = VESTRAN_DUMP_BIN;

std::string fixture(std::string_view name) { return cli::read_file(fs::path(DUMP_FIXTURES) / std::string(name)); }

cli::RunResult run_vestran(const cli::TempDir& dir, std::vector<std::string> args) {
  cli::RunOptions o;
  o.args = std::move(args);
  return cli::run(kVestran, dir, o);
}

cli::RunResult run_dump(const cli::TempDir& dir, std::vector<std::string> args,
                        cli::Stdin in = cli::Stdin::dev_null()) {
  cli::RunOptions o;
  o.args = std::move(args);
  o.in = std::move(in);
  return cli::run(kDump, dir, o);
}

// Every selected star of the catalogue, into out.bin with the format and
// into ppmdata.txt as formatted text lines.
void write_both(const cli::TempDir& dir, std::string_view catalogue_bytes, const std::string& fmt) {
  dir.write("cat.dat", catalogue_bytes);
  const cli::RunResult r = run_vestran(dir, {"cat.dat", "out.bin", "t" + fmt, "99", "-99"});
  ASSERT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    parts.emplace_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};

// The dump's output: a line of names, then one line per record, all ending
// in a line feed.
Table parse_dump(std::string_view out) {
  Table t;
  EXPECT_TRUE(!out.empty() && out.back() == '\n') << "output does not end in a line feed";
  std::vector<std::string> lines = split(out.substr(0, out.empty() ? 0 : out.size() - 1), '\n');
  if (lines.empty()) return t;
  t.names = split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) t.rows.push_back(split(lines[i], '\t'));
  return t;
}

// "\xHH" back to the byte.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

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
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, catalogue, fmt));
  const std::vector<TextStar> text = parse_text_file(dir.read("ppmdata.txt"));
  ASSERT_FALSE(text.empty());
  const std::vector<std::string> files = dir.list();

  // The same string as vestran's: its "t" is accepted and ignored.
  const cli::RunResult r = run_dump(dir, {"out.bin", "t" + fmt});
  ASSERT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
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
  const std::string cat = cli::read_file(SAMPLE_CATALOGUE);
  for (const char* fmt : {"bh2nLMmRrDdPpsX", "f"}) expect_round_trip(cat, fmt);
}

// The compact codes of the fixture's edge stars, as the writer's rules give
// them: 18 h -> 49151, every third hour one unit low, -90 and +90 degrees
// both 0, magnitudes -1.5 -> -149 (read back as -1.50), motions rounded
// half away from zero.
TEST(dump_cli, compact_codes_and_their_values) {
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bmrdps"));
  const cli::RunResult r = run_dump(dir, {"out.bin", "bmrdps"});
  ASSERT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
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
  EXPECT_TRUE(cli::text_equal(expected, r.out, "dump of bmrdps", &why)) << why;
}

// Floats print as the shortest decimal that reads back as the same float,
// with the sign of a negative zero; the 32-bit integers as they are.
TEST(dump_cli, floats_and_integers_print_exactly) {
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bnLMRDP"));
  const cli::RunResult r = run_dump(dir, {"out.bin", "bnLMRDP", "--no-names"});
  ASSERT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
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
  EXPECT_TRUE(cli::text_equal(expected, r.out, "dump of bnLMRDP", &why)) << why;
}

// A file appended to with a count header reads back as both runs.
TEST(dump_cli, appended_file_holds_both_runs) {
  cli::TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  for (int run = 0; run < 2; ++run) {
    const cli::RunResult w = run_vestran(dir, {"cat.dat", "out.bin", "abh2nmsRD", "99", "-99"});
    ASSERT_EQ(w.status(), cli::Status::exited(0)) << w.describe();
  }
  const cli::RunResult r = run_dump(dir, {"--check", "out.bin", "abh2nmsRD"});
  EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "out.bin: matches format \"abh2nmsRD\": star count 18, 2-byte header pad, 18 records of 16 bytes\n");
  const cli::RunResult d = run_dump(dir, {"out.bin", "bh2nmsRD"});
  const Table t = parse_dump(d.out);
  ASSERT_EQ(t.rows.size(), 18u) << d.describe();
  EXPECT_EQ(t.rows[17][0], "17");
  EXPECT_EQ(t.rows[9][1], "100001");  // the second run starts again at the first star
}

// Empty records: the file is its header; a count header still says how many.
TEST(dump_cli, empty_records) {
  cli::TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "none.bin", "b", "99", "-99"}).status(), cli::Status::exited(0));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "count.bin", "bh", "99", "-99"}).status(), cli::Status::exited(0));
  cli::RunResult r = run_dump(dir, {"none.bin", "b"});
  EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "index\n");
  r = run_dump(dir, {"count.bin", "bh"});
  EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, "index\n0\n1\n2\n3\n4\n5\n6\n7\n8\n");
}

// ---------------------------------------------------------------------------
// Files that do not match their format

struct Mismatch {
  const char* name;
  const char* written;                      // format vestran writes with
  const char* read;                         // format vestran-dump is given
  std::size_t keep = std::string::npos;     // cut the file to this many bytes
  const char* append_with = nullptr;        // then append a second run with this format
  const char* first_bytes = nullptr;        // then overwrite the first 4 bytes
  const char* problem;                      // after "does not match format "READ": "
};

const Mismatch kMismatches[] = {
    {"count header not named", "bhnmsRD", "bnmsRD", std::string::npos, nullptr, nullptr,
     "expected a whole number of 16-byte records, found 148 bytes (9 records + 4 bytes)"},
    {"count header named, not written", "bnmsRD", "bhnmsRD", std::string::npos, nullptr, nullptr,
     "expected 4 + 0 + 100001 x 16 = 1600020 bytes for its star count 100001, found 144 bytes "
     "(8 records + 12 bytes)"},
    {"record pad named, not written", "bnmsRD", "bnmsRDx", std::string::npos, nullptr, nullptr,
     "expected a whole number of 17-byte records, found 144 bytes (8 records + 8 bytes)"},
    {"header pad written, not named", "bh2nmsRD", "bhnmsRD", std::string::npos, nullptr, nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 150 bytes (9 records + 2 bytes)"},
    {"header pad without count header, not named", "b2nn", "bnn", std::string::npos, nullptr, nullptr,
     "expected a whole number of 8-byte records, found 74 bytes (9 records + 2 bytes)"},
    {"truncated in the last record", "bhnmsRD", "bhnmsRD", 145, nullptr, nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 145 bytes (8 records + 13 bytes)"},
    {"truncated in the count", "bhnmsRD", "bhnmsRD", 2, nullptr, nullptr,
     "expected at least 4 bytes (4-byte star count), found 2 bytes"},
    {"truncated in the header pad", "bh4n", "bh4n", 6, nullptr, nullptr,
     "expected at least 8 bytes (4-byte star count + 4-byte header pad), found 6 bytes"},
    {"stale count: appended without h", "bhnmsRD", "bhnmsRD", std::string::npos, "abnmsRD", nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 292 bytes (18 records + 0 bytes)"},
    {"another format appended", "bhnmsRD", "bhnmsRD", std::string::npos, "abnx", nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 193 bytes (11 records + 13 bytes)"},
    {"negative count", "bhn", "bhn", std::string::npos, nullptr, "\xff\xff\xff\xff",
     "expected a star count of 0 or more, found -1 in its first 4 bytes"},
    {"header pad holds a record", "bnn", "b4n", std::string::npos, nullptr, nullptr,
     "expected a 4-byte header pad of zero bytes, found a1 86 01 00"},
};

void make_mismatch(const cli::TempDir& dir, const Mismatch& m) {
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "out.bin", m.written, "99", "-99"}).status(), cli::Status::exited(0));
  std::string bytes = dir.read("out.bin");
  if (m.keep != std::string::npos) bytes.resize(m.keep);
  if (m.first_bytes) bytes.replace(0, 4, m.first_bytes, 4);
  dir.write("out.bin", bytes);
  if (m.append_with) {
    ASSERT_EQ(run_vestran(dir, {"cat.dat", "out.bin", m.append_with, "99", "-99"}).status(),
              cli::Status::exited(0));
  }
}

std::string mismatch_message(std::string_view file, const Mismatch& m) {
  return "vestran-dump: " + std::string(file) + ": does not match format \"" + m.read + "\": " + m.problem + "\n";
}

TEST(dump_cli, mismatched_files_are_refused_before_any_record) {
  for (const Mismatch& m : kMismatches) {
    SCOPED_TRACE(m.name);
    cli::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    const std::string before = dir.read("out.bin");
    for (const char* mode : {"", "--check"}) {
      std::vector<std::string> args = {"out.bin", m.read};
      if (*mode) args.insert(args.begin(), mode);
      const cli::RunResult r = run_dump(dir, args);
      EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, mismatch_message("out.bin", m));
    }
    EXPECT_EQ(dir.read("out.bin"), before);
  }
}

// --force prints every whole record after the header pad, whatever the
// count says; the status stays 1.
TEST(dump_cli, force_prints_what_can_be_decoded) {
  struct Case {
    std::size_t mismatch;  // index in kMismatches
    std::size_t records;
  } const cases[] = {{5, 8}, {8, 18}, {0, 9}, {11, 17}, {6, 0}};
  for (const Case& c : cases) {
    const Mismatch& m = kMismatches[c.mismatch];
    SCOPED_TRACE(m.name);
    cli::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    const cli::RunResult r = run_dump(dir, {"--force", "out.bin", m.read});
    EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
    EXPECT_EQ(r.err, mismatch_message("out.bin", m));
    if (c.records == 0 && r.out.empty()) continue;  // nothing after the header to decode
    const Table t = parse_dump(r.out);
    EXPECT_EQ(t.rows.size(), c.records) << r.out;
    if (!t.rows.empty()) {
      EXPECT_EQ(t.rows.back()[0], std::to_string(c.records - 1));
    }
  }
}

// Record pads must be zero bytes: a format read with a pad where the writer
// put a field is reported after the records.
TEST(dump_cli, record_pad_that_holds_data_is_reported) {
  cli::TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "out.bin", "bss", "99", "-99"}).status(), cli::Status::exited(0));
  const cli::RunResult r = run_dump(dir, {"out.bin", "bsX"});
  EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err,
            "vestran-dump: out.bin: does not match format \"bsX\": expected a 2-byte record pad of zero "
            "bytes, found other bytes in 9 records (the first is record 0)\n");
}

// ---------------------------------------------------------------------------
// Standard input

TEST(dump_cli, standard_input_reads_like_the_file) {
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bh2nLMmRrDdPpsX"));
  const cli::RunResult from_file = run_dump(dir, {"out.bin", "bh2nLMmRrDdPpsX"});
  ASSERT_EQ(from_file.status(), cli::Status::exited(0)) << from_file.describe();
  const cli::RunResult from_pipe =
      run_dump(dir, {"-", "bh2nLMmRrDdPpsX"}, cli::Stdin::from_bytes(dir.read("out.bin")));
  EXPECT_EQ(from_pipe.status(), cli::Status::exited(0)) << from_pipe.describe();
  EXPECT_EQ(from_pipe.out, from_file.out);
  const cli::RunResult check =
      run_dump(dir, {"--check", "-", "bh2nLMmRrDdPpsX"}, cli::Stdin::from_bytes(dir.read("out.bin")));
  EXPECT_EQ(check.out,
            "standard input: matches format \"bh2nLMmRrDdPpsX\": star count 9, 2-byte header pad, "
            "9 records of 46 bytes\n");
}

// From a pipe the size is known only at its end: the records come first (at
// most as many as the count says), then the line about the mismatch.
TEST(dump_cli, standard_input_mismatch_is_reported_at_its_end) {
  struct Case {
    std::size_t mismatch;
    std::size_t records;
  } const cases[] = {{5, 8}, {8, 9}, {0, 9}};
  for (const Case& c : cases) {
    const Mismatch& m = kMismatches[c.mismatch];
    SCOPED_TRACE(m.name);
    cli::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    const cli::RunResult r = run_dump(dir, {"-", m.read}, cli::Stdin::from_bytes(dir.read("out.bin")));
    EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
    EXPECT_EQ(r.err, mismatch_message("standard input", m));
    EXPECT_EQ(parse_dump(r.out).rows.size(), c.records);
  }
}

// ---------------------------------------------------------------------------
// Command line

TEST(dump_cli, usage_errors) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } const cases[] = {
      {{}, "vestran-dump: missing FILE and FORMAT"},
      {{"out.bin"}, "vestran-dump: missing FORMAT after 'out.bin'"},
      {{"out.bin", "bn", "more"}, "vestran-dump: extra operand 'more'"},
      {{"--bogus", "out.bin", "bn"}, "vestran-dump: unrecognized option '--bogus'"},
      {{"-z", "out.bin", "bn"}, "vestran-dump: invalid option -- 'z'"},
      {{"--check=yes", "out.bin", "bn"}, "vestran-dump: option '--check' takes no argument"},
      {{"--dtype"}, "vestran-dump: missing FORMAT after --dtype"},
      {{"--c-struct", "bn", "out.bin"}, "vestran-dump: --c-struct takes only FORMAT; extra operand 'out.bin'"},
      {{"--dtype", "--c-struct", "bn"}, "vestran-dump: --dtype and --c-struct cannot be used together"},
      {{"--dtype", "--force", "bn"}, "vestran-dump: --dtype takes no other option"},
      {{"--check", "--force", "out.bin", "bn"}, "vestran-dump: --check and --force cannot be used together"},
      {{"-cn", "out.bin", "bn"}, "vestran-dump: --check prints no columns; --no-names does not go with it"},
      {{"--dtype", "bh2"}, "vestran-dump: format \"bh2\" has no field codes and no record pad: its records are empty"},
  };
  for (const Case& c : cases) {
    cli::TempDir dir;
    const cli::RunResult r = run_dump(dir, c.args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status(), cli::Status::exited(2)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.first_line) + "\nTry 'vestran-dump --help' for more information.\n");
    EXPECT_TRUE(dir.list().empty());
  }
}

TEST(dump_cli, help_and_version) {
  cli::TempDir dir;
  for (const char* opt : {"--help", "-h"}) {
    const cli::RunResult r = run_dump(dir, {opt});
    EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out.rfind("Usage: vestran-dump [OPTION]... FILE FORMAT\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--dtype"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* opt : {"--version", "-V"}) {
    const cli::RunResult r = run_dump(dir, {opt});
    EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, "vestran-dump (VESTRAN) " VESTRAN_VERSION "\n");
  }
}

TEST(dump_cli, unreadable_input) {
  cli::TempDir dir;
  fs::create_directory(dir / "folder");
  cli::RunResult r = run_dump(dir, {"missing.bin", "bn"});
  EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: cannot open missing.bin: No such file or directory\n");
  r = run_dump(dir, {"folder", "bn"});
  EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: folder: read error: Is a directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(dump_cli, full_standard_output_is_a_write_error) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bnmsRD"));
  cli::RunOptions o;
  o.args = {"-c", "exec \"$@\" out.bin bnmsRD > /dev/full", "sh"};
  for (std::string& word : cli::command_words(kDump)) o.args.push_back(std::move(word));
  const cli::RunResult r = cli::run("/bin/sh", dir, o);
  EXPECT_EQ(r.status(), cli::Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: write error on standard output: No space left on device\n");
}

// ---------------------------------------------------------------------------
// Loading a file elsewhere

// The struct printed by --c-struct reads the file vestran wrote, field for
// field the same values as the dump.
TEST(dump_cli, c_struct_reads_the_file) {
  static_assert(sizeof(vestran_record) == 46 && VESTRAN_RECORD_SIZE == 46);
  static_assert(VESTRAN_RECORD_OFFSET == 6);
  cli::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bh2nLMmRrDdPpsX"));
  const std::string bytes = dir.read("out.bin");
  const Table t = parse_dump(run_dump(dir, {"out.bin", "bh2nLMmRrDdPpsX"}).out);
  ASSERT_EQ(t.rows.size(), 9u);
  std::map<std::string, std::size_t> col;
  for (std::size_t j = 0; j < t.names.size(); ++j) col[t.names[j]] = j;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    vestran_record rec;
    std::memcpy(&rec, bytes.data() + VESTRAN_RECORD_OFFSET + i * sizeof rec, sizeof rec);
    // Members of a packed struct are read by value: a reference to one may
    // be misaligned.
    auto v = [](auto member) { return member; };
    const std::vector<std::string>& row = t.rows[i];
    auto num = [&](const char* name) { return std::strtod(row.at(col.at(name)).c_str(), nullptr); };
    auto flt = [&](const char* name) { return std::strtof(row.at(col.at(name)).c_str(), nullptr); };
    EXPECT_EQ(v(rec.number), num("number"));
    EXPECT_EQ(v(rec.ra_ms), num("ra_ms"));
    EXPECT_EQ(v(rec.dec_mas), num("dec_mas"));
    EXPECT_EQ(v(rec.mag), flt("mag"));
    EXPECT_EQ(v(rec.mag_code), num("mag_code"));
    EXPECT_EQ(v(rec.ra_h), flt("ra_h"));
    EXPECT_EQ(v(rec.ra_code), num("ra_code"));
    EXPECT_EQ(v(rec.dec_deg), flt("dec_deg"));
    EXPECT_EQ(std::signbit(v(rec.dec_deg)), std::signbit(flt("dec_deg")));
    EXPECT_EQ(v(rec.dec_code), num("dec_code"));
    EXPECT_EQ(v(rec.pm_ra_s_yr), flt("pm_ra_s_yr"));
    EXPECT_EQ(v(rec.pm_dec_as_yr), flt("pm_dec_as_yr"));
    EXPECT_EQ(v(rec.pm_ra_code), num("pm_ra_code"));
    EXPECT_EQ(v(rec.pm_dec_code), num("pm_dec_code"));
    EXPECT_EQ(std::string(rec.sptype, 2), unescape(row.at(col.at("sptype"))));
    EXPECT_EQ(rec.pad[0], 0);
    EXPECT_EQ(rec.pad[1], 0);
  }
}

// A python3 that can import numpy: the system's first (a python on PATH may
// be one without the system's packages).
std::optional<fs::path> python_with_numpy() {
  std::vector<fs::path> candidates = {"/usr/bin/python3", "/usr/local/bin/python3"};
  if (const char* path = std::getenv("PATH")) {
    for (const std::string& dir : split(path, ':')) {
      if (!dir.empty()) candidates.push_back(fs::path(dir) / "python3");
    }
  }
  for (const fs::path& p : candidates) {
    if (access(p.c_str(), X_OK) != 0) continue;
    cli::TempDir dir;
    cli::RunOptions o;
    o.args = {"-c", "import numpy"};
    if (cli::run(p, dir, o).status() == cli::Status::exited(0)) return p;
  }
  return std::nullopt;
}

// numpy.fromfile(FILE, <the --dtype line>) loads the file vestran wrote with
// the values the dump prints (bit for bit for the floats).
TEST(dump_cli, numpy_loads_the_file_with_the_printed_dtype) {
  const std::optional<fs::path> python = python_with_numpy();
  if (!python) GTEST_SKIP() << "no python3 with numpy; the --dtype text is checked by dump_layout tests";
  for (const char* fmt : {"bh2nLMmRrDdPpsX", "bnmsRD", "b4xXLr", "bnnMmss"}) {
    SCOPED_TRACE(fmt);
    cli::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), fmt));
    const cli::RunResult dtype = run_dump(dir, {"--dtype", fmt});
    ASSERT_EQ(dtype.status(), cli::Status::exited(0)) << dtype.describe();
    const cli::RunResult dump = run_dump(dir, {"out.bin", fmt});
    ASSERT_EQ(dump.status(), cli::Status::exited(0)) << dump.describe();
    dir.write("dump.tsv", dump.out);
    dir.write("dtype.txt", dtype.out);
    cli::RunOptions o;
    o.args = {std::string(DUMP_FIXTURES) + "/numpy_load.py", "out.bin", "dtype.txt", "dump.tsv",
              std::string(fmt).find('h') != std::string::npos ? "count" : "nocount"};
    const cli::RunResult r = cli::run(*python, dir, o);
    EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, "9 records match\n") << r.describe();
  }
}

}  // namespace
