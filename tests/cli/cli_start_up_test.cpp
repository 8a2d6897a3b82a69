// End to end, the start of a run: the banner and usage, the defaults, the
// magnitude window from the limits, the locale, and the counting run that
// writes nothing. Also the fixtures and the harness these tests stand on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// The fixtures hold what these tests assume of them.

TEST(cli_fixtures, star_lines_sit_in_their_columns) {
  const std::string last = fixture_bytes("last-line-without-lf.dat");
  // The whole file is compared, so a line feed added after the second star fails here. Without
  // this, a test that needs an unterminated last line could lose its point unnoticed.
  EXPECT_EQ(last, plain_star(1) + "\n" + plain_star(2));
  const std::string ex = fixture_bytes("worked-examples.dat");
  std::istringstream lines(ex);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // getline removes the LF alone, so a line saved with CR LF would count 70 characters and fail.
    EXPECT_EQ(line.size(), 69u) << line;
    // n has already been raised, so the first line is held against kExamples[0]. atol skips any
    // blanks that pad the number within its seven columns.
    EXPECT_EQ(std::atol(line.substr(0, 7).c_str()), kExamples[n - 1].Lppm) << line;
  }
  // Also catches an empty fixture, for which the loop above checks nothing.
  EXPECT_EQ(n, kExampleCount);
}

// The harness itself: a hung child is killed at its timeout, a missing
// program shows as status 127.
TEST(cli_harness, timeout_and_exec_failure) {
  TempDir dir;
  RunOptions o;
  // sleep would end by itself after 10 seconds, well past the 5 s bound below. A return within
  // that bound, together with the timed_out status, shows that the child was ended early and not
  // simply waited for.
  o.args = {"10"};
  o.timeout = 100ms;
  const auto t0 = std::chrono::steady_clock::now();
  const RunResult r = run("/bin/sleep", dir, o);
  EXPECT_EQ(r.status().how, Status::How::timed_out) << r.describe();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(run(dir / "no-such-program", dir, {}).status(), Status::exited(127));
}

// ---------------------------------------------------------------------------
// Start-up: banner, usage, defaults, arguments

// The version request: two lines, the arithmetic of this build named, no
// banner, no file opened or made, whatever follows.
TEST(cli_start_up, version_names_the_arithmetic) {
  // Version and arithmetic come from macros, so the expected text follows the build's settings
  // without an edit here.
  const std::string version = std::string("vestran ") + VESTRAN_EXPECTED_VERSION + "\narithmetic: " +
                              VESTRAN_EXPECTED_ARITHMETIC + "\n";
  // The catalogue carries the default name, so a run that overlooked the option would find its
  // input and go on to print a banner, which the exact output would show.
  const File cat = fixture_as("ppm-full-lines.dat", "ppmnorth.dat");
  check_all({
      {.name = "--version", .given = {cat}, .args = {"--version"}, .out = version},
      {.name = "-V", .given = {cat}, .args = {"-V"}, .out = version},
      {.name = "-V before a whole command line", .given = {cat},
       .args = {"-V", "out.bin", "bnmsRD", "6", "-99"}, .out = version},
  });
}

TEST(cli_start_up, banner_usage_and_defaults) {
  // The exit status of an unreadable catalogue is the length of its failure line modulo 256. The
  // fixed part takes 22 characters: ppmnorth.dat has 12 and gives 34, dir.dat has 7 and gives 29.
  // A name of 234 makes 256, which would wrap to 0 and pass for success, so 255 is expected
  // instead; one character more makes 257, which wraps to 1.
  const std::string long_name(234, 'c');  // message of 256 characters
  const std::string ppm = fixture_bytes("ppm-full-lines.dat");
  // The usage requests differ in one point: -h adds the place of the manual, while / and ?x print
  // the usage alone. In the failing runs the format message still comes before the catalogue
  // error. In the default run the 7.1 star fails m <= 6, which leaves two 16-byte records;
  // magnitudes are stored in hundredths, 5.5 as 550 and 3.2 as 320.
  check_all({
      {.name = "a first argument '/' asks for usage; no file is opened or made",
       .given = {fixture_as("ppm-full-lines.dat", "ppmnorth.dat")},
       .args = {"/"},
       .out = kBanner + kUsage},
      {.name = "'?x' asks for usage, whatever follows",
       .given = {fixture_as("ppm-full-lines.dat", "cat.dat")},
       .args = {"?x", "out.bin", "bn"},
       .out = kBanner + kUsage},
      {.name = "'-h' asks for usage and names the manual",
       .args = {"-h"},
       .out = kBanner + kUsage + manual_at(VESTRAN_SOURCE_MANUAL)},
      {.name = "no arguments and no ppmnorth.dat: the reason and a hint",
       .out = kBanner + bin_format("nmsRD") + cant_read("ppmnorth.dat"),
       .err = note_cant_read("ppmnorth.dat", "No such file or directory", true),
       .status = 34},
      // ppmnorth.dat, ppmdat.bin, bnmsRD, -99 < m <= 6: stars 1 (5.5) and 3 (3.2)
      {.name = "no arguments: default catalogue, output, format and window",
       .given = {{"ppmnorth.dat", ppm}},
       .out = kBanner + bin_format("nmsRD") + summary(3, "ppmnorth.dat", 2, 2),
       .expect = {{"ppmdat.bin",
                   le32_bytes(1) + le16_bytes(550) + "B5" + le32_bytes(0x4185DBB7) + le32_bytes(0xC0CC9C32) +
                   le32_bytes(3) + le16_bytes(320) + "F2" + le32_bytes(0x41BC6651) + le32_bytes(0xC242226F)}}},
      {.name = "a catalogue that is a folder cannot be read",
       .setup = [](const TempDir& d) { fs::create_directory(d / "dir.dat"); },
       .args = {"dir.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read("dir.dat"),
       .err = note_cant_read("dir.dat", "Is a directory"),
       .status = 29},
      {.name = "a 256-character failure line ends with 255, not 0",
       .args = {long_name, "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read(long_name),
       .err = note_cant_read(long_name, "No such file or directory"),
       .status = 255},
      {.name = "a 257-character failure line ends with 1",
       .args = {long_name + "c", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read(long_name + "c"),
       .err = note_cant_read(long_name + "c", "No such file or directory"),
       .status = 1},
  });
}

// magnitude-window.dat: stars 1..14 with magnitudes -120 -110 -99 -98 (blank)
// 5.9 6.0 6.1 7.0 8.0 8.1 9.1 9.2 9.3; a star is selected when dHigh < m <= dLow.
TEST(cli_start_up, magnitude_limits) {
  // limits holds whatever follows the format argument, so an empty list leaves both limits at
  // their defaults. err stays empty in rows whose limits are plain numbers.
  struct Row {
    std::string name;
    std::vector<std::string> limits;
    std::string selected;  // records of "bn"
    long count;
    std::string err = {};  // how a limit that is not a plain number was read
  };
  // The lower end is open and the upper end closed. With -120 alone the other limit is -99, the
  // two change places, and stars 2 (-110) and 3 (-99) remain, while star 1 at -120 itself is out.
  // A blank magnitude counts as 0.0, so star 5 is in for a limit of 0 but out for 0 < m <= 9.
  // Reading 6,5 as 6.5 would let in star 8 (6.1), and star 13 shows that 9.2 as a limit still
  // includes a magnitude of 9.2.
  const std::vector<Row> rows = {
      {"default window -99 < m <= 6", {}, numbers({4, 5, 6, 7}), 4},
      {"6.0 -99", {"6.0", "-99"}, numbers({4, 5, 6, 7}), 4},
      {"-99 6.0: limits in either order", {"-99", "6.0"}, numbers({4, 5, 6, 7}), 4},
      {"only the fourth: 8 gives -99 < m <= 8", {"8"}, numbers({4, 5, 6, 7, 8, 9, 10}), 7},
      {"only the fourth: -120 is exchanged, -120 < m <= -99", {"-120"}, numbers({2, 3}), 2},
      {"equal limits select nothing", {"7", "7"}, "", 0},
      {"an empty limit is 0.0", {""}, numbers({4, 5}), 2, note_limit("", "0")},
      {"a limit without a number is 0.0", {"abc"}, numbers({4, 5}), 2, note_limit("abc", "0")},
      {"decimal only: 0x10 is 0", {"0x10"}, numbers({4, 5}), 2, note_limit("0x10", "0")},
      {"decimal only: inf is 0", {"inf"}, numbers({4, 5}), 2, note_limit("inf", "0")},
      {"a decimal comma: 6,5 is 6", {"6,5"}, numbers({4, 5, 6, 7}), 4, note_limit("6,5", "6")},
      {"both limits told", {"six", "9,2"}, numbers({6, 7, 8, 9, 10, 11}), 6,
       note_limit("six", "0") + note_limit("9,2", "9")},
      {"an exponent: 1e1 is 10", {"1e1"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 11},
      {"9.2", {"9.2"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), 10},
      {"leading blanks and a plus sign", {"  +9.2"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), 10},
      {"arguments past the fifth are ignored", {"6", "-99", "1", "2"}, numbers({4, 5, 6, 7}), 4},
  };
  for (const auto& row : rows) {
    Case c{.name = row.name, .given = {fixture_as("magnitude-window.dat", "cat.dat")}};
    c.args = {"cat.dat", "out.bin", "bn"};
    c.args.insert(c.args.end(), row.limits.begin(), row.limits.end());
    // All 14 lines are read whatever the window is; only the saved and total counts follow the
    // row.
    c.out = kBanner + bin_format("n") + summary(14, "cat.dat", row.count, row.count);
    // A row that selects nothing still names out.bin, because an empty window leaves an empty file
    // and not a missing one.
    c.expect = {{"out.bin", row.selected}};
    c.err = row.err;
    check(c);
  }
}

// A locale whose decimal separator is a comma, from `locale -a`; empty if
// none is installed.
std::string comma_locale() {
  TempDir dir;
  RunOptions o;
  o.args = {"-a"};
  const RunResult r = run("/usr/bin/locale", dir, o);
  std::istringstream names(r.out);
  std::string name;
  while (std::getline(names, name)) {
    // Builds a separate locale object and leaves the locale of the test process as it is. A name
    // that is listed but cannot be loaded gives a null object and is passed over.
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) continue;
    // The string belongs to the locale object, so it is compared before the object is freed; only
    // the result is kept.
    const bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0;
    freelocale(loc);
    if (comma) return name;
  }
  // Reached when no listed name qualifies, an empty list included. The caller takes the empty
  // string as a reason to skip.
  return {};
}

// If the program read its limit by the rules of the locale, 9.2 would stop at the point and become
// 9. Stars 12 (9.1) and 13 (9.2) would then drop out, and the count would be 8 instead of 10.
TEST(cli_start_up, comma_decimal_locale_changes_nothing) {
  const std::string loc = comma_locale();
  // A machine without such a locale cannot show the effect, so the test is skipped there and does
  // not count as failed.
  if (loc.empty()) GTEST_SKIP() << "no locale with a decimal comma is installed (locale -a)";
  const std::vector<std::string> env = locale_env(loc);
  check({.name = "limit 9.2 under " + loc,
         .given = {fixture_as("magnitude-window.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin", "bn", "9.2"},
         .env = env,
         .out = kBanner + bin_format("n") + summary(14, "cat.dat", 10, 10),
         .expect = {{"out.bin", numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13})}}});
  // Every field and the formatted text line, decoded and printed under the locale.
  const std::string all = "nLMmRrDdPps";
  // Here the risk lies in the output as well: a comma could appear in the text line, or the
  // catalogue's decimals could be cut short and change the binary fields. The expected bytes are
  // the same ones used without a special locale.
  check({.name = "every field and the text line under " + loc,
         .given = {fixture_as("worked-examples.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin", "bt" + all, "20"},
         .env = env,
         .out = kBanner + bin_format(all) + creating_text("ppmdata.txt") + summary(9, "cat.dat", 9, 9),
         .expect = {{"out.bin", example_records(all)}, {"ppmdata.txt", example_text()}}});
}

// ---------------------------------------------------------------------------
// Counting run

TEST(cli_counting_run, no_output_switch_counts_and_writes_nothing) {
  // The stars are still selected and counted although nothing is written, so the window matters:
  // without a limit argument 7 of the 9 examples fall in -99 < m <= 6, with 20 all 9 do. The
  // output name is given in each case but never used. Field codes, c, a, h and pads do not ask for
  // a file by themselves; that takes b or t.
  check_all({
      {.name = "empty format string",
       .given = {fixture_as("worked-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "", "20"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 9, 9),
       .err = note_counts_only("")},
      {.name = "field codes without b: counting",
       .given = {fixture_as("worked-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "nmsRD"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 7, 7),
       .err = note_counts_only("nmsRD")},
      {.name = "c, a, h and pads without an output: counting",
       .given = {fixture_as("worked-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "cah124xX", "20"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 9, 9),
       .err = note_counts_only("cah124xX")},
      {.name = "an empty catalogue",
       .given = {{"empty.dat", ""}},
       .args = {"empty.dat", "out.bin", ""},
       .out = kBanner + kCounting + summary(0, "empty.dat", 0, 0),
       .err = note_counts_only("")},
      {.name = "the notice comes after the invalid characters",
       .given = {fixture_as("worked-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "?z", "20"},
       .out = kBanner + invalid('?') + invalid('z') + kCounting + summary(9, "cat.dat", 9, 9),
       .err = note_ignored("?") + note_ignored("z") + note_counts_only("?z")},
  });
}

}  // namespace
