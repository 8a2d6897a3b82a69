// Stop signals beyond the first clean stop: signals the run inherited as
// ignored stay ignored; any sequence of stop signals leaves a file whose
// file as it was (a new one not there), with the status 128 + the first signal;
// and a stop takes effect at once on a catalogue without line feeds and
// while the run waits to open a FIFO catalogue.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// `program` with `args` in `dir`, the catalogue a FIFO fed without end.
Process start(const TempDir& dir, const fs::path& program, std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.timeout = 60s;
  return Process::start(program, dir.path(), o);
}

// A stopped run keeps nothing: the new file is not there (nor a temporary
// file of it), and the summary says so.
void expect_nothing_kept(const RunResult& r, const TempDir& dir) {
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"}) << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_EQ(s.saved, 0);
  EXPECT_EQ(s.total, 0);
  EXPECT_NE(r.err.find("every file left as it was"), std::string::npos) << r.describe();
}

// ---------------------------------------------------------------------------
// Signals ignored when the run starts

struct IgnoredCase {
  const char* name;
  int ignored;                        // sent first: must change nothing
  std::vector<std::string> (*wrap)(const std::vector<std::string>&);  // the command that starts vestran
  fs::path program;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> under_nohup(const std::vector<std::string>& a) {
  std::vector<std::string> w = {kVestran.string()};
  w.insert(w.end(), a.begin(), a.end());
  return w;
}
// As a background job of a script: the shell ignores SIGINT, and exec
// keeps it ignored.
std::vector<std::string> int_ignored(const std::vector<std::string>& a) {
  std::string command = "trap '' INT QUIT; exec '" + kVestran.string() + "'";
  for (const std::string& s : a) command += " '" + s + "'";
  return {"-c", command};
}

class ignored_signal : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(ignored_signal, stays_ignored) {
  const IgnoredCase& c = GetParam();
  if (!fs::exists(c.program)) GTEST_SKIP() << c.program << " is missing";
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", header_line(), star_lines(1, 1000));
  Process p = start(dir, c.program, c.wrap({"cat.dat", "out.bin", "bhn"}));
  ASSERT_TRUE(wait_for_growth(dir / "out.bin", 256 * 1024)) << p.stdout_so_far();
  p.send_signal(c.ignored);
  std::this_thread::sleep_for(200ms);
  const std::uintmax_t after_signal = written_size(dir / "out.bin");
  ASSERT_TRUE(wait_for_growth(dir / "out.bin", after_signal + 256 * 1024)) << "the run went on";
  p.send_signal(SIGTERM);
  const RunResult r = p.wait();
  feeder.stop();
  EXPECT_EQ(r.status(), Status::exited(128 + SIGTERM)) << r.describe();
  expect_nothing_kept(r, dir);
}

INSTANTIATE_TEST_SUITE_P(faults, ignored_signal,
                         ::testing::Values(IgnoredCase{"nohup_SIGHUP", SIGHUP, under_nohup, "/usr/bin/nohup"},
                                           IgnoredCase{"script_SIGINT", SIGINT, int_ignored, "/bin/sh"},
                                           IgnoredCase{"script_SIGQUIT", SIGQUIT, int_ignored, "/bin/sh"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Sequences of stop signals (coreutils timeout sends SIGTERM twice: to the
// child and to its group)

// Signals that are pending together are delivered lowest number first, so
// a row never sends a lower number after a higher one: under load the run
// may not get to run between two of them, and "first" must stay the first
// sent.
struct SequenceCase {
  const char* name;
  std::vector<int> signals;
  std::chrono::microseconds gap;  // between two signals
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class signal_sequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(signal_sequence, leaves_a_counted_file_and_the_first_signals_status) {
  const SequenceCase& c = GetParam();
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", header_line(), star_lines(1, 1000));
  Process p = start(dir, kVestran, {"cat.dat", "out.bin", "bhn"});
  ASSERT_TRUE(wait_for_growth(dir / "out.bin", 512 * 1024)) << p.stdout_so_far();
  for (std::size_t i = 0; i < c.signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(c.gap);
    p.send_signal(c.signals[i]);
  }
  const RunResult r = p.wait();
  feeder.stop();
  EXPECT_EQ(r.status(), Status::exited(128 + c.signals.front())) << r.describe();
  expect_nothing_kept(r, dir);
}

INSTANTIATE_TEST_SUITE_P(faults, signal_sequence,
    ::testing::Values(SequenceCase{"two_SIGTERM_at_once", {SIGTERM, SIGTERM}, 0us},
                      SequenceCase{"two_SIGTERM_100us_apart", {SIGTERM, SIGTERM}, 100us},
                      SequenceCase{"two_SIGTERM_2ms_apart", {SIGTERM, SIGTERM}, 2ms},
                      SequenceCase{"two_SIGTERM_20ms_apart", {SIGTERM, SIGTERM}, 20ms},
                      SequenceCase{"SIGINT_then_SIGTERM", {SIGINT, SIGTERM}, 2ms},
                      SequenceCase{"SIGHUP_then_SIGINT", {SIGHUP, SIGINT}, 2ms},
                      SequenceCase{"SIGQUIT_alone", {SIGQUIT}, 0us},
                      SequenceCase{"five_mixed", {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGHUP}, 2ms}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Stops that must come at once

// A catalogue without line feeds is one endless line: the stop is looked
// for inside it, at every block read. A FIFO fed blanks without end (text:
// zero bytes alone, as /dev/zero gives, are refused as binary data before
// the set-up) never ends, so a stop that is not seen shows as a run killed
// at the timeout.
TEST(stop_at_once, on_a_catalogue_without_line_feeds) {
  struct Row {
    const char* name;
    int signal;
    int status;
  };
  for (const Row& row : {Row{"SIGINT", SIGINT, 130}, Row{"SIGTERM", SIGTERM, 143}}) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    FifoFeeder feeder(dir / "blank.dat", "", std::string(65536, ' '));
    RunOptions o;
    o.args = {"blank.dat", "out.bin", "bhn"};
    o.timeout = 20s;
    Process p = Process::start(kVestran, dir.path(), o);
    ASSERT_TRUE(p.wait_for_stdout("Binary Format string: n\n", 10s)) << p.stdout_so_far();
    std::this_thread::sleep_for(200ms);  // deep inside the line
    p.send_signal(row.signal);
    const RunResult r = p.wait();
    EXPECT_EQ(r.status(), Status::exited(row.status)) << r.describe();
    std::string why;
    feeder.stop();
    EXPECT_TRUE(text_equal(kBanner + bin_format("n") + summary(0, "blank.dat", 0, 0), r.out, "stdout", &why))
        << why;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"blank.dat"}) << "the new file is not kept";
  }
}

// A key on the terminal, the same: the first line never ends, so no pass of
// the loop ever looks at the keyboard; the reader does, block by block. (The
// endless line is a FIFO fed blanks: a sparse file or /dev/zero would be
// zero bytes alone, refused as binary data before the set-up.)
TEST(stop_at_once, by_a_key_on_a_catalogue_without_line_feeds) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  FifoFeeder feeder(dir / "blank.dat", "", std::string(65536, ' '));
  PtyChild pty;
  pty.start(kVestran, dir.path(), {"blank.dat", "out.bin", "bhn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  std::this_thread::sleep_for(200ms);  // deep inside the line
  pty.type("x");
  EXPECT_EQ(pty.wait(20s), Status::exited(0)) << visible(pty.output());
  feeder.stop();
  EXPECT_NE(pty.output().find("\r\nProcessed 0 lines in blank.dat, saved 0 stars (0 total).\r\n"), std::string::npos)
      << visible(pty.output());
  EXPECT_BYTES(std::string(4, '\0'), dir.read("out.bin"), "out.bin");
}

// The open of a FIFO catalogue waits for a writer; a stop signal ends the
// wait: nothing written, the status of the signal, one line on stderr.
TEST(stop_at_once, while_waiting_to_open_a_fifo_catalogue) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0644), 0);
  RunOptions o;
  o.args = {"cat.dat", "out.bin", "bhn"};
  Process p = Process::start(kVestran, dir.path(), o);
  ASSERT_TRUE(p.wait_for_stdout("Binary Format string: n\n", 10s)) << p.stdout_so_far();
  std::this_thread::sleep_for(200ms);  // in the open
  p.send_signal(SIGINT);
  const RunResult r = p.wait();
  EXPECT_EQ(r.status(), Status::exited(130)) << r.describe();
  EXPECT_EQ(r.out, kBanner + bin_format("n"));
  EXPECT_EQ(r.err, diagnostic("stopped while waiting for 'cat.dat'"));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"});
}

// A key pressed while the catalogue input does not come (a FIFO whose
// writer pauses): the run waits on the catalogue and the terminal together,
// so the key ends it at once, every line that came before it handled.
TEST(stop_at_once, by_a_key_while_the_catalogue_input_stalls) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", header_line() + star_lines(1, 100));
  PtyChild pty;
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  for (int i = 0; i < 2000 && feeder.unread() > 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // the run waits for more
  const auto typed = std::chrono::steady_clock::now();
  pty.type("x");
  EXPECT_EQ(pty.wait(10s), Status::exited(0)) << visible(pty.output());
  EXPECT_LT(std::chrono::steady_clock::now() - typed, 1s) << "the key waited for the input";
  feeder.stop();
  const Summary s = read_summary(pty.output());
  ASSERT_TRUE(s.found) << visible(pty.output());
  EXPECT_EQ(s.lines, 100) << visible(pty.output());
  const std::string bin = dir.read("out.bin");
  EXPECT_EQ(counted_file_problem(bin, 0, 4), "");
  ASSERT_GE(bin.size(), 4u);
  EXPECT_EQ(le32(bin, 0), static_cast<std::uint32_t>(s.saved));
}

// The first stop signal while a write is blocked on an output nobody reads
// (a FIFO held open, never read): the write gives up at once, and the run
// ends as a stop by that signal whose output failed: its status, the write
// error named. (timeout(1) sends one signal to such a run; a second one
// never comes.)
TEST(stop_at_once, by_the_first_signal_while_a_write_is_blocked) {
  struct Row {
    const char* name;
    int signal;
  };
  TempDir dir;
  dir.write("cat.dat", star_lines(1, 100000, 1));
  for (const Row& row : {Row{"SIGTERM", SIGTERM}, Row{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
    const int sink = ::open((dir / "out.bin").c_str(), O_RDWR | O_CLOEXEC);  // never read
    ASSERT_GE(sink, 0);
    RunOptions o;
    o.args = {"cat.dat", "out.bin", "bn"};
    o.timeout = 20s;
    Process p = Process::start(kVestran, dir.path(), o);
    int held = 0;
    for (int i = 0; i < 10000 && held < 65536; ++i) {  // the pipe is full: the run is stuck
      ioctl(sink, FIONREAD, &held);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(held, 65536) << p.stdout_so_far();
    std::this_thread::sleep_for(100ms);
    const auto sent = std::chrono::steady_clock::now();
    p.send_signal(row.signal);
    const RunResult r = p.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s) << "the blocked write held the stop back";
    EXPECT_EQ(r.status(), Status::exited(128 + row.signal)) << r.describe();
    EXPECT_TRUE(read_summary(r.out).found) << r.describe();
    EXPECT_NE(r.out.find("Write error on bin file out.bin: Interrupted system call; "), std::string::npos)
        << r.describe();
    ::close(sink);
    fs::remove(dir / "out.bin");
  }
}

}  // namespace
