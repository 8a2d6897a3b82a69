// Catalogues that are no regular file or hold no star, and a read error in
// the middle of the catalogue, end to end: the run ends as the bytes it got
// would end it, says so, and leaves consistent files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const fs::path kVestran = vestran_binary();

// Test cases print as their names in the test list and in failures.
using e2e::PrintTo;


// ---------------------------------------------------------------------------
// Catalogues that are no regular file, or hold no star

struct CatalogueCase {
  const char* name;
  std::string (*make)(const TempDir&);  // lays out the catalogue, returns its name
  std::string out;                           // expected stdout after the banner and format line
  int status;
};

std::string make_dir(const TempDir& d) {
  fs::create_directory(d / "cat.dat");
  return "cat.dat";
}
std::string make_null(const TempDir& d) {
  fs::create_symlink("/dev/null", d / "cat.dat");
  return "cat.dat";
}
std::string make_empty(const TempDir& d) {
  d.write("cat.dat", "");
  return "cat.dat";
}
std::string make_starless(const TempDir& d) {
  d.write("cat.dat", header_line() + "N123456789012345678901234567890123456789\n" +
                         std::string(31, '1') + "\r\n" + std::string(32, '2') + "\n\n\f\n\x1a");
  return "cat.dat";
}

class OddCatalogue : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(OddCatalogue, EndsAsExpectedWithAConsistentFile) {
  const CatalogueCase& c = GetParam();
  TempDir dir;
  const std::string name = c.make(dir);
  const RunResult r = run_vestran(dir, {name, "out.bin", "bhn"});
  EXPECT_EQ(r.status(), Status::exited(c.status)) << r.describe();
  std::string why;
  EXPECT_TRUE(text_equal(kBanner + bin_format("n") + c.out, r.out, "stdout", &why)) << why;
  if (c.status == 0) {
    EXPECT_BYTES(std::string(4, '\0'), dir.read("out.bin"), "count of an empty run");
  } else {
    EXPECT_FALSE(dir.exists("out.bin"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OddCatalogue,
    ::testing::Values(CatalogueCase{"folder", make_dir, cant_read("cat.dat"), 29},
                      CatalogueCase{"dev_null", make_null, summary(0, "cat.dat", 0, 0), 0},
                      CatalogueCase{"empty_file", make_empty, summary(0, "cat.dat", 0, 0), 0},
                      CatalogueCase{"no_star_line", make_starless, summary(0, "cat.dat", 0, 0), 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OddCatalogue, FifoGivesTheSameRunAsAFile) {
  TempDir dir;
  const std::string cat = catalogue_of(3000);
  dir.write("cat.dat", cat);
  const RunResult want = run_vestran(dir, {"cat.dat", "file.bin", "bhtnLPs"});
  ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();
  const std::string want_text = dir.read("ppmdata.txt");

  FifoFeeder feeder(dir / "fifo.dat", cat);
  RunOptions o;
  o.args = {"fifo.dat", "fifo.bin", "bhtnLPs"};
  Process p = Process::start(kVestran, dir.path(), o);
  while (feeder.written() < cat.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  feeder.stop();
  const RunResult got = p.wait();
  EXPECT_EQ(got.status(), Status::exited(0)) << got.describe();
  std::string expected_out = want.out;
  const std::size_t at = expected_out.find("lines in cat.dat");
  ASSERT_NE(at, std::string::npos);
  expected_out.replace(at, 16, "lines in fifo.dat");
  std::string why;
  EXPECT_TRUE(text_equal(expected_out, got.out, "stdout", &why)) << why;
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
  const std::string cat = catalogue_of(2000);
  ASSERT_LT(n, cat.size());
  TempDir cut;
  cut.write("cat.dat", cat.substr(0, n));
  const RunResult want = run_vestran(cut, {"cat.dat", "out.bin", "bht4nLMmRrDdPps", "99"});
  ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();

  TempDir dir;
  dir.write("cat.dat", cat);
  const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", "bht4nLMmRrDdPps", "99"},
                                       Fault::shim("read", "cat.dat", n, EIO));
  EXPECT_EQ(r.status(), Status::exited(2)) << r.describe();
  std::string expected = want.out;
  const std::size_t at = expected.rfind("\nProcessed ");
  ASSERT_NE(at, std::string::npos);
  expected.insert(at, read_error("cat.dat", "Input/output error"));
  std::string why;
  EXPECT_TRUE(text_equal(expected, r.out, "stdout", &why)) << why;
  EXPECT_BYTES(cut.read("out.bin"), dir.read("out.bin"), "binary file");
  EXPECT_BYTES(cut.read("ppmdata.txt"), dir.read("ppmdata.txt"), "text file");
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

// At the very start, at a line end, inside a line, far into the file.
INSTANTIATE_TEST_SUITE_P(Faults, ReadError, ::testing::Values(0ULL, 133ULL * 3, 133ULL * 40 + 70, 200000ULL));

}  // namespace
