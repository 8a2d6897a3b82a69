// Catalogues that are no regular file or hold no star, and a read error in
// the middle of the catalogue, end to end: the run ends as the bytes it got
// would end it, says so, and leaves consistent files.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fault_test.h"

namespace {

using namespace fault_test;

// ---------------------------------------------------------------------------
// Catalogues that are no regular file, or hold no star

TEST(odd_catalogue, ends_as_expected_with_a_consistent_file) {
  const std::string empty_run = summary(0, "cat.dat", 0, 0);
  const File empty_count = {"out.bin", std::string(4, '\0')};
  const std::string starless = header_line() + "N123456789012345678901234567890123456789\n" +
                               std::string(31, '1') + "\r\n" + std::string(32, '2') + "\n\n\f\n\x1a";
  check_all({
      {.name = "a folder",
       .setup = [](const TempDir& d) { fs::create_directory(d / "cat.dat"); },
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + cant_read("cat.dat"),
       .err = note_cant_read("cat.dat", "Is a directory"),
       .status = status_of(cant_read("cat.dat"))},
      {.name = "/dev/null",
       .setup = [](const TempDir& d) { fs::create_symlink("/dev/null", d / "cat.dat"); },
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + empty_run,
       .expect = {empty_count}},
      {.name = "an empty file",
       .given = {{"cat.dat", ""}},
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + empty_run,
       .expect = {empty_count}},
      {.name = "no star line",
       .given = {{"cat.dat", starless}},
       .args = {"cat.dat", "out.bin", "bhn"},
       .out = kBanner + bin_format("n") + empty_run,
       .expect = {empty_count}},
  });
}

TEST(odd_catalogue, fifo_gives_the_same_run_as_a_file) {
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

// A read error after n bytes ends the run as a catalogue of those n bytes
// would end, then says so, with status 2, and keeps no output: at the very
// start, at a line end, inside a line, far into the file.
TEST(read_error, ends_like_the_end_of_the_bytes_read_keeps_nothing_and_says_so) {
  const std::string cat = catalogue_of(2000);
  const std::vector<std::string> args = {"cat.dat", "out.bin", "bht4nLMmRrDdPps", "99"};
  for (const unsigned long long n : {0ULL, 133ULL * 3, 133ULL * 40 + 70, 200000ULL}) {
    ASSERT_LT(n, cat.size());
    TempDir cut;
    cut.write("cat.dat", cat.substr(0, n));
    const RunResult want = run_vestran(cut, args);
    ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();
    std::string expected = want.out;
    const std::size_t at = expected.rfind("\nProcessed ");
    ASSERT_NE(at, std::string::npos);
    expected.insert(at, read_error("cat.dat", "Input/output error"));
    // Nothing of the run is kept: the summary says 0 saved.
    expected.replace(expected.rfind(", saved "), std::string::npos, ", saved 0 stars (0 total).\n");
    check({.name = "a read error after " + std::to_string(n) + " bytes",
           .given = {{"cat.dat", cat}},
           .args = args,
           .out = expected,
           .err = note_read_error("cat.dat", "Input/output error"),
           .status = 2,
           .fault = Fault::shim("read", "cat.dat", n, EIO)});
  }
}

}  // namespace
