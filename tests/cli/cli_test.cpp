// End-to-end tests of the vestran binary: each case runs the program in a
// fresh folder and compares its standard output exactly, its exit status, and
// every file it leaves byte for byte. Every file a case does not name must be
// left as it was, and no other file may appear.
//
// Expected bytes are written out here by hand from the rules of the record
// layout and the text line (the little-endian helpers only lay them out);
// nothing here calls into the library under test.
//
// Run one group:  ctest --test-dir build -R 'cli_binary_file' --output-on-failure
// Keep the folders of a run for inspection: VESTRAN_KEEP_TMP=1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli_harness.h"

#ifndef VESTRAN_BIN
#error "VESTRAN_BIN must name the vestran binary"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli::le16_bytes;
using cli::le32_bytes;

// Describes each run as a Case, with the files to start from, the arguments and the results to
// compare, and hands it to check or check_all, which give it a folder of its own. check_in then
// writes the files, runs the setup, takes a snapshot, starts the program and compares output,
// status and folder with what the case states. Expected bytes come from the kExamples table
// through example_records and example_text, or from lines built by plain_star and copied. Runs
// that must meet in one folder call check_in directly. The signal tests skip Case and drive a live
// process through a FIFO, because they have to act while the program is running.
const fs::path kBin = VESTRAN_BIN;

// ---------------------------------------------------------------------------
// The console texts, spelled as the program prints them.

const std::string kBanner = "VESTRAN: data generator for PPM catalogs\n";
// The usage cases expect the banner followed by this text and status 0, the default of Case. The
// comparison is exact, so the runs of blanks between the columns matter.
const std::string kUsage =
    "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
    "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
    "See VESTRAN.TXT for parameter format details.\n";
// Expected when the format string holds none of b, f and t. It stands where the binary format line
// would be, after the lines about invalid characters.
const std::string kCounting = "No output file specified! Counting stars...\n";

// `fmtmp` holds the field codes alone, in the order given and with repeats. Switches, digits and
// pad letters are left out, so "nbnXx" is shown as "nn" and "bh4x" as an empty string, which
// leaves the line ending in a blank.
std::string bin_format(const std::string& fmtmp) { return "Binary Format string: " + fmtmp + "\n"; }
// One such line is expected for each rejected character, in the order of the format string and
// ahead of the other messages: "Q?bt!n" gives three lines, for Q, ? and !, and then the binary
// format line.
std::string invalid(char c) { return std::string("Format character ") + c + " invalid\n"; }
// The name is argument 2 when text is the sole output, and ppmdata.txt when a binary file is
// written as well. The same words are expected when the run appends to an existing file.
std::string creating_text(const std::string& name) { return "Creating Text file:   " + name + "\n"; }
// The fixed words take 21 characters and the line feed one more, so the whole message is 22
// characters longer than the name. For "-h" that makes 24, which is also the expected exit status.
std::string cant_read(const std::string& name) { return "Can't read data file " + name + "\n"; }
// `lines` counts the star lines examined, `saved` those inside the magnitude window. `total`
// differs from `saved` when a run appends to a file with a count header: 9 stars added to 9 give
// "saved 9 stars (18 total)". The leading line feed puts an empty line before the summary.
std::string summary(long lines, const std::string& cat, long saved, long total) {
  return "\nProcessed " + std::to_string(lines) + " lines in " + cat + ", saved " +
         std::to_string(saved) + " stars (" + std::to_string(total) + " total).\n";
}
// A set-up failure ends with the length of its one line (low 8 bits, 255 for 0).
int status_of(const std::string& message) {
  // Exit statuses carry 8 bits, and 0 would read as success. A message of 256 characters has low
  // bits 0 and so maps to 255, while one of 257 characters gives 1. The line feed at the end of
  // the message counts too.
  const int low = static_cast<int>(message.size() & 0xFF);
  return low == 0 ? 255 : low;
}

// ---------------------------------------------------------------------------
// Star lines and expected records

// The star line of make_fixtures.py's plain(): only number and magnitude vary.
std::string plain_star(int number, const std::string& mag = " 5.0") {
  // The template is exactly 69 characters long, the width that `copied` keeps, so a plain star
  // survives copying unchanged. Its magnitude of 5.0 lies inside the default window, which is why
  // the cases with plain stars can leave out the limits.
  std::string line = "      1 BD+00 0000  5.0 G2 01 02 03.000  +04 05 06.00  +0.0010 -0.010";
  char num[16];
  // The number is set right-aligned in seven columns. A number of eight digits would make the line
  // longer and push the later columns out of place, so callers stay at or below 9999999.
  std::snprintf(num, sizeof num, "%7d", number);
  line.replace(0, 7, num);
  // `mag` must be four characters, as in " 5.0". Another length would shift the spectral type, the
  // position and the motions that follow it.
  line.replace(19, 4, mag);
  return line;
}

// The copy of a catalogue line in a text file: 69 characters (blanks added to
// a shorter line) and a line feed.
std::string copied(const std::string& line) {
  // Taking a substring from position 0 is valid for a short or even an empty line, so just the
  // longer lines are cut here and the next step deals with the shorter ones.
  std::string c = line.substr(0, 69);
  // A 40-character line gets 29 blanks. With the line feed each copy is then 70 bytes long, and
  // the signal test divides the text file into records by that fixed size.
  c.resize(69, ' ');
  return c + "\n";
}

// The length is passed explicitly, because a string made from a literal would end at its first
// zero byte and come out empty.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Records of "n" alone: the catalogue numbers, 32-bit little-endian.
std::string numbers(std::initializer_list<int> ns) {
  // Serves for any run of 32-bit fields, not just catalogue numbers: numbers({1, 3723000,
  // 14706000}) is a whole record of the codes "nL". The cast to unsigned keeps the two's
  // complement bits of negative values, such as a southern declination.
  std::string r;
  for (const int n : ns) r += le32_bytes(static_cast<std::uint32_t>(n));
  return r;
}
std::string numbers_range(int from, int to) {
  // Both ends are included, so numbers_range(1, 1000) is 4000 bytes long. If `to` is below `from`
  // the result is empty, which suits a run that saved nothing.
  std::string r;
  for (int n = from; n <= to; ++n) r += le32_bytes(static_cast<std::uint32_t>(n));
  return r;
}

// The stars of design-examples.dat, every field worked out by hand:
//   m = trunc(mag*100 + 0.5); r = trunc(hours * 65536/24); d = trunc((deg+90) * 65536/180)
//   p = motion * 10000 (RA) and * 1000 (Dec) of the float, halves away from zero
//   M, R, D, P: IEEE single-precision bits of the value.
struct ExampleStar {
  // Written by the code n. It is also the number in the first seven columns of the fixture line,
  // which the fixture test checks row by row.
  std::int32_t Lppm;
  std::int32_t Lra;   // ms of time
  std::int32_t Ldec;  // mas
  // Hundredths of a magnitude. Adding 0.5 and then cutting toward zero is not symmetric: 9.2 gives
  // 920.5 and so 920, but -1.5 gives -149.5 and so -149.
  std::int16_t m;
  // Fractions of a full circle for r and of 180 degrees for d, each in 16 unsigned bits. 18 h is
  // 49151 here and -45 degrees is 16384, so these values must not be read back as signed numbers.
  std::uint16_t r, d;
  // Motions as scaled integers: -0.0012 in right ascension becomes -12 and +0.012 in declination
  // becomes 12. The two factors differ, so the columns can't be exchanged.
  std::int16_t p_ra, p_dec;
  // Kept as bit patterns rather than floats so that a comparison sees each bit. 0x80000000 and
  // 0x00000000 would be equal as floats, yet they are the different bytes of -0.0 and +0.0.
  std::uint32_t M, R, D, P_ra, P_dec;
  // Needs two characters in each row, because example_field reads exactly two. A one-letter type
  // therefore carries its blank, as in "A ".
  const char* s;
  // Ends in CR LF, unlike the copies made by `copied`, which end in a line feed alone.
  const char* text;   // the formatted text line
};

// The rows stand in the order of the lines in design-examples.dat, and tests pick them by
// position. The first two, of magnitude 9.2 and 12.3, lie outside the default window, so a default
// run is expected to hold the seven rows from index 2. Moving or adding a row means changing the
// fixture, the count below and those index ranges together.
const ExampleStar kExamples[] = {
    // 12 34 56.789 -> 45296789 ms, 12.5824413888 h -> r 34358; -00 30 00.00 -> -0.5 deg
    {100001, 45296789, -1800000, 920, 34358, 32585, -12, 12,
     0x41133333, 0x414951AE, 0xBF000000, 0xBA9D4952, 0x3C449BA6, "K0",
     "100001  9.2 K0  12.582441 -0.5000000 -0.0012 +0.012\r\n"},
    // 00 00 00.009 -> 8, not 9; +00 00 00.29 -> 289, not 290; dec 0.00008 -> d 32768
    {100002, 8, 289, 1230, 0, 32768, 11, 11,
     0x4144CCCD, 0x3627C5AC, 0x38A8EFEF, 0x3A902DE0, 0x3C343958, "A0",
     "100002 12.3 A0   0.000002 +0.0000806 +0.0011 +0.011\r\n"},
    // 12 34 32.001 -> 45272000, not 45272001; +10 00 32.01 -> 36032009, not 36032010;
    // -1.5 -> -149, not -150
    {100003, 45272000, 36032009, -149, 34339, 36412, -11, -11,
     0xBFC00000, 0x4149357A, 0x4120246C, 0xBA902DE0, 0xBC343958, "B5",
     "100003 -1.5 B5  12.575556 +10.0088917 -0.0011 -0.011\r\n"},
    // 23 59 59.999 -> 23.99999972222222 h (float 24.0, r 65535); -00 00 00.00 is -0.0:
    // float 00 00 00 80, d 32768, printed "-0.0000000"; pm "-0.0000" is -0.0f
    {100004, 86399999, 0, -139, 65535, 32768, 0, -123,
     0xBFB33333, 0x41C00000, 0x80000000, 0x80000000, 0xBDFBE76D, "M2",
     "100004 -1.4 M2  24.000000 -0.0000000 -0.0000 -0.123\r\n"},
    // 18 h -> 49151, not 49152 (65536/24 as a double lies below the exact value);
    // -45 deg -> 16384; motions "+0.0000" "+0.000" print with a plus sign
    {100005, 64800000, -162000000, 600, 49151, 16384, 0, 0,
     0x40C00000, 0x41900000, 0xC2340000, 0x00000000, 0x00000000, "G8",
     "100005  6.0 G8  18.000000 -45.0000000 +0.0000 +0.000\r\n"},
    // 0 h -> 0; -90 deg -> 0; blank motions are +0.0
    {100006, 0, -324000000, 550, 0, 0, 0, 0,
     0x40B00000, 0x00000000, 0xC2B40000, 0x00000000, 0x00000000, "F0",
     "100006  5.5 F0   0.000000 -90.0000000 +0.0000 +0.000\r\n"},
    // 1 h -> 2730 (2730.67 truncated); +90 deg -> 65536, whose low 16 bits are 0;
    // a blank spectral type stays two blanks
    {100007, 3600000, 324000000, 400, 2730, 0, 100, -100,
     0x40800000, 0x3F800000, 0x42B40000, 0x3C23D70A, 0xBDCCCCCD, "  ",
     "100007  4.0      1.000000 +90.0000000 +0.0100 -0.100\r\n"},
    // 12 h -> 32767, not 32768; dec +0 -> d 32768; a 7-digit number widens the text line
    {9999999, 43200000, 0, 300, 32767, 32768, 12345, -9999,
     0x40400000, 0x41400000, 0x00000000, 0x3F9E0419, 0xC11FFBE7, "A ",
     "9999999  3.0 A   12.000000 +0.0000000 +1.2345 -9.999\r\n"},
    // 00 30 01.001 -> 1801000, not 1801001; blank sign, 05 00 00.00 -> 18000000;
    // magnitude "-0.0" -> -0.0 (float 00 00 00 80, printed "-0.0", m 0)
    {100009, 1801000, 18000000, 0, 1366, 34588, 5, -1,
     0x80000000, 0x3F001239, 0x40A00000, 0x3A03126F, 0xBA83126F, "B9",
     "100009 -0.0 B9   0.500278 +5.0000000 +0.0005 -0.001\r\n"},
};
// example_records takes its default range from this number, while example_text walks the array
// itself. If the two disagree, the binary and the text expectations cover different stars.
constexpr int kExampleCount = 9;

// Gives the bytes of one field of one star. example_records strings these together, so the order
// of the bytes inside a field with two parts is settled here.
std::string example_field(const ExampleStar& e, char code) {
  // Both helpers turn a signed value into the unsigned type of the same width before laying it
  // out. A declination of -1800000 keeps its two's complement bits that way.
  const auto u32 = [](std::int32_t v) { return le32_bytes(static_cast<std::uint32_t>(v)); };
  const auto u16 = [](std::int16_t v) { return le16_bytes(static_cast<std::uint16_t>(v)); };
  switch (code) {
    case 'n': return u32(e.Lppm);
    // Right ascension comes first and declination second, eight bytes in all. P and p keep the
    // same order, with eight and four bytes.
    case 'L': return u32(e.Lra) + u32(e.Ldec);
    case 'M': return le32_bytes(e.M);
    case 'm': return u16(e.m);
    case 'R': return le32_bytes(e.R);
    case 'r': return le16_bytes(e.r);
    case 'D': return le32_bytes(e.D);
    case 'd': return le16_bytes(e.d);
    case 'P': return le32_bytes(e.P_ra) + le32_bytes(e.P_dec);
    case 'p': return u16(e.p_ra) + u16(e.p_dec);
    case 's': return std::string(e.s, 2);
    // ADD_FAILURE marks the test as failed without leaving it. The field then contributes no
    // bytes, so a mistyped code also shows up as a difference in length.
    default: ADD_FAILURE() << "no field code " << code; return {};
  }
}

// The records of all example stars for the field codes `fmtmp`, each
// followed by `pad` zero bytes.
std::string example_records(const std::string& fmtmp, std::size_t pad = 0, int first = 0,
                            int count = kExampleCount) {
  // The outer loop walks the stars and the inner one the codes, so the result is whole records one
  // after another. A code given twice is laid out twice. "LL" with a pad of 1 gives 8 + 8 + 1 = 17
  // bytes for each star. `first + count` must not go past the table.
  std::string r;
  for (int i = first; i < first + count; ++i) {
    for (const char c : fmtmp) r += example_field(kExamples[i], c);
    r += zeros(pad);
  }
  return r;
}

std::string example_text() {
  // No separator is added, because each row's text carries its own line end.
  std::string t;
  for (const auto& e : kExamples) t += e.text;
  return t;
}

// ---------------------------------------------------------------------------
// Cases

struct File {
  // A path relative to the folder of the case. In `given` it names a file to create, in `expect` a
  // file to compare.
  std::string name;
  std::string bytes;
};
// Puts a stored fixture into the folder under another name. That way one fixture can serve as
// "cat.dat" in one case and as the default catalogue "ppmnorth.dat" in another.
File fx(const std::string& fixture, const std::string& as) { return {as, cli::fixture_bytes(fixture)}; }

// Passed by each case that doesn't set its own list. LC_ALL outranks the other locale variables,
// which fixes the decimal point and the language of system messages such as "File too large".
const std::vector<std::string> kCEnv = {"LC_ALL=C", "PATH=/usr/bin:/bin"};

// Cases name the members they set, and C++ wants such designated initializers in the order of
// declaration, so moving a member here breaks the cases that use it. The default on each member
// lets a case leave out what doesn't matter to it.
struct Case {
  std::string name = {};
  std::vector<File> given = {};                          // put in the folder first
  // Runs after the `given` files are written, since a hard link needs its target to exist, and
  // before the snapshot, so what it makes counts as having been there already.
  std::function<void(const cli::TempDir&)> setup = {};   // links, folders
  std::vector<std::string> args = {};
  cli::Stdin in = {};
  std::vector<std::string> env = kCEnv;
  std::string out = {};                                  // standard output, exactly
  int status = 0;
  // A file listed here is compared with these bytes and is exempt from the rule that files stay
  // unchanged. To demand that an existing file is left alone, a case puts it in `given` and leaves
  // it out here, as the refusal cases do.
  std::vector<File> expect = {};                         // these files, exactly, after the run
  long long file_size_limit = -1;                        // see cli::RunOptions
};

// The regular files of the folder and their bytes (symbolic links and
// folders by name only).
std::map<std::string, std::string> snapshot(const cli::TempDir& dir) {
  // Taken twice by check_in, before and after the run. Comparing the two maps finds files that
  // were added, removed or changed without the case having to name them.
  std::map<std::string, std::string> files;
  for (const auto& name : dir.list()) {
    // symlink_status looks at the link itself and does not follow it. With a status that follows
    // links, a link to the catalogue would be read as a second regular file.
    const auto st = fs::symlink_status(dir / name);
    // The fixed text stands in for contents, so a folder or link that stays one compares equal. If
    // the program replaced a link by a regular file, the entry would differ and the case would
    // fail.
    files[name] = fs::is_regular_file(st) ? dir.read(name) : std::string("<not a regular file>");
  }
  return files;
}

// Run `c` in `dir` and check everything: stdout, empty stderr, status, the
// files of `c.expect`, every other file unchanged and no file added.
void check_in(const cli::TempDir& dir, const Case& c) {
  // Many cases run inside one test, so the name is added to each failure reported from here on.
  SCOPED_TRACE("case: " + c.name);
  for (const auto& f : c.given) dir.write(f.name, f.bytes);
  if (c.setup) c.setup(dir);
  // Must come after the files and the setup and before the run. Taken earlier, the files of the
  // case itself would be reported as unexpected.
  const auto before = snapshot(dir);

  cli::RunOptions o;
  o.args = c.args;
  o.in = c.in;
  o.env = c.env;
  o.file_size_limit = c.file_size_limit;
  const cli::RunResult r = cli::run(kBin, dir, o);
  const std::string head = "case: " + c.name + "\n" + r.describe();

  std::string why;
  // These checks note a failure and go on, so one bad run reports its output, its status and its
  // files together.
  EXPECT_TRUE(cli::text_equal(c.out, r.out, "stdout", &why)) << head << why;
  EXPECT_EQ(r.err, "") << head << "all messages go to standard output";
  EXPECT_EQ(r.status(), cli::Status::exited(c.status)) << head;

  // Starts from the names present before the run and adds the expected ones. Whatever turns up
  // later outside this set was created without leave.
  std::set<std::string> expected_names;
  for (const auto& [name, bytes] : before) expected_names.insert(name);
  for (const auto& f : c.expect) {
    // A file inside a subfolder is compared by its path below, but its path is not an entry name
    // of the folder, so just the plain names join the set.
    if (f.name.find('/') == std::string::npos) expected_names.insert(f.name);
    if (!dir.exists(f.name)) {
      // The loop moves on to the next file, because there is nothing to read for a missing one.
      ADD_FAILURE() << head << f.name << " was not written";
      continue;
    }
    EXPECT_TRUE(cli::bytes_equal(f.bytes, dir.read(f.name), f.name, &why)) << head << why;
  }
  const auto after = snapshot(dir);
  for (const auto& [name, bytes] : after) {
    if (!expected_names.count(name)) ADD_FAILURE() << head << "unexpected file " << name << " was created";
  }
  // Covers the files a case does not name. A refused append, for instance, passes just if the old
  // out.bin still has the bytes it was given.
  for (const auto& [name, bytes] : before) {
    // Files in `expect` were compared above with their new contents and may well differ from the
    // old ones, so they are passed over here.
    const bool named = std::any_of(c.expect.begin(), c.expect.end(),
                                   [&](const File& f) { return f.name == name; });
    if (named) continue;
    const auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << head << name << " was removed";
    } else if (it->second != bytes) {
      // The contents are already known to differ at this point. bytes_equal is called for the text
      // it puts in `why`, which shows the difference.
      EXPECT_TRUE(cli::bytes_equal(bytes, it->second, name + " (must be left as it was)", &why))
          << head << why;
    }
  }
}

// The folder belongs to this one call, so nothing carries over between cases. Tests that need the
// result of an earlier run keep a TempDir of their own and call check_in.
void check(const Case& c) {
  cli::TempDir dir;
  check_in(dir, c);
}

void check_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) check(c);
}

// On Linux a write to this device fails for lack of space. The test for a character device matters
// because an ordinary file of that name would accept the data and the cases would fail for the
// wrong reason.
bool have_dev_full() {
  struct stat st;
  return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
}

// A few hundred-thousand-line catalogues are made in the folder, not kept.
std::string many_plain_lines(int count, int form_feed_every) {
  std::string cat;
  // A line takes 70 bytes with its line feed. 72 leaves room for an occasional form feed, so the
  // string doesn't have to grow while it is filled.
  cat.reserve(static_cast<std::size_t>(count) * 72);
  for (int i = 1; i <= count; ++i) {
    if (form_feed_every > 0 && i % form_feed_every == 0) cat += '\f';
    cat += plain_star(i) + "\n";
  }
  return cat;
}

// ---------------------------------------------------------------------------
// The fixtures hold what these tests assume of them.

TEST(cli_fixtures, star_lines_sit_in_their_columns) {
  const std::string last = cli::fixture_bytes("last-line-without-lf.dat");
  // The second line must have no line feed, otherwise the case about the last line would test
  // nothing. The comparison also shows that plain_star and the stored fixtures agree column by
  // column.
  EXPECT_EQ(last, plain_star(1) + "\n" + plain_star(2));
  const std::string ex = cli::fixture_bytes("design-examples.dat");
  std::istringstream lines(ex);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // Counted before it is used, so the first line is compared with kExamples[0].
    ++n;
    EXPECT_EQ(line.size(), 69u) << line;
    EXPECT_EQ(std::atol(line.substr(0, 7).c_str()), kExamples[n - 1].Lppm) << line;
  }
  // Catches a fixture that is too short, which the checks inside the loop alone would let pass.
  EXPECT_EQ(n, kExampleCount);
}

// The harness itself: a hung child is killed at its timeout, a missing
// program shows as status 127.
TEST(cli_harness, timeout_and_exec_failure) {
  // The later tests rely on the harness to end a hung program and to tell a failed start from an
  // ordinary exit, so both are shown here with programs other than the one under test.
  cli::TempDir dir;
  cli::RunOptions o;
  o.args = {"10"};
  o.timeout = 100ms;
  const auto t0 = std::chrono::steady_clock::now();
  const cli::RunResult r = cli::run("/bin/sleep", dir, o);
  EXPECT_EQ(r.status().how, cli::Status::How::timed_out) << r.describe();
  // Sleep was asked for 10 seconds and the limit is 100 ms. Five seconds leaves a slow machine
  // plenty of time and still proves that the wait did not last until the child ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // 127 is the status a shell gives for a command it cannot find. A wrong program path therefore
  // shows as a plain exit, not as a timeout.
  EXPECT_EQ(cli::run(dir / "no-such-program", dir, {}).status(), cli::Status::exited(127));
}

// ---------------------------------------------------------------------------
// Start-up: banner, usage, defaults, arguments

TEST(cli_start_up, banner_usage_and_defaults) {
  // 21 characters of fixed text, 234 of name and the line feed make 256. One more letter gives
  // 257, so the two cases sit on both sides of the point where the low 8 bits are 0.
  const std::string long_name(234, 'c');  // message of 256 characters
  const std::string ppm = cli::fixture_bytes("ppm-full-lines.dat");
  // The usage cases name no expected file, so check_in also proves that the catalogue is untouched
  // and no output was made. The case without arguments finds three star lines and saves two,
  // because star 2 lies outside the default window; its 16-byte records follow the preset nmsRD.
  check_all({
      {.name = "a first argument '/' asks for usage; no file is opened or made",
       .given = {fx("ppm-full-lines.dat", "ppmnorth.dat")},
       .args = {"/"},
       .out = kBanner + kUsage},
      {.name = "'?x' asks for usage, whatever follows",
       .given = {fx("ppm-full-lines.dat", "cat.dat")},
       .args = {"?x", "out.bin", "bn"},
       .out = kBanner + kUsage},
      {.name = "an absolute path begins with a slash: usage",
       .given = {fx("ppm-full-lines.dat", "cat.dat")},
       .args = {"/tmp/cat.dat", "out.bin", "bn"},
       .out = kBanner + kUsage},
      {.name = "'-h' is a catalogue name",
       .args = {"-h"},
       .out = kBanner + bin_format("nmsRD") + cant_read("-h"),
       .status = 24},
      {.name = "no arguments and no ppmnorth.dat",
       .out = kBanner + bin_format("nmsRD") + cant_read("ppmnorth.dat"),
       .status = 34},
      // ppmnorth.dat, ppmdat.bin, bnmsRD, -99 < m <= 6: stars 1 (5.5) and 3 (3.2)
      {.name = "no arguments: default catalogue, output, format and window",
       .given = {{"ppmnorth.dat", ppm}},
       .out = kBanner + bin_format("nmsRD") + summary(3, "ppmnorth.dat", 2, 2),
       .expect = {{"ppmdat.bin",
                   le32_bytes(1) + le16_bytes(550) + "B5" + le32_bytes(0x4185DBB7) + le32_bytes(0xC0CC9C32) +
                   le32_bytes(3) + le16_bytes(320) + "F2" + le32_bytes(0x41BC6651) + le32_bytes(0xC242226F)}}},
      {.name = "a catalogue that is a folder cannot be read",
       .setup = [](const cli::TempDir& d) { fs::create_directory(d / "dir.dat"); },
       .args = {"dir.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read("dir.dat"),
       .status = 29},
      {.name = "a 256-character failure line ends with 255, not 0",
       .args = {long_name, "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read(long_name),
       .status = 255},
      {.name = "a 257-character failure line ends with 1",
       .args = {long_name + "c", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + cant_read(long_name + "c"),
       .status = 1},
  });
}

// magnitude-window.dat: stars 1..14 with magnitudes -120 -110 -99 -98 (blank)
// 5.9 6.0 6.1 7.0 8.0 8.1 9.1 9.2 9.3; a star is selected when dHigh < m <= dLow.
TEST(cli_start_up, magnitude_limits) {
  struct Row {
    std::string name;
    std::vector<std::string> limits;
    std::string selected;  // records of "bn"
    long count;
  };
  // The upper limit belongs to the window and the lower does not: star 7 at 6.0 is saved, star 3
  // at -99 is not. A single limit is paired with -99 and the two are put in order, so -120 means
  // -120 < m <= -99 and takes stars 2 and 3. Star 5 has a blank magnitude that counts as 0.0,
  // which is why it is still in when the limit is 0.0.
  const std::vector<Row> rows = {
      {"default window -99 < m <= 6", {}, numbers({4, 5, 6, 7}), 4},
      {"6.0 -99", {"6.0", "-99"}, numbers({4, 5, 6, 7}), 4},
      {"-99 6.0: limits in either order", {"-99", "6.0"}, numbers({4, 5, 6, 7}), 4},
      {"only the fourth: 8 gives -99 < m <= 8", {"8"}, numbers({4, 5, 6, 7, 8, 9, 10}), 7},
      {"only the fourth: -120 is exchanged, -120 < m <= -99", {"-120"}, numbers({2, 3}), 2},
      {"equal limits select nothing", {"7", "7"}, "", 0},
      {"an empty limit is 0.0", {""}, numbers({4, 5}), 2},
      {"a limit without a number is 0.0", {"abc"}, numbers({4, 5}), 2},
      {"decimal only: 0x10 is 0", {"0x10"}, numbers({4, 5}), 2},
      {"decimal only: inf is 0", {"inf"}, numbers({4, 5}), 2},
      {"an exponent: 1e1 is 10", {"1e1"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 11},
      {"9.2", {"9.2"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), 10},
      {"leading blanks and a plus sign", {"  +9.2"}, numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), 10},
      {"arguments past the fifth are ignored", {"6", "-99", "1", "2"}, numbers({4, 5, 6, 7}), 4},
  };
  for (const auto& row : rows) {
    Case c{.name = row.name, .given = {fx("magnitude-window.dat", "cat.dat")}};
    c.args = {"cat.dat", "out.bin", "bn"};
    // The limits go in behind the three fixed arguments and so become the fourth, the fifth and
    // later ones. An empty list leaves the program to its defaults.
    c.args.insert(c.args.end(), row.limits.begin(), row.limits.end());
    // The first count stays at 14 in each row, since a star outside the window is still a line
    // that was examined. The saved count alone follows the limits.
    c.out = kBanner + bin_format("n") + summary(14, "cat.dat", row.count, row.count);
    // For equal limits this asks for a file of zero bytes, not for a missing file.
    c.expect = {{"out.bin", row.selected}};
    check(c);
  }
}

// A locale whose decimal separator is a comma, from `locale -a`; empty if
// none is installed.
std::string comma_locale() {
  // Asks the system for its installed locales by running the locale program in a folder of its
  // own, so that nothing it might leave there gets into a test.
  cli::TempDir dir;
  cli::RunOptions o;
  o.args = {"-a"};
  const cli::RunResult r = cli::run("/usr/bin/locale", dir, o);
  std::istringstream names(r.out);
  std::string name;
  while (std::getline(names, name)) {
    // Creates a separate locale object and leaves the locale of the test process alone. A name the
    // system can't load gives a null object and is passed over.
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) continue;
    // The string belongs to the locale object, so it has to be compared before freelocale releases
    // it.
    const bool comma = std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0;
    freelocale(loc);
    if (comma) return name;
  }
  return {};
}

TEST(cli_start_up, comma_decimal_locale_changes_nothing) {
  const std::string loc = comma_locale();
  // GTEST_SKIP leaves the test here, so the empty name never reaches the environment below.
  if (loc.empty()) GTEST_SKIP() << "no locale with a decimal comma is installed (locale -a)";
  const std::vector<std::string> env = {"LC_ALL=" + loc, "LANG=" + loc, "PATH=/usr/bin:/bin"};
  check({.name = "limit 9.2 under " + loc,
         .given = {fx("magnitude-window.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin", "bn", "9.2"},
         .env = env,
         .out = kBanner + bin_format("n") + summary(14, "cat.dat", 10, 10),
         .expect = {{"out.bin", numbers({4, 5, 6, 7, 8, 9, 10, 11, 12, 13})}}});
  // Every field and the formatted text line, decoded and printed under the locale.
  const std::string all = "nLMmRrDdPps";
  // All eleven field codes and the formatted text are produced in one run, which covers reading
  // numbers from the catalogue as well as printing them.
  check({.name = "every field and the text line under " + loc,
         .given = {fx("design-examples.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin", "bt" + all, "20"},
         .env = env,
         .out = kBanner + bin_format(all) + creating_text("ppmdata.txt") + summary(9, "cat.dat", 9, 9),
         .expect = {{"out.bin", example_records(all)}, {"ppmdata.txt", example_text()}}});
}

// ---------------------------------------------------------------------------
// Counting run

TEST(cli_counting_run, no_output_switch_counts_and_writes_nothing) {
  // No case here names an expected file although an output name is passed, so check_in fails if
  // out.bin is created. The counts still follow the window: without a limit 7 of the 9 examples
  // are saved, with 20 all 9.
  check_all({
      {.name = "empty format string",
       .given = {fx("design-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "", "20"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 9, 9)},
      {.name = "field codes without b: counting",
       .given = {fx("design-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "nmsRD"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 7, 7)},
      {.name = "c, a, h and pads without an output: counting",
       .given = {fx("design-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "cah124xX", "20"},
       .out = kBanner + kCounting + summary(9, "cat.dat", 9, 9)},
      {.name = "an empty catalogue",
       .given = {{"empty.dat", ""}},
       .args = {"empty.dat", "out.bin", ""},
       .out = kBanner + kCounting + summary(0, "empty.dat", 0, 0)},
      {.name = "the notice comes after the invalid characters",
       .given = {fx("design-examples.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "?z", "20"},
       .out = kBanner + invalid('?') + invalid('z') + kCounting + summary(9, "cat.dat", 9, 9)},
  });
}

// ---------------------------------------------------------------------------
// Catalogue reader: which lines count, line ends, form feeds, odd bytes

TEST(cli_catalogue_reader, which_lines_are_stars) {
  const std::string p1 = plain_star(1), p3 = plain_star(3), p5 = plain_star(5);
  // The cases with binary output show by their star numbers which lines were taken, and the cases
  // with "tc" show how much of each line was kept. Running one fixture both ways must give the
  // same counts. In the case of 50,000 lines the numbers run without a gap, so a line lost or read
  // twice where two read blocks meet shifts the records after it.
  check_all({
      // 32 chars skipped, 33 examined; "N" skipped, "n" examined (number 0);
      // empty and "N" lines skipped; 7.5 counted but outside the window.
      {.name = "line-shapes.dat",
       .given = {fx("line-shapes.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 3, 3),
       .expect = {{"out.bin", numbers({2, 0, 8})}}},
      // A zero byte ends a line: first byte zero -> empty line, the run goes
      // on; zero at offset 40 -> 40 characters, the columns from 41 blank.
      {.name = "zero-byte-lines.dat: numbers, positions, motions",
       .given = {fx("zero-byte-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bnLP", "20"},
       .out = kBanner + bin_format("nLP") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.bin",
                   // 01 02 03.000 -> 3723000 ms; +04 05 06.00 -> 14706000 mas;
                   // +0.0010 -> 3A83126F, -0.010 -> BC23D70A
                   numbers({1, 3723000, 14706000}) + le32_bytes(0x3A83126F) + le32_bytes(0xBC23D70A) +
                   numbers({3, 3723000, 0, 0, 0}) +
                   numbers({5, 3723000, 14706000}) + le32_bytes(0x3A83126F) + le32_bytes(0xBC23D70A)}}},
      {.name = "zero-byte-lines.dat copied: the text ends at the zero byte",
       .given = {fx("zero-byte-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.txt", copied(p1) + copied(plain_star(3).substr(0, 40)) + copied(p5)}}},
      {.name = "a line much longer than any read block",
       .given = {{"cat.dat", p1 + std::string(600000, 'y') + "\n" + plain_star(2) + "\n"}},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 2})}}},
      {.name = "long-lines.dat: the rest of a 708-character line is no line of its own",
       .given = {fx("long-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 3})}}},
      {.name = "long-lines.dat copied: 69 characters of the long line",
       .given = {fx("long-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.txt", copied(p1) + copied(p3)}}},
      {.name = "eof-mark-after-last-line.dat: the 0x1A line is no star",
       .given = {fx("eof-mark-after-last-line.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({1, 2})}}},
      {.name = "last-line-without-lf.dat: the last line still counts",
       .given = {fx("last-line-without-lf.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(2, "cat.dat", 2, 2),
       .expect = {{"out.txt", copied(p1) + copied(plain_star(2))}}},
      {.name = "50,000 lines with a form feed before every 61st: no line lost or doubled",
       .given = {{"cat.dat", many_plain_lines(50000, 61)}},
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + summary(50000, "cat.dat", 50000, 50000),
       .expect = {{"out.bin", le32_bytes(50000) + numbers_range(1, 50000)}}},
  });
}

TEST(cli_catalogue_reader, form_feeds_and_line_ends) {
  const std::string p3 = plain_star(3), p4 = plain_star(4);
  // Exactly one character, the blank at offset 18, is replaced by the line feed. The line keeps
  // its length of 69 and the magnitude stays at offset 19, so the star can still be decoded.
  // `ff_kept` is built the same way with a form feed.
  const std::string joined = p3.substr(0, 18) + "\n" + p3.substr(19);
  const std::string ff_kept = p4.substr(0, 18) + "\f" + p4.substr(19);
  // In the copies of the CR LF fixture the carriage return of a full line sits at offset 69 and is
  // cut off. That of the 32-character line sits at offset 32, inside the copied part, and is
  // expected as a blank, the same as the padding after it.
  check_all({
      // FF before a line and inside a line dropped; FF LF joins two lines; FF
      // FF keeps the second; FF at the end dropped (the 32-character rest is skipped).
      {.name = "formfeed-joins-lines.dat",
       .given = {fx("formfeed-joins-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn", "20"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 4, 4),
       .expect = {{"out.bin", numbers({1, 2, 3, 4})}}},
      {.name = "formfeed-joins-lines.dat copied: the LF and the FF taken into the lines",
       .given = {fx("formfeed-joins-lines.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(4, "cat.dat", 4, 4),
       .expect = {{"out.txt", copied(plain_star(1)) + copied(plain_star(2)) + copied(joined) +
                                  copied(ff_kept)}}},
      // The CR stays in the line: 32 characters + CR are examined, 31 + CR not.
      {.name = "crlf-line-ends.dat",
       .given = {fx("crlf-line-ends.dat", "cat.dat")},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.bin", numbers({1, 3, 5})}}},
      {.name = "crlf-line-ends.dat copied: no CR reaches the text file",
       .given = {fx("crlf-line-ends.dat", "cat.dat")},
       .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 3, 3),
       .expect = {{"out.txt", copied(plain_star(1)) + copied(plain_star(3).substr(0, 32)) +
                                  copied(plain_star(5))}}},
  });
}

// short-star-lines.dat: a complete line (11 22 33.444, -55 44 33.22, -0.0123,
// +0.456), then the same star cut to 33, 38, 42, 47, 60 and 68 characters.
// What is missing reads as blanks, never as the earlier line's columns.
TEST(cli_catalogue_reader, short_star_lines_read_missing_columns_as_blanks) {
  // Lays out a record of "nLDP", 4 + 8 + 4 + 8 = 24 bytes. The declination is given twice, as an
  // integer in thousandths of an arc second and as the bits of its value in degrees, because L and
  // D are read from the same columns.
  const auto rec = [](int n, std::int32_t lra, std::int32_t ldec, std::uint32_t d, std::uint32_t pr,
                      std::uint32_t pd) {
    return numbers({n, lra, ldec}) + le32_bytes(d) + le32_bytes(pr) + le32_bytes(pd);
  };
  // The full star gives 11 x 3600000 + 22 x 60000 + 33444 = 40953444 in right ascension. The
  // second record ends after the minutes and so holds 40920000. Had the reader kept columns of the
  // longer line before it, the zeros in the later fields would be non-zero.
  const std::string records =
      rec(1, 40953444, -200673220, 0xC25EF862, 0xBC4985F0, 0x3EE978D5) +
      rec(2, 40920000, 0, 0, 0, 0) +            // 11 22 only; dec and motions blank
      rec(3, 40953439, 0, 0, 0, 0) +            // "33.44" s: the double lies below, 33439.99.. ms
      rec(4, 40953444, 0, 0x80000000, 0, 0) +   // sign "-" alone: dec -0.0
      rec(5, 40953444, -200640000, 0xC25EEEEF, 0, 0) +           // -55 44, seconds blank
      rec(6, 40953444, -200673220, 0xC25EF862, 0xBC23D70A, 0) +  // pm RA "-0.01"
      rec(7, 40953444, -200673220, 0xC25EF862, 0xBC4985F0, 0x3EE66666);  // pm Dec "+0.45"
  const std::string cat = cli::fixture_bytes("short-star-lines.dat");
  std::string copies;
  std::istringstream lines(cat);
  // The expected copies are made from the fixture's own lines, each filled up by `copied`. This
  // holds because each of the seven lines has at least 33 characters and none is skipped.
  for (std::string line; std::getline(lines, line);) copies += copied(line);
  check_all({
      {.name = "short lines decoded",
       .given = {{"cat.dat", cat}},
       .args = {"cat.dat", "out.bin", "bnLDP", "20"},
       .out = kBanner + bin_format("nLDP") + summary(7, "cat.dat", 7, 7),
       .expect = {{"out.bin", records}}},
      {.name = "short lines copied, filled with blanks to 69",
       .given = {{"cat.dat", cat}},
       .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + summary(7, "cat.dat", 7, 7),
       .expect = {{"out.txt", copies}}},
  });
}

// ---------------------------------------------------------------------------
// Format string

TEST(cli_format_string, switches_pads_and_messages) {
  // The limit of 20 lies above the faintest example at 12.3, so all nine stars are saved and the
  // summary is the same whatever the format.
  const auto ex = [](const std::string& fmt) {
    return std::vector<std::string>{"cat.dat", "out.bin", fmt, "20"};
  };
  const File cat = fx("design-examples.dat", "cat.dat");
  const std::string sum = summary(9, "cat.dat", 9, 9);
  // Digits add up to the zero bytes at the start of the file, so 11 means two and 124 means seven,
  // with or without h. The letter x adds one zero byte to each record and X adds two, which gives
  // three for "Xx". Pads do not show in the binary format line, yet they do change the file, so
  // the cases check both.
  check_all({
      {.name = "f is the preset nmsRD",
       .given = {cat}, .args = ex("f"),
       .out = kBanner + bin_format("nmsRD") + sum,
       .expect = {{"out.bin", example_records("nmsRD")}}},
      {.name = "ff appends the preset twice",
       .given = {cat}, .args = ex("ff"),
       .out = kBanner + bin_format("nmsRDnmsRD") + sum,
       .expect = {{"out.bin", example_records("nmsRDnmsRD")}}},
      {.name = "b?s: the question mark is reported and skipped",
       .given = {cat}, .args = ex("b?s"),
       .out = kBanner + invalid('?') + bin_format("s") + sum,
       .expect = {{"out.bin", example_records("s")}}},
      {.name = "bh4x: count, 4 zero bytes, then a record of one zero byte per star",
       .given = {cat}, .args = ex("bh4x"),
       .out = kBanner + bin_format("") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(4) + zeros(9)}}},
      {.name = "b alone: empty records, an empty file",
       .given = {cat}, .args = ex("b"),
       .out = kBanner + bin_format("") + sum,
       .expect = {{"out.bin", ""}}},
      {.name = "bLLx: 17-byte records",
       .given = {cat}, .args = ex("bLLx"),
       .out = kBanner + bin_format("LL") + sum,
       .expect = {{"out.bin", example_records("LL", 1)}}},
      {.name = "bh11n: 11 adds two header bytes",
       .given = {cat}, .args = ex("bh11n"),
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(2) + example_records("n")}}},
      {.name = "b124n: a header pad without a count",
       .given = {cat}, .args = ex("b124n"),
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", zeros(7) + example_records("n")}}},
      {.name = "nbnXx: a code as often as it is given, 3 record pad bytes, b anywhere",
       .given = {cat}, .args = ex("nbnXx"),
       .out = kBanner + bin_format("nn") + sum,
       .expect = {{"out.bin", example_records("nn", 3)}}},
      {.name = "messages in order: invalid characters, binary format, text file",
       .given = {cat}, .args = ex("Q?bt!n"),
       .out = kBanner + invalid('Q') + invalid('?') + invalid('!') + bin_format("n") +
              creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", example_records("n")}, {"ppmdata.txt", example_text()}}},
      {.name = "t alone: no binary format message, no binary file",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tnh2", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", example_text()}}},
  });
}

// ---------------------------------------------------------------------------
// Binary file

TEST(cli_binary_file, every_field_encoding) {
  // The single codes come first, so a wrong encoding is reported under its own letter. The last
  // two entries then show that the fields follow each other in the order of the format string.
  const std::vector<std::string> formats = {"n", "L", "M", "m", "R", "r", "D", "d", "P", "p", "s",
                                            "nmsRD", "nLMmRrDdPps"};
  for (const auto& f : formats) {
    check({.name = "format b" + f,
           .given = {fx("design-examples.dat", "cat.dat")},
           .args = {"cat.dat", "out.bin", "b" + f, "20"},
           .out = kBanner + bin_format(f) + summary(9, "cat.dat", 9, 9),
           .expect = {{"out.bin", example_records(f)}}});
  }
  // The default format: 16-byte records of the stars in -99 < m <= 6
  // (the 9.2 and 12.3 stars are outside).
  check({.name = "the default record",
         .given = {fx("design-examples.dat", "cat.dat")},
         .args = {"cat.dat", "out.bin"},
         .out = kBanner + bin_format("nmsRD") + summary(9, "cat.dat", 7, 7),
         .expect = {{"out.bin", example_records("nmsRD", 0, 2, 7)}}});
  // Checks the helper rather than the program: 4 + 2 + 2 + 4 + 4 bytes for n, m, s, R and D.
  EXPECT_EQ(example_records("nmsRD", 0, 0, 1).size(), 16u);
}

TEST(cli_binary_file, count_header_and_append) {
  const File cat = fx("design-examples.dat", "cat.dat");
  const std::string n9 = example_records("n");
  const std::string sum = summary(9, "cat.dat", 9, 9);
  {
    // The two runs share this folder. The second finds the catalogue and the out.bin that the
    // first one left, so their order matters and they can't be handed to check_all.
    cli::TempDir dir;
    check_in(dir, {.name = "bh2n: count, 2 pad bytes, records",
                   .given = {cat}, .args = {"cat.dat", "out.bin", "bh2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", le32_bytes(9) + zeros(2) + n9}}});
    // The count at the start is rewritten to 9 + 9 = 18, and the two pad bytes are still there
    // once. The new records go straight behind the old ones.
    check_in(dir, {.name = "then abh2n: the count is the sum, no second pad",
                   .args = {"cat.dat", "out.bin", "abh2n", "20"},
                   .out = kBanner + bin_format("n") + summary(9, "cat.dat", 9, 18),
                   .expect = {{"out.bin", le32_bytes(18) + zeros(2) + n9 + n9}}});
  }
  {
    // The same pair of runs without h. With no count stored in the file, the second summary has
    // nothing to add to and reports 9 in total although the file holds 18 records.
    cli::TempDir dir;
    check_in(dir, {.name = "abn twice: without a header the records follow, the total is this run's",
                   .given = {cat}, .args = {"cat.dat", "out.bin", "ab2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", n9}}});
    check_in(dir, {.name = "abn again",
                   .args = {"cat.dat", "out.bin", "ab2n", "20"},
                   .out = kBanner + bin_format("n") + sum,
                   .expect = {{"out.bin", n9 + n9}}});
  }
  // A header for 100 stars and the records 0 to 99, 404 bytes in all. That length fits the count,
  // as an append with h demands.
  std::string hundred = le32_bytes(100);
  for (int i = 0; i < 100; ++i) hundred += le32_bytes(static_cast<std::uint32_t>(i));
  // When the file is missing, h decides about the pad: "abh2n" makes the count and two zero bytes,
  // "ab2n" makes the records alone. In the case with 109 stars just the first four bytes of the
  // old file change, which is why the rest is taken with substr(4).
  check_all({
      {.name = "abh2n on a missing file: made with its count slot and pad",
       .given = {cat}, .args = {"cat.dat", "out.bin", "abh2n", "20"},
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", le32_bytes(9) + zeros(2) + n9}}},
      {.name = "ab2n on a missing file: made by the append, no pad",
       .given = {cat}, .args = {"cat.dat", "out.bin", "ab2n", "20"},
       .out = kBanner + bin_format("n") + sum,
       .expect = {{"out.bin", n9}}},
      {.name = "abhn on a file of 100 stars: 9 saved, 109 total",
       .given = {cat, {"out.bin", hundred}}, .args = {"cat.dat", "out.bin", "abhn", "20"},
       .out = kBanner + bin_format("n") + summary(9, "cat.dat", 9, 109),
       .expect = {{"out.bin", le32_bytes(109) + hundred.substr(4) + n9}}},
      {.name = "a key press still brings the count up to date",
       .given = {cat}, .args = {"cat.dat", "out.bin", "bhn", "20"},
       .in = cli::Stdin::from_bytes("k"),
       .out = kBanner + bin_format("n") + summary(1, "cat.dat", 1, 1),
       .expect = {{"out.bin", le32_bytes(1) + example_records("n", 0, 0, 1)}}},
  });
}

TEST(cli_binary_file, appends_that_would_damage_the_file_are_refused) {
  struct Row {
    std::string name;
    std::string file;  // out.bin before the run
    std::string fmt;
    std::string why;   // after "Can't append to bin file out.bin: "
  };
  // Without a header the first four bytes are a star number, and an append with h would take
  // 100001 for the count. The length then gives it away: 36 bytes against 4 + 100001 x 4.
  std::string no_header = example_records("n");  // starts with 100001
  // An append with a count header is accepted when the file length equals 4 + header pad + count x
  // record length. The rows break this rule in different ways: too short for a count, a stale
  // count, a negative one, an extra pad of two bytes, and records of 4 bytes where "nn" needs 8.
  const std::vector<Row> rows = {
      {"3 bytes", "abc", "abhn", "3 bytes are too few to hold a star count"},
      {"an empty file", "", "abhn", "0 bytes are too few to hold a star count"},
      {"a file made without a header", no_header, "abhn",
       "36 bytes do not match its star count 100001 (expected 4 + 0 + 100001 x 4 = 400008 bytes)"},
      {"a stale count", le32_bytes(5) + numbers({1, 2}), "abhn",
       "12 bytes do not match its star count 5 (expected 4 + 0 + 5 x 4 = 24 bytes)"},
      {"a negative count", le32_bytes(0xFFFFFFFF), "abhn",
       "its first 4 bytes hold -1, not a star count"},
      {"a header pad this format does not have", le32_bytes(9) + zeros(2) + no_header, "abhn",
       "42 bytes do not match its star count 9 (expected 4 + 0 + 9 x 4 = 40 bytes)"},
      {"records of another length", le32_bytes(2) + numbers({1, 2}), "abhnn",
       "12 bytes do not match its star count 2 (expected 4 + 0 + 2 x 8 = 20 bytes)"},
      {"refused before the text file is made", "abc", "abhnt",
       "3 bytes are too few to hold a star count"},
  };
  for (const auto& row : rows) {
    const std::string message = "Can't append to bin file out.bin: " + row.why + "\n";
    // Keeps the field codes and drops the switches, so "abhnt" gives "n". That is the string the
    // program prints before it refuses.
    std::string fmtmp;
    for (const char c : row.fmt) {
      if (std::strchr("nLMmRrDdPps", c)) fmtmp += c;
    }
    // out.bin is given but not expected, so it must come through the refusal unchanged. The row
    // "abhnt" expects no line about a text file, which shows that the check of the binary file
    // comes first.
    check({.name = row.name,
           .given = {fx("design-examples.dat", "cat.dat"), {"out.bin", row.file}},
           .args = {"cat.dat", "out.bin", row.fmt, "20"},
           .out = kBanner + bin_format(fmtmp) + message,
           .status = status_of(message)});
  }
}

TEST(cli_binary_file, output_that_is_the_catalogue_is_refused) {
  // Returns the setup for one kind of alias; "none" makes no link. The inner function keeps just a
  // pointer, which stays valid because the rows pass string literals.
  const auto link = [](const char* kind) {
    return [kind](const cli::TempDir& d) {
      if (std::strcmp(kind, "hard") == 0) fs::create_hard_link(d / "cat.dat", d / "alias.dat");
      if (std::strcmp(kind, "sym") == 0) fs::create_symlink("cat.dat", d / "alias.dat");
    };
  };
  struct Row {
    std::string name;
    std::string out_name;
    std::string fmt;
    const char* kind;
  };
  // The rows reach one file by different names, so comparing the names as text would catch the
  // first row and miss the others. Appending is refused as well, not just replacing.
  const std::vector<Row> rows = {
      {"the same name", "cat.dat", "bnmsRD", "none"},
      {"./ before the name", "./cat.dat", "bnmsRD", "none"},
      {"a hard link", "alias.dat", "bnmsRD", "hard"},
      {"a symbolic link", "alias.dat", "bnmsRD", "sym"},
      {"appending to it", "./cat.dat", "abn", "none"},
      {"appending to it with a count header", "cat.dat", "abhn", "none"},
  };
  for (const auto& row : rows) {
    // The message repeats the output name as it was typed, and its length sets the exit status.
    // "./cat.dat" therefore ends with a status two higher than "cat.dat".
    const std::string message = "Can't write bin file " + row.out_name + ": it is the data file\n";
    check({.name = row.name,
           .given = {fx("design-examples.dat", "cat.dat")},
           .setup = link(row.kind),
           .args = {"cat.dat", row.out_name, row.fmt},
           .out = kBanner + bin_format(row.fmt == "bnmsRD" ? "nmsRD" : "n") + message,
           .status = status_of(message)});
  }
}

// ---------------------------------------------------------------------------
// Text file

TEST(cli_text_file, lines_and_names) {
  const File cat = fx("design-examples.dat", "cat.dat");
  const std::string sum = summary(9, "cat.dat", 9, 9);
  const std::string text = example_text();
  std::string ppm_copies;
  {
    const std::string ppm = cli::fixture_bytes("ppm-full-lines.dat");
    // Stars 1 and 3 of the PPM-like lines: 69 of 131 characters, LF instead of CR LF.
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t end = ppm.find("\r\n", at);
      // The cut at 69 characters also removes the old line end, and the plain line feed takes its
      // place.
      if (i == 1 || i == 3) ppm_copies += ppm.substr(at, 69) + "\n";
      at = end + 2;
    }
  }
  // The formatted lines end in CR LF and the copies in a line feed, so the two kinds of text file
  // differ even in their line ends. In the last case the old out.bin is the single byte "B":
  // without h an append does not look at what is already there.
  check_all({
      {.name = "formatted lines, the 53-byte example first",
       .given = {cat}, .args = {"cat.dat", "out.txt", "t", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", text}}},
      {.name = "copies of 69-character lines are the lines themselves",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", cli::fixture_bytes("design-examples.dat")}}},
      {.name = "copies of PPM-like lines: 69 characters and LF",
       .given = {fx("ppm-full-lines.dat", "cat.dat")}, .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 2, 2),
       .expect = {{"out.txt", ppm_copies}}},
      {.name = "tb: the binary file under argument 2, the text as ppmdata.txt",
       .given = {cat}, .args = {"cat.dat", "out.bin", "tbn", "20"},
       .out = kBanner + bin_format("n") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", example_records("n")}, {"ppmdata.txt", text}}},
      {.name = "tf: likewise with the preset",
       .given = {cat}, .args = {"cat.dat", "out.bin", "tf", "20"},
       .out = kBanner + bin_format("nmsRD") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", example_records("nmsRD")}, {"ppmdata.txt", text}}},
      {.name = "t replaces an existing file",
       .given = {cat, {"out.txt", "old content that is longer than nothing\n"}},
       .args = {"cat.dat", "out.txt", "t", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", text}}},
      {.name = "ta appends and still says Creating",
       .given = {cat, {"out.txt", "old line\r\n"}},
       .args = {"cat.dat", "out.txt", "ta", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", "old line\r\n" + text}}},
      {.name = "tca on a missing file makes it",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tca", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", cli::fixture_bytes("design-examples.dat")}}},
      {.name = "tba appends to both",
       .given = {cat, {"out.bin", "B"}, {"ppmdata.txt", "T\n"}},
       .args = {"cat.dat", "out.bin", "tban", "20"},
       .out = kBanner + bin_format("n") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", "B" + example_records("n")}, {"ppmdata.txt", "T\n" + text}}},
  });
}

TEST(cli_text_file, refusals_leave_every_file_as_it_was) {
  const File cat = fx("design-examples.dat", "cat.dat");
  const File old_text = {"ppmdata.txt", "keep me\n"};
  // The text file is called ppmdata.txt whenever a binary file is written too, so this one message
  // fits the different spellings of argument 2 below. It has 59 characters with its line feed, and
  // so the status is 59.
  const std::string also_bin = "Can't write text file ppmdata.txt: it is also the bin file\n";
  // The clash must be found whether or not the file exists yet, and for a path or a link that
  // merely leads to it. The folder "sub" is created because "sub/../ppmdata.txt" can be opened
  // just when it exists. Where an old text is given, it has to stay as it is.
  std::vector<Case> cases = {
      {.name = "b+t and argument 2 is ppmdata.txt, not existing yet",
       .given = {cat}, .args = {"cat.dat", "ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is ./ppmdata.txt, existing",
       .given = {cat, old_text}, .args = {"cat.dat", "./ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is sub/../ppmdata.txt",
       .given = {cat},
       .setup = [](const cli::TempDir& d) { fs::create_directory(d / "sub"); },
       .args = {"cat.dat", "sub/../ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is a hard link to ppmdata.txt",
       .given = {cat, old_text},
       .setup = [](const cli::TempDir& d) { fs::create_hard_link(d / "ppmdata.txt", d / "link.bin"); },
       .args = {"cat.dat", "link.bin", "tban", "20"},
       .out = kBanner + bin_format("n") + also_bin, .status = status_of(also_bin)},
  };
  // Two names and two formats give four cases. With t alone there is no binary format line, so the
  // refusal follows the banner directly.
  for (const std::string name : {"cat.dat", "./cat.dat"}) {
    for (const std::string fmt : {"t", "tac"}) {
      const std::string m = "Can't write text file " + name + ": it is the data file\n";
      cases.push_back({.name = "the text file is the catalogue: " + name + " " + fmt,
                       .given = {cat}, .args = {"cat.dat", name, fmt, "20"},
                       .out = kBanner + m, .status = status_of(m)});
    }
  }
  const std::string m = "Can't write text file alias.dat: it is the data file\n";
  // The link is created with a relative target, which is resolved from the folder holding the
  // link, so it leads to the catalogue of this case.
  cases.push_back({.name = "the text file is a symbolic link to the catalogue",
                   .given = {cat},
                   .setup = [](const cli::TempDir& d) { fs::create_symlink("cat.dat", d / "alias.dat"); },
                   .args = {"cat.dat", "alias.dat", "t", "20"},
                   .out = kBanner + m, .status = status_of(m)});
  check_all(cases);
}

// ---------------------------------------------------------------------------
// Write errors: reported with status 1, the summary still printed, and the
// file put back as it was before the run.

TEST(cli_write_errors, failed_output_is_reported_and_left_as_it_was) {
  const File cat = fx("design-examples.dat", "cat.dat");
  const std::string sum = summary(9, "cat.dat", 9, 9);
  // Unlike a set-up failure, a write error is expected to end with status 1, whatever the length
  // of its message.
  const auto bin_error = [](const std::string& name, const std::string& why) {
    return "Write error on bin file " + name + ": " + why + "; file left as it was\n";
  };
  const auto text_error = [](const std::string& name, const std::string& why) {
    return "Write error on text file " + name + ": " + why + "; file left as it was\n";
  };
  // 100 bytes stay below the limit of 110. Ten of the new bytes would still fit, so a run that
  // merely stopped at the error would leave a longer file behind.
  const std::string old(100, 'o');
  // None of these cases names an expected file, so the old contents must be back in place after
  // the failure. In the second one 12 old bytes and 36 new ones exceed the limit of 20. Its
  // summary still says 11 in total, for 2 + 9 stars, while the file keeps its count of 2.
  std::vector<Case> cases = {
      // RLIMIT_FSIZE of 110 bytes: the 36 new bytes do not fit behind the 100 old ones.
      {.name = "records appended past the file size limit",
       .given = {cat, {"out.bin", old}}, .args = {"cat.dat", "out.bin", "abn", "20"},
       .out = kBanner + bin_format("n") + sum + bin_error("out.bin", "File too large"),
       .status = 1, .file_size_limit = 110},
      {.name = "records appended with a count header past the limit: the count stays",
       .given = {cat, {"out.bin", le32_bytes(2) + numbers({1, 2})}},
       .args = {"cat.dat", "out.bin", "abhn", "20"},
       .out = kBanner + bin_format("n") + summary(9, "cat.dat", 9, 11) +
              bin_error("out.bin", "File too large"),
       .status = 1, .file_size_limit = 20},
      // The text file is closed, and its error printed, before the summary.
      {.name = "text lines appended past the limit",
       .given = {cat, {"out.txt", old}}, .args = {"cat.dat", "out.txt", "ta", "20"},
       .out = kBanner + creating_text("out.txt") + text_error("out.txt", "File too large") + sum,
       .status = 1, .file_size_limit = 110},
  };
  if (have_dev_full()) {
    const std::string full = "No space left on device";
    cases.push_back({.name = "records to /dev/full", .given = {cat},
                     .args = {"cat.dat", "/dev/full", "bn", "20"},
                     .out = kBanner + bin_format("n") + sum + bin_error("/dev/full", full), .status = 1});
    // The format has no field codes and so the records are empty. The four bytes of the count are
    // then the sole thing to write, and their failure must be reported too.
    cases.push_back({.name = "a count header to /dev/full", .given = {cat},
                     .args = {"cat.dat", "/dev/full", "bh", "20"},
                     .out = kBanner + bin_format("") + sum + bin_error("/dev/full", full), .status = 1});
    // The error line stands before the summary here and after it in the two binary cases,
    // following the order in which the files are closed.
    cases.push_back({.name = "text lines to /dev/full", .given = {cat},
                     .args = {"cat.dat", "/dev/full", "t", "20"},
                     .out = kBanner + creating_text("/dev/full") + text_error("/dev/full", full) + sum,
                     .status = 1});
  } else {
    // A printed note instead of GTEST_SKIP, because the cases with a file size limit still have to
    // run.
    std::printf("/dev/full is missing: its rows are skipped\n");
  }
  check_all(cases);
}

// ---------------------------------------------------------------------------
// Keyboard: standard input that is not a terminal

TEST(cli_keyboard, a_waiting_byte_stops_after_the_first_line) {
  struct Row {
    std::string name;
    cli::Stdin in;
    // Compared with what remains in the pipe after the run. This shows how many bytes were taken
    // as one key, which the output alone would not tell.
    std::string left;  // what stays unread in the pipe
    bool stops;
  };
  // The zero byte needs the explicit length of 3, as a string made from the bare literal would end
  // before it. Of "\0AB" two bytes are expected to be taken and "B" to stay. A pipe at its end, an
  // open empty pipe, /dev/null and a closed input all let the run go through the nine lines.
  const std::vector<Row> rows = {
      {"one byte", cli::Stdin::from_bytes("x"), "", true},
      {"one key is one byte", cli::Stdin::from_bytes("xy"), "y", true},
      {"a zero byte takes the next one with it", cli::Stdin::from_bytes(std::string("\0AB", 3)), "B",
       true},
      {"a zero byte alone", cli::Stdin::from_bytes(std::string(1, '\0')), "", true},
      {"a pipe at its end is no key", cli::Stdin::from_bytes(""), "", false},
      {"a pipe kept open and empty", cli::Stdin::open_empty(), "", false},
      {"/dev/null", cli::Stdin::dev_null(), "", false},
      {"standard input closed", cli::Stdin::closed(), "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cli::TempDir dir;
    dir.copy_fixture("design-examples.dat", "cat.dat");
    cli::RunOptions o;
    o.args = {"cat.dat", "out.bin", "bn", "20"};
    o.in = row.in;
    const cli::RunResult r = cli::run(kBin, dir, o);
    // The line being read is finished before the run stops, so one star is saved, not none. The
    // same number serves for the lines, the saved stars, the total and the records expected in the
    // file.
    const int n = row.stops ? 1 : 9;
    std::string why;
    EXPECT_TRUE(cli::text_equal(kBanner + bin_format("n") + summary(n, "cat.dat", n, n), r.out,
                                "stdout", &why))
        << r.describe() << why;
    EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
    EXPECT_TRUE(cli::bytes_equal(example_records("n", 0, 0, n), dir.read("out.bin"), "out.bin", &why))
        << r.describe() << why;
    EXPECT_EQ(cli::visible(r.stdin_left), cli::visible(row.left)) << r.describe();
  }
  // The first line read is the header: it is skipped, and the run ends there.
  check({.name = "a key with a header line first",
         .given = {fx("ppm-full-lines.dat", "ppmnorth.dat")},
         .in = cli::Stdin::from_bytes("x"),
         .out = kBanner + bin_format("nmsRD") + summary(0, "ppmnorth.dat", 0, 0),
         .expect = {{"ppmdat.bin", ""}}});
}

// ---------------------------------------------------------------------------
// Signals: SIGINT and SIGTERM end the run like a key press

// Open the FIFO `path` for writing once the child has opened it for reading.
int open_fifo_writer(const fs::path& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Opening a FIFO for writing normally blocks until someone reads from it, and a program that
    // never opens it would hang the test. With O_NONBLOCK the call fails with ENXIO instead, so
    // the loop can try again and give up in time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Clears O_NONBLOCK again. If it stayed set, a full FIFO would make write fail at once, and
      // write_all would take that for the end of the program.
      fcntl(fd, F_SETFL, 0);  // blocking writes from now on
      return fd;
    }
    // ENXIO means that there is no reader yet and is worth another try. Other errors, such as a
    // missing path, will not go away by waiting and end the loop at once.
    if (errno != ENXIO || std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(1ms);
  }
}

// The state letter of a process in /proc ('R' running, 'S' sleeping, ...).
char process_state(pid_t pid) {
  std::string stat;
  try {
    // The entry disappears when the process is gone, and reading it then fails. The '?' returned
    // in that case is never equal to the 'S' the caller waits for.
    stat = cli::read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return '?';
  }
  const std::size_t paren = stat.rfind(')');  // the name may hold blanks and parentheses
  // The state follows the closing parenthesis and one blank, as in "42 (a) b) S 1", where the
  // search from the right finds the correct parenthesis. The length is checked first, so a cut-off
  // line gives '?' too.
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

bool write_all(int fd, std::string_view bytes) {
  // write may accept just a part of the data. The view is moved forward by that amount until
  // nothing is left, and the bytes themselves are not copied.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal that arrives before anything was written is no failure, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A reader that has gone shows up here as EPIPE, provided SIGPIPE is ignored or blocked in
    // this process. By default that signal would end the test program before write returned.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The catalogue is a FIFO: the test writes 1000 lines, waits until the
// program has read them all and sits waiting for more, then signals it.
TEST(cli_signals, stop_while_waiting_for_input_keeps_every_line_read) {
  struct Row {
    int sig;
    int status;
  };
  // The statuses are 128 plus the signal number: 130 for SIGINT, which is 2, and 143 for SIGTERM,
  // which is 15. They are checked as ordinary exits, so the program has to end by itself, with its
  // files complete, and not be killed by the signal.
  for (const Row row : {Row{SIGINT, 130}, Row{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(row.sig));
    cli::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
    cli::RunOptions o;
    o.args = {"cat.dat", "out.bin", "bh2n", "20"};
    // The program has to be started before the FIFO is opened for writing, since that open
    // succeeds just when there is a reader.
    cli::Process p = cli::Process::start(kBin, dir.path(), o);
    const int fd = open_fifo_writer(dir / "cat.dat", 10s);
    ASSERT_GE(fd, 0) << "the program never opened its catalogue";
    // 1000 lines are 70,000 bytes, more than a Linux pipe holds by default, so this call returns
    // when the program has already read some of them.
    ASSERT_TRUE(write_all(fd, many_plain_lines(1000, 0)));
    // Wait until the FIFO is drained and the program sleeps (its only
    // blocking call in the loop is the read of the catalogue).
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Five idle looks in a row are needed, 10 ms apart, and a single busy one starts the count
    // again. A short pause in the middle of the work is thus not taken for the wait at the end.
    int settled = 0;
    while (settled < 5 && std::chrono::steady_clock::now() < until) {
      // Starts above zero, so that a failed ioctl can't look like an empty FIFO.
      int pending = 1;
      // Neither condition is enough alone. With the FIFO empty the program may still be working on
      // its last block, and a sleeping program may still have data to fetch.
      const bool idle = ioctl(fd, FIONREAD, &pending) == 0 && pending == 0 && process_state(p.pid()) == 'S';
      settled = idle ? settled + 1 : 0;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(settled, 5) << "the program never sat waiting for input";
    p.send_signal(row.sig);
    // The write end stays open until the program has ended. Closing it earlier would give the
    // reader an end of file, and the run could finish in the normal way instead of through the
    // signal.
    const cli::RunResult r = p.wait();
    ::close(fd);
    std::string why;
    EXPECT_EQ(r.status(), cli::Status::exited(row.status)) << r.describe();
    EXPECT_TRUE(cli::text_equal(kBanner + bin_format("n") + summary(1000, "cat.dat", 1000, 1000), r.out,
                                "stdout", &why))
        << r.describe() << why;
    // The file must hold the count, two pad bytes and the stars 1 to 1000 without a gap, 4006
    // bytes in all, so nothing that was read is lost when the run is stopped.
    EXPECT_TRUE(cli::bytes_equal(le32_bytes(1000) + zeros(2) + numbers_range(1, 1000),
                                 dir.read("out.bin"), "out.bin", &why))
        << r.describe() << why;
  }
}

// The catalogue is a FIFO fed as fast as the program reads: SIGINT arrives in
// the middle of the work. Whatever the count, the files must agree with it.
TEST(cli_signals, stop_while_busy_leaves_consistent_files) {
  cli::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
  cli::RunOptions o;
  o.args = {"cat.dat", "out.bin", "bh2ntc", "20"};
  cli::Process p = cli::Process::start(kBin, dir.path(), o);
  const int fd = open_fifo_writer(dir / "cat.dat", 10s);
  ASSERT_GE(fd, 0) << "the program never opened its catalogue";
  // Written by the feeder and read by the main thread at the same time, hence atomic.
  std::atomic<int> written{0};
  // Needs a thread of its own because a write blocks while the FIFO is full, and the main thread
  // has to send the signal meanwhile. It uses `fd` and `written` by reference, so it must be
  // joined before either goes away.
  std::thread feeder([&] {
    // Star numbers 1, 2, 3, ... in 4096-line blocks until the program has gone.
    for (int block = 0; block < 2000; ++block) {
      std::string lines;
      // Block 0 holds the stars 1 to 4096 and block 1 begins with 4097. The highest possible
      // number is 2000 x 4096 = 8192000, which still fits the seven columns of plain_star.
      for (int i = 1; i <= 4096; ++i) lines += plain_star(block * 4096 + i) + "\n";
      if (!write_all(fd, lines)) return;  // EPIPE: the program has ended
      // Counts lines handed to the FIFO, not lines processed; some of them may still be waiting in
      // it. The main thread waits for 40000, which is first passed after ten blocks, at 40960.
      written.store((block + 1) * 4096);
    }
  });
  // The catalogue's first bytes are looked at before the outputs are set up.
  EXPECT_TRUE(p.wait_for_stdout(creating_text("ppmdata.txt"), 10s)) << p.stdout_so_far();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (written.load() < 40000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  p.send_signal(SIGINT);
  const cli::RunResult r = p.wait();
  // Comes after the wait, because the feeder normally stops when its write fails once the program
  // is gone, and before the close, so that it never writes to a closed descriptor.
  feeder.join();
  ::close(fd);

  EXPECT_EQ(r.status(), cli::Status::exited(130)) << r.describe();
  const std::regex sum_re(R"(\nProcessed (\d+) lines in cat\.dat, saved (\d+) stars \((\d+) total\)\.\n$)");
  std::smatch m;
  // An assertion, since the three numbers below can't be read without a match. The pattern is tied
  // to the end of the output, so nothing may follow the summary.
  ASSERT_TRUE(std::regex_search(r.out, m, sum_re)) << r.describe();
  const long lines = std::stol(m[1]), saved = std::stol(m[2]), total = std::stol(m[3]);
  // The point at which the signal lands is not fixed, so the numbers are taken from the output and
  // the whole text is built again from them. A stray message anywhere would make the two differ.
  EXPECT_EQ(r.out, kBanner + bin_format("n") + creating_text("ppmdata.txt") +
                       summary(lines, "cat.dat", saved, total));
  // Each fed star has magnitude 5.0 and lies inside the window up to 20, so a line that was
  // examined must also have been saved.
  EXPECT_EQ(lines, saved);
  EXPECT_EQ(saved, total);
  EXPECT_GT(saved, 0);
  const std::string bin = dir.read("out.bin");
  // Guards the steps below, which read the four count bytes and take the part from offset 6.
  ASSERT_GE(bin.size(), 6u);
  EXPECT_EQ(static_cast<long>(cli::le32s(bin, 0)), saved) << "count header";
  // Count, two pad bytes and four bytes for each star. With 40000 saved stars the file would be
  // 160006 bytes long, and half a record at the end would show here.
  EXPECT_EQ(bin.size(), 4 + 2 + static_cast<std::size_t>(saved) * 4);
  std::string why;
  // The records must be 1, 2, 3 and so on up to the saved count, so no star was dropped or written
  // twice before the stop.
  EXPECT_TRUE(cli::bytes_equal(numbers_range(1, static_cast<int>(saved)), bin.substr(6), "records", &why))
      << why;
  // The line in hand was finished in both files: one copy per record.
  const std::string text = dir.read("ppmdata.txt");
  // Each copy is 69 characters and a line feed. For 40000 stars that makes 2800000 bytes, and a
  // text file one line ahead of or behind the binary file fails here.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(saved) * 70);
  // The size check above does not stop the test, so this guard keeps the subtraction from going
  // below zero when the file is too short.
  if (saved > 0 && text.size() >= 70) {
    EXPECT_EQ(text.substr(text.size() - 70), copied(plain_star(static_cast<int>(saved))));
  }
}

}  // namespace
