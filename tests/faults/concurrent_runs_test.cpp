// Two runs on one output at once. The first run reads its catalogue from a
// FIFO that the test holds back, so that it is certainly in the middle of
// its run, lock held, when the second one starts; the second must wait for
// it (and say so once on standard error), and afterwards the file must hold
// every star of both runs with the right count: byte for byte what the two
// runs give one after the other.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

const fs::path kVestran = vestran_binary();

// The first of two runs, started on a FIFO catalogue of which `feeder`
// holds the first half: returned once it has taken that half, so that it
// sits in the middle of its catalogue (and of its outputs) while the test
// starts the second. The rest comes with feeder.write(rest of the text).
Process start_held(const TempDir& dir, FifoFeeder& feeder, std::size_t half,
                   std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  Process run = Process::start(kVestran, dir.path(), o);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((feeder.written() < half || feeder.unread() > 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(feeder.unread(), 0) << "the first run never took its catalogue";
  return run;
}

struct ConcurrentCase {
  const char* name;
  const char* format;  // of both runs
  const char* output;  // argument 2
  const char* file;    // the file both runs write
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) { *os << c.name; }

class concurrent_runs : public ::testing::TestWithParam<ConcurrentCase> {};

TEST_P(concurrent_runs, take_turns_and_keep_every_star) {
  const ConcurrentCase& c = GetParam();
  // Large enough that both runs fill many output blocks.
  const std::string first = header_line() + star_lines(1, 20000);
  const std::string second = header_line() + star_lines(500001, 20000);
  const std::vector<std::string> args1 = {"a.dat", c.output, c.format, "99"};
  const std::vector<std::string> args2 = {"b.dat", c.output, c.format, "99"};

  // One after the other.
  TempDir ref;
  ref.write("a.dat", first);
  ref.write("b.dat", second);
  const RunResult ref1 = run_vestran(ref, args1);
  const RunResult ref2 = run_vestran(ref, args2);
  ASSERT_EQ(ref1.status(), Status::exited(0)) << ref1.describe();
  ASSERT_EQ(ref2.status(), Status::exited(0)) << ref2.describe();

  // At once: the first run holds back in the middle of its catalogue.
  TempDir dir;
  dir.write("b.dat", second);
  const std::size_t half = first.size() / 2;
  FifoFeeder feeder(dir / "a.dat", first.substr(0, half));
  Process run1 = start_held(dir, feeder, half, args1);
  RunOptions o2;
  o2.args = args2;
  Process run2 = Process::start(kVestran, dir.path(), o2);
  // Time enough for the second run to have finished, had it not waited.
  std::this_thread::sleep_for(300ms);
  feeder.write(first.substr(half));
  feeder.stop();
  const RunResult r1 = run1.wait();
  const RunResult r2 = run2.wait();

  EXPECT_EQ(r1.status(), Status::exited(0)) << r1.describe();
  EXPECT_EQ(r2.status(), Status::exited(0)) << r2.describe();
  std::string why;
  EXPECT_TRUE(text_equal(ref1.out, r1.out, "stdout of the first run", &why)) << why;
  EXPECT_TRUE(text_equal(ref2.out, r2.out, "stdout of the second run", &why)) << why;
  EXPECT_EQ(r1.err, "");
  EXPECT_EQ(r2.err, waiting_for(c.output)) << "the second run waits, and says so once";
  EXPECT_BYTES(ref.read(c.file), dir.read(c.file), c.file);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.dat", "b.dat", c.file}));
}

INSTANTIATE_TEST_SUITE_P(faults, concurrent_runs,
    ::testing::Values(ConcurrentCase{"binary_with_count", "abhnLMmRrDdPps", "c.bin", "c.bin"},
                      ConcurrentCase{"binary_without_count", "abnLMmRrDdPps", "c.bin", "c.bin"},
                      ConcurrentCase{"text_lines", "ta", "c.txt", "c.txt"},
                      ConcurrentCase{"copied_text_lines", "tac", "c.txt", "c.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

// A run that replaces the file while another appends to it: the appending
// run waits for the replacement, then appends to the new file (not to the
// old one, which is gone).
TEST(concurrent_runs, an_append_waiting_for_a_replacement_appends_to_the_new_file) {
  const std::string first = header_line() + star_lines(1, 20000);
  const std::string second = header_line() + star_lines(500001, 2000);
  TempDir ref;
  ref.write("a.dat", first);
  ref.write("b.dat", second);
  ASSERT_EQ(run_vestran(ref, {"a.dat", "c.bin", "bhn", "99"}).status(), Status::exited(0));
  ASSERT_EQ(run_vestran(ref, {"b.dat", "c.bin", "abhn", "99"}).status(), Status::exited(0));

  TempDir dir;
  dir.write("b.dat", second);
  dir.write("c.bin", std::string(4, '\0'));  // an earlier file, to be replaced
  const std::size_t half = first.size() / 2;
  FifoFeeder feeder(dir / "a.dat", first.substr(0, half));
  Process run1 = start_held(dir, feeder, half, {"a.dat", "c.bin", "bhn", "99"});
  RunOptions o2;
  o2.args = {"b.dat", "c.bin", "abhn", "99"};
  Process run2 = Process::start(kVestran, dir.path(), o2);
  std::this_thread::sleep_for(300ms);
  feeder.write(first.substr(half));
  feeder.stop();
  const RunResult r1 = run1.wait();
  const RunResult r2 = run2.wait();
  EXPECT_EQ(r1.status(), Status::exited(0)) << r1.describe();
  EXPECT_EQ(r2.status(), Status::exited(0)) << r2.describe();
  EXPECT_EQ(r2.err, waiting_for("c.bin"));
  EXPECT_BYTES(ref.read("c.bin"), dir.read("c.bin"), "c.bin");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.dat", "b.dat", "c.bin"}));
}

// Two runs creating different new files in one folder at once: neither
// waits for the other. The first one is held in the middle of its catalogue
// while the second runs from start to end.
TEST(concurrent_runs, new_files_of_different_names_in_one_folder_do_not_wait) {
  const std::string first = header_line() + star_lines(1, 20000);
  const std::string second = header_line() + star_lines(500001, 2000);
  TempDir ref;
  ref.write("a.dat", first);
  ref.write("b.dat", second);
  const RunResult ref1 = run_vestran(ref, {"a.dat", "a.bin", "bhn", "99"});
  const RunResult ref2 = run_vestran(ref, {"b.dat", "b.txt", "t", "99"});
  ASSERT_EQ(ref1.status(), Status::exited(0)) << ref1.describe();
  ASSERT_EQ(ref2.status(), Status::exited(0)) << ref2.describe();

  TempDir dir;
  dir.write("b.dat", second);
  const std::size_t half = first.size() / 2;
  FifoFeeder feeder(dir / "a.dat", first.substr(0, half));
  Process run1 = start_held(dir, feeder, half, {"a.dat", "a.bin", "bhn", "99"});
  RunOptions o2;
  o2.args = {"b.dat", "b.txt", "t", "99"};
  o2.timeout = 5s;  // the first run is held far longer, had the second to wait for it
  const RunResult r2 = Process::start(kVestran, dir.path(), o2).wait();
  feeder.write(first.substr(half));
  feeder.stop();
  const RunResult r1 = run1.wait();
  EXPECT_EQ(r2.status(), Status::exited(0)) << r2.describe();
  EXPECT_EQ(r2.err, "") << "the second run waited";
  EXPECT_EQ(r2.out, ref2.out);
  EXPECT_EQ(r1.status(), Status::exited(0)) << r1.describe();
  EXPECT_EQ(r1.err, "");
  EXPECT_BYTES(ref.read("a.bin"), dir.read("a.bin"), "a.bin");
  EXPECT_BYTES(ref.read("b.txt"), dir.read("b.txt"), "b.txt");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.bin", "a.dat", "b.dat", "b.txt"}));
}

}  // namespace
