// Faults of the files and standard streams around a run, end to end: outputs
// that cannot be written (/dev/full, a full disk, missing, read-only and
// folder places), catalogues that are no regular files or hold no stars, a
// read error in the middle of the catalogue, and every kind of standard
// input and output. Each case checks the status, the messages and that no
// file was lost or damaged: the catalogue stays byte-identical, and an
// existing output is either untouched or complete and consistent.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "fault_support.h"

namespace {

namespace fs = std::filesystem;
using cli::Status;

const fs::path kVestran = VESTRAN_BIN;

// Test cases print as their names in the test list and in failures.
template <class Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
const std::string kBanner = "VESTRAN: data generator for PPM catalogs\n";
const std::string kDefaultFormat = "Binary Format string: nmsRD\n";
constexpr std::size_t kDefaultRecord = 16;  // n m s R D

std::string summary(long long lines, const std::string& name, long long saved, long long total) {
  return "\nProcessed " + std::to_string(lines) + " lines in " + name + ", saved " + std::to_string(saved) +
         " stars (" + std::to_string(total) + " total).\n";
}

cli::RunResult vestran(const cli::TempDir& dir, std::vector<std::string> args,
                       std::vector<std::string> env = faults::base_env(), cli::Stdin in = cli::Stdin::dev_null()) {
  cli::RunOptions o;
  o.args = std::move(args);
  o.env = std::move(env);
  o.in = std::move(in);
  return cli::run(kVestran, dir, o);
}

// A catalogue of `stars` star lines behind a header; every second star is
// bright enough for the default window.
std::string catalogue(int stars) { return faults::header_line() + faults::star_lines(1, stars); }

#define EXPECT_BYTES(expected, actual, what)                         \
  do {                                                                \
    std::string why_;                                                 \
    EXPECT_TRUE(cli::bytes_equal(expected, actual, what, &why_)) << why_; \
  } while (0)

// ---------------------------------------------------------------------------
// Outputs that cannot be written

struct FullDeviceCase {
  const char* name;
  int stars;           // catalogue size
  bool stops_early;    // the failure comes with a full buffer, not at the end
};

class BinaryFileOnDevFull : public ::testing::TestWithParam<FullDeviceCase> {};

TEST_P(BinaryFileOnDevFull, FailsWithStatusOneAndNamesTheFile) {
  const FullDeviceCase& c = GetParam();
  cli::TempDir dir;
  const std::string cat = catalogue(c.stars);
  dir.write("cat.dat", cat);
  const cli::RunResult r = vestran(dir, {"cat.dat", "/dev/full", "bnmsRD", "6"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  const faults::Summary s = faults::read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  // The run stops at the first write that fails.
  if (c.stops_early) {
    EXPECT_LT(s.saved, c.stars / 2) << r.describe();
  } else {
    EXPECT_EQ(s.saved, c.stars / 2) << r.describe();
  }
  std::string why;
  EXPECT_TRUE(cli::text_equal(kBanner + kDefaultFormat + summary(s.lines, "cat.dat", s.saved, s.total) +
                                  "Write error on bin file /dev/full: No space left on device; file left as it was\n",
                              r.out, "stdout", &why))
      << why;
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(Faults, BinaryFileOnDevFull,
                         ::testing::Values(FullDeviceCase{"at_the_end", 20, false},
                                           FullDeviceCase{"in_the_middle", 60000, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TextFileOnDevFull, FailsBeforeTheSummaryWithStatusOne) {
  cli::TempDir dir;
  const std::string cat = catalogue(20);
  dir.write("cat.dat", cat);
  const cli::RunResult r = vestran(dir, {"cat.dat", "/dev/full", "t"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  std::string why;
  EXPECT_TRUE(cli::text_equal(kBanner + "Creating Text file:   /dev/full\n" +
                                  "Write error on text file /dev/full: No space left on device; file left as it was\n" +
                                  summary(20, "cat.dat", 10, 10),
                              r.out, "stdout", &why))
      << why;
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

TEST(TextFileOnDevFull, LeavesTheBinaryFileCompleteAndCounted) {
  cli::TempDir dir;
  dir.write("cat.dat", catalogue(20));
  fs::create_symlink("/dev/full", dir / "ppmdata.txt");
  const cli::RunResult r = vestran(dir, {"cat.dat", "out.bin", "bht2nmsRD"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_NE(r.out.find("Write error on text file ppmdata.txt: No space left on device"), std::string::npos)
      << r.describe();
  const faults::Summary s = faults::read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  const std::string bin = dir.read("out.bin");
  EXPECT_EQ(faults::counted_file_problem(bin, 2, kDefaultRecord), "");
  EXPECT_EQ(cli::le32(bin, 0), static_cast<std::uint32_t>(s.saved));
}

// A full disk, made by the fault injector: ENOSPC from the n-th byte on.
struct FullDiskCase {
  const char* name;
  const char* op;           // the calls that fail
  unsigned long long after;  // bytes that still pass
  const char* format;
  bool existing;  // append to a complete file made by a clean run first
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, LeavesTheBinaryFileAsItWas) {
  const FullDiskCase& c = GetParam();
  cli::TempDir dir;
  const std::string cat = catalogue(40);
  dir.write("cat.dat", cat);
  std::string before;
  if (c.existing) {
    const cli::RunResult first = vestran(dir, {"cat.dat", "out.bin", "bh2nmsRD"});
    ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
    before = dir.read("out.bin");
  }
  const cli::RunResult r = vestran(dir, {"cat.dat", "out.bin", c.format}, faults::fault_env(c.op, dir / "out.bin", c.after, ENOSPC));
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  const std::string message = "Write error on bin file out.bin: No space left on device; file left as it was\n";
  ASSERT_GE(r.out.size(), message.size()) << r.describe();
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << r.describe();
  EXPECT_TRUE(faults::read_summary(r.out).found) << r.describe();
  const std::string after = dir.read("out.bin");
  if (c.existing) {
    EXPECT_BYTES(before, after, "appended file after the failed run");
  } else {
    // A new file: empty, or nothing but its header and pad with a zero count.
    EXPECT_TRUE(after.empty() || after == std::string(6, '\0')) << cli::hex_dump(after);
  }
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDisk,
    ::testing::Values(FullDiskCase{"count_update_of_new_file", "pwrite", 0, "bh2nmsRD", false},
                      FullDiskCase{"count_update_of_appended_file", "pwrite", 0, "abh2nmsRD", true},
                      FullDiskCase{"records_of_appended_file", "write", 100, "abh2nmsRD", true},
                      FullDiskCase{"records_appended_without_count", "write", 40, "abnmsRD", true},
                      FullDiskCase{"header_of_new_file", "write", 0, "bh2nmsRD", false}),
    [](const auto& p) { return std::string(p.param.name); });

// A file size limit (ulimit -f) is a write error like a full disk, not a
// death by SIGXFSZ.
TEST(FullDisk, FileSizeLimitLeavesTheAppendedFileAsItWas) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to set a file size limit with";
  cli::TempDir dir;
  dir.write("small.dat", catalogue(40));
  dir.write("cat.dat", catalogue(400));
  const cli::RunResult first = vestran(dir, {"small.dat", "out.bin", "bh2nmsRD"});
  ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
  const std::string before = dir.read("out.bin");
  cli::RunOptions o;
  o.args = {"--fsize=3000:3000", kVestran.string(), "cat.dat", "out.bin", "abh2nmsRD"};
  o.env = faults::base_env();
  const cli::RunResult r = cli::run(prlimit, dir, o);
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_TRUE(r.out.ends_with("Write error on bin file out.bin: File too large; file left as it was\n")) << r.describe();
  EXPECT_BYTES(before, dir.read("out.bin"), "appended file after the failed run");
}

TEST(FullDisk, LeavesAnAppendedTextFileAsItWas) {
  cli::TempDir dir;
  dir.write("cat.dat", catalogue(40));
  const std::string old = "a line written before\r\n";
  dir.write("stars.txt", old);
  const cli::RunResult r =
      vestran(dir, {"cat.dat", "stars.txt", "ta"}, faults::fault_env("write", dir / "stars.txt", 60, ENOSPC));
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_NE(r.out.find("Write error on text file stars.txt: No space left on device; file left as it was\n"),
            std::string::npos)
      << r.describe();
  EXPECT_BYTES(old, dir.read("stars.txt"), "text file");
}

// A binary file that is a FIFO whose reader goes away in the middle of the
// run: a write error (EPIPE), not a death by SIGPIPE.
TEST(ReaderGone, OfABinaryFifoIsAWriteError) {
  cli::TempDir dir;
  dir.write("cat.dat", faults::star_lines(1, 200000, 1));
  ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
  const int reader = ::open((dir / "out.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  cli::RunOptions o;
  o.args = {"cat.dat", "out.bin", "bnmsRD"};
  o.env = faults::base_env();
  cli::Process p = cli::Process::start(kVestran, dir.path(), o);
  // The first block of records arrives: then the reader goes.
  pollfd in{reader, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 20000), 1);
  ::close(reader);
  const cli::RunResult r = p.wait();
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_TRUE(r.out.ends_with("Write error on bin file out.bin: Broken pipe; file left as it was\n")) << r.describe();
  const faults::Summary s = faults::read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_LT(s.saved, 200000) << "the run goes on after the failed write";
}

// ---------------------------------------------------------------------------
// Places an output cannot go

struct PlaceCase {
  const char* name;
  const char* output;   // argument 2
  const char* format;
  std::string message;  // the set-up failure
};

class UnwritablePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(UnwritablePlace, FailsAtSetUpAndCreatesNothing) {
  const PlaceCase& c = GetParam();
  cli::TempDir dir;
  const std::string cat = catalogue(6);
  dir.write("cat.dat", cat);
  fs::create_directory(dir / "sub");
  const cli::RunResult r = vestran(dir, {"cat.dat", c.output, c.format});
  EXPECT_EQ(r.status(), Status::exited(static_cast<int>(c.message.size()))) << r.describe();
  ASSERT_GE(r.out.size(), c.message.size()) << r.describe();
  EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message) << r.describe();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritablePlace,
                         ::testing::Values(PlaceCase{"bin_in_missing_folder", "nodir/out.bin", "bnmsRD",
                                                     "Can't write bin file\n"},
                                           PlaceCase{"text_in_missing_folder", "nodir/out.txt", "t",
                                                     "Can't write text file\n"},
                                           PlaceCase{"bin_is_a_folder", "sub", "bnmsRD", "Can't write bin file\n"},
                                           PlaceCase{"text_is_a_folder", "sub", "t", "Can't write text file\n"},
                                           PlaceCase{"append_to_a_folder", "sub", "abhn", "Can't write bin file\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The text file is opened before the binary file; when the binary file then
// fails, an existing text file must still hold what it held.
TEST(UnwritablePlace, LeavesAnExistingTextFileAsItWas) {
  for (const char* output : {"nodir/out.bin", "sub"}) {
    cli::TempDir dir;
    dir.write("cat.dat", catalogue(6));
    fs::create_directory(dir / "sub");
    const std::string old = "lines of an earlier run\r\n";
    dir.write("ppmdata.txt", old);
    const cli::RunResult r = vestran(dir, {"cat.dat", output, "bt"});
    EXPECT_EQ(r.status(), Status::exited(21)) << r.describe();
    EXPECT_TRUE(r.out.ends_with("Creating Text file:   ppmdata.txt\nCan't write bin file\n")) << r.describe();
    EXPECT_BYTES(old, dir.read("ppmdata.txt"), "text file after a failed set-up");
  }
}

// Root writes wherever it likes, so when the tests run as root the run is
// made by an unprivileged user (setpriv), with its own copy of the program
// in the scratch folder (the build folder may be out of that user's reach).
TEST(ReadOnlyPlace, FailsAtSetUpAndChangesNothing) {
  cli::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const bool root = geteuid() == 0;
  const fs::path setpriv = "/usr/bin/setpriv";
  const std::vector<std::string> drop = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  if (root && !fs::exists(setpriv)) GTEST_SKIP() << "running as root, and no setpriv to drop privileges with";
  fs::copy_file(kVestran, dir / "vestran", fs::copy_options::overwrite_existing);
  fs::permissions(dir / "vestran", fs::perms(0755));
  const std::string cat = catalogue(6);
  dir.write("cat.dat", cat);
  fs::permissions(dir / "cat.dat", fs::perms(0644));
  // `program` and its arguments, as the unprivileged user when this is root.
  auto run_as_user = [&](const std::string& program, const std::vector<std::string>& args) {
    cli::RunOptions o;
    o.env = faults::base_env();
    if (!root) {
      o.args = args;
      return cli::run(program == "./vestran" ? dir / "vestran" : fs::path(program), dir, o);
    }
    o.args = drop;
    o.args.push_back(program);
    o.args.insert(o.args.end(), args.begin(), args.end());
    return cli::run(setpriv, dir, o);
  };
  if (root) {
    const cli::RunResult probe = run_as_user("/usr/bin/test", {"-r", "cat.dat", "-a", "-x", "vestran"});
    if (probe.status() != Status::exited(0)) {
      GTEST_SKIP() << "running as root, and the unprivileged user cannot reach " << dir.path();
    }
  }
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms(0555));
  dir.write("old.bin", "old content");
  fs::permissions(dir / "old.bin", fs::perms(0444));
  struct Row {
    std::string output, format, message;
  };
  for (const Row& row : {Row{"ro/out.bin", "bnmsRD", "Can't write bin file\n"},
                         Row{"ro/out.txt", "t", "Can't write text file\n"},
                         Row{"old.bin", "bnmsRD", "Can't write bin file\n"},
                         Row{"old.bin", "abnmsRD", "Can't write bin file\n"}}) {
    const cli::RunResult r = run_as_user("./vestran", {"cat.dat", row.output, row.format});
    EXPECT_EQ(r.status(), Status::exited(static_cast<int>(row.message.size()))) << r.describe();
    EXPECT_TRUE(r.out.ends_with(row.message)) << r.describe();
    EXPECT_TRUE(fs::is_empty(dir / "ro")) << row.output;
    EXPECT_EQ(dir.read("old.bin"), "old content") << row.output;
  }
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
  fs::permissions(dir / "ro", fs::perms(0755));
}

// ---------------------------------------------------------------------------
// Catalogues that are no regular file, or hold no star

struct CatalogueCase {
  const char* name;
  std::string (*make)(const cli::TempDir&);  // lays out the catalogue, returns its name
  std::string out;                           // expected stdout after the banner and format line
  int status;
};

std::string make_dir(const cli::TempDir& d) {
  fs::create_directory(d / "cat.dat");
  return "cat.dat";
}
std::string make_null(const cli::TempDir& d) {
  fs::create_symlink("/dev/null", d / "cat.dat");
  return "cat.dat";
}
std::string make_empty(const cli::TempDir& d) {
  d.write("cat.dat", "");
  return "cat.dat";
}
std::string make_starless(const cli::TempDir& d) {
  d.write("cat.dat", faults::header_line() + "N123456789012345678901234567890123456789\n" +
                         std::string(31, '1') + "\r\n" + std::string(32, '2') + "\n\n\f\n\x1a");
  return "cat.dat";
}

class OddCatalogue : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(OddCatalogue, EndsAsExpectedWithAConsistentFile) {
  const CatalogueCase& c = GetParam();
  cli::TempDir dir;
  const std::string name = c.make(dir);
  const cli::RunResult r = vestran(dir, {name, "out.bin", "bhn"});
  EXPECT_EQ(r.status(), Status::exited(c.status)) << r.describe();
  std::string why;
  EXPECT_TRUE(cli::text_equal(kBanner + "Binary Format string: n\n" + c.out, r.out, "stdout", &why)) << why;
  if (c.status == 0) {
    EXPECT_BYTES(std::string(4, '\0'), dir.read("out.bin"), "count of an empty run");
  } else {
    EXPECT_FALSE(dir.exists("out.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OddCatalogue,
    ::testing::Values(CatalogueCase{"folder", make_dir, "Can't read data file cat.dat\n", 29},
                      CatalogueCase{"dev_null", make_null, summary(0, "cat.dat", 0, 0), 0},
                      CatalogueCase{"empty_file", make_empty, summary(0, "cat.dat", 0, 0), 0},
                      CatalogueCase{"no_star_line", make_starless, summary(0, "cat.dat", 0, 0), 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OddCatalogue, FifoGivesTheSameRunAsAFile) {
  cli::TempDir dir;
  const std::string cat = catalogue(3000);
  dir.write("cat.dat", cat);
  const cli::RunResult want = vestran(dir, {"cat.dat", "file.bin", "bhtnLPs"});
  ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();
  const std::string want_text = dir.read("ppmdata.txt");

  faults::FifoFeeder feeder(dir / "fifo.dat", cat);
  cli::RunOptions o;
  o.args = {"fifo.dat", "fifo.bin", "bhtnLPs"};
  o.env = faults::base_env();
  cli::Process p = cli::Process::start(kVestran, dir.path(), o);
  while (feeder.written() < cat.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feeder.stop();
  const cli::RunResult got = p.wait();
  EXPECT_EQ(got.status(), Status::exited(0)) << got.describe();
  std::string expected_out = want.out;
  const std::size_t at = expected_out.find("lines in cat.dat");
  ASSERT_NE(at, std::string::npos);
  expected_out.replace(at, 16, "lines in fifo.dat");
  std::string why;
  EXPECT_TRUE(cli::text_equal(expected_out, got.out, "stdout", &why)) << why;
  EXPECT_BYTES(dir.read("file.bin"), dir.read("fifo.bin"), "binary file from a FIFO");
  EXPECT_BYTES(want_text, dir.read("ppmdata.txt"), "text file from a FIFO");
}

// ---------------------------------------------------------------------------
// A read error in the middle of the catalogue

class ReadError : public ::testing::TestWithParam<unsigned long long> {};

// A read error after n bytes ends the run as a catalogue of those n bytes
// would end, then says so, with status 2.
TEST_P(ReadError, EndsLikeTheEndOfTheBytesReadAndSaysSo) {
  const unsigned long long n = GetParam();
  const std::string cat = catalogue(2000);
  ASSERT_LT(n, cat.size());
  cli::TempDir cut;
  cut.write("cat.dat", cat.substr(0, n));
  const cli::RunResult want = vestran(cut, {"cat.dat", "out.bin", "bht4nLMmRrDdPps", "99"});
  ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();

  cli::TempDir dir;
  dir.write("cat.dat", cat);
  const cli::RunResult r = vestran(dir, {"cat.dat", "out.bin", "bht4nLMmRrDdPps", "99"},
                                   faults::fault_env("read", dir / "cat.dat", n, EIO));
  EXPECT_EQ(r.status(), Status::exited(2)) << r.describe();
  std::string expected = want.out;
  const std::size_t at = expected.rfind("\nProcessed ");
  ASSERT_NE(at, std::string::npos);
  expected.insert(at, "Read error in data file cat.dat: Input/output error\n");
  std::string why;
  EXPECT_TRUE(cli::text_equal(expected, r.out, "stdout", &why)) << why;
  EXPECT_BYTES(cut.read("out.bin"), dir.read("out.bin"), "binary file");
  EXPECT_BYTES(cut.read("ppmdata.txt"), dir.read("ppmdata.txt"), "text file");
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

// At the very start, at a line end, inside a line, far into the file.
INSTANTIATE_TEST_SUITE_P(Faults, ReadError, ::testing::Values(0ULL, 133ULL * 3, 133ULL * 40 + 70, 200000ULL));

// ---------------------------------------------------------------------------
// Standard input

struct StdinCase {
  const char* name;
  cli::Stdin in;
  bool stops_after_first_line;
  std::string left;  // what the run leaves unread (pipes holding bytes)
};

class StandardInput : public ::testing::TestWithParam<StdinCase> {};

TEST_P(StandardInput, IsAKeyOnlyWhenAByteIsWaiting) {
  const StdinCase& c = GetParam();
  cli::TempDir dir;
  // The first line is a star, so a stop after it still saves one star.
  dir.write("cat.dat", faults::star_lines(2, 3000));
  const cli::RunResult r = vestran(dir, {"cat.dat", "out.bin", "bhn"}, faults::base_env(), c.in);
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  const faults::Summary s = faults::read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_EQ(s.lines, c.stops_after_first_line ? 1 : 3000);
  EXPECT_EQ(s.saved, c.stops_after_first_line ? 1 : 1500);
  EXPECT_EQ(faults::counted_file_problem(dir.read("out.bin"), 0, 4), "");
  if (c.in.kind == cli::Stdin::Kind::bytes) {
    EXPECT_EQ(cli::visible(r.stdin_left), cli::visible(c.left));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StandardInput,
    ::testing::Values(StdinCase{"closed", cli::Stdin::closed(), false, ""},
                      StdinCase{"dev_null", cli::Stdin::dev_null(), false, ""},
                      StdinCase{"open_and_empty", cli::Stdin::open_empty(), false, ""},
                      StdinCase{"one_byte", cli::Stdin::from_bytes("x"), true, ""},
                      StdinCase{"two_bytes", cli::Stdin::from_bytes("xy"), true, "y"},
                      StdinCase{"extended_key", cli::Stdin::from_bytes(std::string("\0y", 2)), true, ""},
                      StdinCase{"extended_key_and_more", cli::Stdin::from_bytes(std::string("\0yz", 3)), true, "z"},
                      StdinCase{"lone_zero_byte", cli::Stdin::from_bytes(std::string(1, '\0')), true, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Standard output

struct StdoutCase {
  const char* name;
  int (*make)(const cli::TempDir&);  // the descriptor that becomes stdout (-1: closed)
};

int closed_stdout(const cli::TempDir&) { return -1; }
int dev_full_stdout(const cli::TempDir&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }
int gone_reader_stdout(const cli::TempDir&) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  ::close(p[0]);  // nobody will ever read
  return p[1];
}

class StandardOutput : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(StandardOutput, ThatCannotBeWrittenEndsWithStatusOneAndNoFile) {
  cli::TempDir dir;
  const std::string cat = catalogue(50);
  dir.write("cat.dat", cat);
  const int out = GetParam().make(dir);
  const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = faults::spawn(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"}, faults::base_env(), -1, out, err);
  if (out >= 0) ::close(out);
  ::close(err);
  // Not killed by SIGPIPE, and no success: the banner could not be written,
  // so the run ended before it opened anything.
  EXPECT_EQ(faults::wait_child(pid), Status::exited(1));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"});
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(Faults, StandardOutput,
                         ::testing::Values(StdoutCase{"closed", closed_stdout}, StdoutCase{"dev_full", dev_full_stdout},
                                           StdoutCase{"reader_gone", gone_reader_stdout}),
                         [](const auto& p) { return std::string(p.param.name); });

// Standard output failing at the summary: status 1, and the binary file is
// still completed and counted.
TEST(StandardOutput, FailingAtTheSummaryStillCompletesTheFile) {
  cli::TempDir dir;
  dir.write("cat.dat", catalogue(50));
  const cli::RunResult clean = vestran(dir, {"cat.dat", "clean.bin", "bh2nmsRD"});
  ASSERT_EQ(clean.status(), Status::exited(0)) << clean.describe();

  const std::string before_summary = kBanner + "Binary Format string: nmsRD\n";
  const int out = ::open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  const pid_t pid = faults::spawn(kVestran, dir.path(), {"cat.dat", "out.bin", "bh2nmsRD"},
                                  faults::fault_env("write", dir / "console.txt", before_summary.size(), ENOSPC), -1,
                                  out, out);
  ::close(out);
  EXPECT_EQ(faults::wait_child(pid), Status::exited(1));
  EXPECT_EQ(dir.read("console.txt"), before_summary);
  EXPECT_BYTES(dir.read("clean.bin"), dir.read("out.bin"), "binary file");
}

// ---------------------------------------------------------------------------
// A record longer than the output buffer (a format string of 33000 field
// codes): written whole, field by field.

TEST(LongRecord, IsWrittenWhole) {
  cli::TempDir dir;
  dir.write("cat.dat", catalogue(6));
  const cli::RunResult one = vestran(dir, {"cat.dat", "one.bin", "bL"});
  ASSERT_EQ(one.status(), Status::exited(0)) << one.describe();
  const cli::RunResult many = vestran(dir, {"cat.dat", "many.bin", "b" + std::string(33000, 'L')});
  ASSERT_EQ(many.status(), Status::exited(0)) << many.describe();
  const std::string fields = dir.read("one.bin");
  ASSERT_EQ(fields.size(), 3u * 8);
  std::string expected;
  for (std::size_t star = 0; star < 3; ++star) {
    for (int i = 0; i < 33000; ++i) expected.append(fields, star * 8, 8);
  }
  EXPECT_TRUE(dir.read("many.bin") == expected) << "records of 264000 bytes differ";
}

}  // namespace
