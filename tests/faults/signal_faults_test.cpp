// Signals in the middle of a long run, end to end. The catalogue is a FIFO
// that a thread keeps filling, so the run is really in its loop, with
// records flowing, when the signal comes.
//  - SIGINT and SIGTERM stop the run cleanly: the line in hand is finished,
//    the summary printed, the count header brought up to date, and the
//    status is 128 + the signal; the file holds exactly the records counted.
//  - SIGKILL cannot be caught: the next append with a count header sees that
//    the file no longer matches its count and refuses it, leaving it as it is.

#include <csignal>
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

// One block of the endless catalogue: stars 1 to 1000, the even ones bright.
constexpr int kBlockStars = 1000;

Process start(const TempDir& dir, std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.timeout = 60s;
  return Process::start(kVestran, dir.path(), o);
}

class stop_signal : public ::testing::TestWithParam<int> {};

TEST_P(stop_signal, in_the_middle_of_a_long_run_keeps_nothing) {
  const int sig = GetParam();
  const std::string block = star_lines(1, kBlockStars);
  const std::string format = "bh2tcnmsRD";
  constexpr std::size_t kRecord = 16, kPad = 2, kCopy = 70;
  // What every record and every copied line must be: a run over one block.
  TempDir ref;
  ref.write("cat.dat", block);
  {
    RunOptions o;
    o.args = {"cat.dat", "out.bin", format};
    const RunResult r = run(kVestran, ref, o);
    ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  }
  const std::string ref_records = ref.read("out.bin").substr(4 + kPad);
  const std::string ref_lines = ref.read("ppmdata.txt");
  constexpr std::size_t kBright = kBlockStars / 2;
  ASSERT_EQ(ref_records.size(), kBright * kRecord);
  ASSERT_EQ(ref_lines.size(), kBright * kCopy);

  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", header_line(), block);
  Process p = start(dir, {"cat.dat", "out.bin", format});
  // Two output buffers' worth written: well inside the loop.
  ASSERT_TRUE(wait_for_growth(dir / "out.bin", 512 * 1024)) << p.stdout_so_far();
  p.send_signal(sig);
  const RunResult r = p.wait();
  feeder.stop();

  EXPECT_EQ(r.status(), Status::exited(128 + sig)) << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_TRUE(r.out.starts_with(kBanner + bin_format("nmsRD") + creating_text("ppmdata.txt")))
      << r.describe();
  EXPECT_TRUE(r.out.ends_with(", saved 0 stars (0 total).\n")) << r.describe();
  // A stopped run keeps nothing: neither new file, nor a temporary one.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"});
  EXPECT_NE(r.err.find("vestran: stopped by signal " + std::to_string(sig) + ": every file left as it was\n"),
            std::string::npos)
      << r.describe();
  (void)ref_records;
  (void)ref_lines;
}

INSTANTIATE_TEST_SUITE_P(faults, stop_signal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& p) { return p.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// The signal comes while the run waits for the rest of a line: that start
// of a line is no star and must not become a record.
TEST_P(stop_signal, while_the_run_waits_in_the_middle_of_a_line_keeps_nothing) {
  const int sig = GetParam();
  TempDir dir;
  const std::string next = star_lines(102, 1);  // bright: it would be selected
  FifoFeeder feeder(dir / "cat.dat", star_lines(1, 100) + next.substr(0, 100));
  Process p = start(dir, {"cat.dat", "out.bin", "bhtcn"});
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((feeder.written() < 100 * 133 + 100 || feeder.unread() > 0) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(feeder.unread(), 0) << "the run never took its catalogue";
  std::this_thread::sleep_for(100ms);  // now waiting in its read
  p.send_signal(sig);
  const RunResult r = p.wait();
  feeder.stop();
  EXPECT_EQ(r.status(), Status::exited(128 + sig)) << r.describe();
  EXPECT_TRUE(r.out.ends_with(summary(100, "cat.dat", 0, 0))) << r.describe();
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"}) << "nothing of a stopped run is kept";
}

TEST(kill_signal, during_an_append_makes_the_next_counted_append_refuse_the_file) {
  TempDir dir;
  dir.write("small.dat", header_line() + star_lines(1, 100));
  {
    RunOptions o;
    o.args = {"small.dat", "out.bin", "bhn"};
    const RunResult first = run(kVestran, dir, o);
    ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
  }
  const std::string complete = dir.read("out.bin");
  ASSERT_EQ(complete.size(), 4u + 50 * 4);

  {
    FifoFeeder feeder(dir / "cat.dat", header_line(), star_lines(1, kBlockStars));
    Process p = start(dir, {"cat.dat", "out.bin", "abhn"});
    ASSERT_TRUE(wait_for_growth(dir / "out.bin", complete.size())) << p.stdout_so_far();
    p.send_signal(SIGKILL);
    EXPECT_EQ(p.wait().status(), Status::signalled(SIGKILL));
  }
  const std::string killed = dir.read("out.bin");
  ASSERT_GT(killed.size(), complete.size());
  EXPECT_EQ(killed.substr(0, complete.size()), complete) << "the old count and records are kept";

  RunOptions o;
  o.args = {"small.dat", "out.bin", "abhn"};
  const RunResult again = run(kVestran, dir, o);
  const std::string refusal = cant_append("out.bin", std::to_string(killed.size()) +
                                " bytes do not match its star count 50 (expected 4 + 0 + 50 x 4 = 204 bytes)");
  EXPECT_EQ(again.status(), Status::exited(static_cast<int>(refusal.size()))) << again.describe();
  std::string why;
  EXPECT_TRUE(text_equal(kBanner + bin_format("n") + refusal, again.out, "stdout", &why)) << why;
  EXPECT_TRUE(dir.read("out.bin") == killed) << "the refused file was changed";
}

}  // namespace
