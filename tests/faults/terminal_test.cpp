// The terminal, on a pseudo-terminal: vestran runs as the foreground job of
// its own session with the terminal as standard input and output. Whatever
// way the run ends (the end of the catalogue, a set-up failure, a key, an
// interrupt, a second interrupt that kills it, a hang-up) the terminal's mode
// afterwards is exactly what it was before, and a key of several bytes
// (an arrow or a function key) is consumed whole: no byte of it is left
// waiting for the shell.

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

const fs::path kVestran = vestran_binary();

// Test cases print as their names in the test list and in failures.
using e2e::PrintTo;

TEST(terminal, mode_is_kept_by_a_complete_run) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 5000));
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin"});
  EXPECT_EQ(pty.wait(), Status::exited(0)) << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_NE(pty.output().find("saved 2500 stars"), std::string::npos) << visible(pty.output());
  EXPECT_EQ(visible(pty.unread_input()), "");
}

TEST(terminal, mode_is_kept_by_a_set_up_failure) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"missing.dat", "out.bin"});
  EXPECT_EQ(pty.wait(), Status::exited(status_of(cant_read("missing.dat")))) << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_FALSE(dir.exists("out.bin"));
}

// A job in the background neither changes the terminal (that would stop it
// with SIGTTOU) nor reads it: a key typed meanwhile is the shell's.
TEST(terminal, background_run_leaves_the_terminal_alone) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", "");
  PtyChild pty;
  const termios before = pty.mode();
  pty.type("x");
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"}, true);
  feeder.write(star_lines(2, 300));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  feeder.stop();
  EXPECT_EQ(pty.wait(30s), Status::exited(0)) << visible(pty.output());
  EXPECT_NE(pty.output().find("Processed 300 lines in cat.dat, saved 150 stars"), std::string::npos)
      << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_EQ(visible(pty.unread_input()), "x");
}

struct KeyCase {
  const char* name;
  std::string bytes;
};

class terminal_key : public ::testing::TestWithParam<KeyCase> {};

// The catalogue is a FIFO that gives the first line and the start of the
// second: the key typed while the run waits for the rest ends it at once,
// after the first line (the start of a line is no line).
TEST_P(terminal_key, stops_after_the_line_in_hand_and_is_consumed_whole) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const KeyCase& key = GetParam();
  TempDir dir;
  // The run looks at the catalogue's first bytes before it sets up, so it
  // gets the start of a first line long enough to be looked at (blanks past
  // the star's columns) and waits in its loop for the rest.
  std::string lines = star_lines(2, 3);
  lines.insert(lines.find('\n'), 300, ' ');
  FifoFeeder feeder(dir / "cat.dat", lines.substr(0, lines.find('\n') + 21));
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  for (int i = 0; i < 5000 && feeder.unread() > 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // the run waits for the rest
  pty.type(key.bytes);
  const Status end = pty.wait(30s);
  feeder.stop();
  EXPECT_EQ(end, Status::exited(0)) << visible(pty.output());
  EXPECT_NE(pty.output().find("Processed 1 lines in cat.dat, saved 1 stars (1 total)."), std::string::npos)
      << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_EQ(visible(pty.unread_input()), "") << "bytes of the key left waiting";
  EXPECT_EQ(pty.output().find("^["), std::string::npos) << "the key was echoed: " << visible(pty.output());
  EXPECT_EQ(dir.read("out.bin"), le32_bytes(1) + le32_bytes(2));
}

INSTANTIATE_TEST_SUITE_P(faults, terminal_key,
                         ::testing::Values(KeyCase{"letter", "x"}, KeyCase{"arrow_up", "\x1b[A"},
                                           KeyCase{"f1", "\x1bOP"}, KeyCase{"f5", "\x1b[15~"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct InterruptCase {
  const char* name;
  void (*act)(PtyChild&);
  Status end;
};

void type_ctrl_c(PtyChild& p) { p.type("\x03"); }
void send_sigterm(PtyChild& p) { ::kill(p.pid(), SIGTERM); }
void send_sighup(PtyChild& p) { ::kill(p.pid(), SIGHUP); }
void send_sigquit(PtyChild& p) { ::kill(p.pid(), SIGQUIT); }

class terminal_interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(terminal_interrupt, restores_the_mode) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const InterruptCase& c = GetParam();
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", star_lines(2, 100));
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  std::this_thread::sleep_for(100ms);  // the lines given are handled; the run waits for more
  c.act(pty);
  const Status end = pty.wait(30s);
  feeder.stop();
  EXPECT_EQ(end, c.end) << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_EQ(visible(pty.unread_input()), "");
  if (c.end.how == Status::How::exited) {
    // Stopped by a signal: the new file is not kept.
    EXPECT_FALSE(dir.exists("out.bin"));
    const Summary s = read_summary(pty.output());
    ASSERT_TRUE(s.found) << visible(pty.output());
    EXPECT_EQ(s.saved, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(faults, terminal_interrupt,
                         ::testing::Values(InterruptCase{"ctrl_c", type_ctrl_c, Status::exited(130)},
                                           InterruptCase{"sigterm", send_sigterm, Status::exited(143)},
                                           InterruptCase{"sighup", send_sighup, Status::exited(129)},
                                           InterruptCase{"sigquit", send_sigquit, Status::exited(131)}),
                         [](const auto& p) { return std::string(p.param.name); });

// A run stuck on an output nobody reads: the first Ctrl-C asks it to stop,
// the second makes the blocked write give up, and the terminal comes back.
TEST(terminal, second_interrupt_ends_a_stuck_run_and_restores_the_mode) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  dir.write("cat.dat", star_lines(1, 100000, 1));
  ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
  const int sink = ::open((dir / "out.bin").c_str(), O_RDWR | O_CLOEXEC);  // never read
  ASSERT_GE(sink, 0);
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  int held = 0;
  for (int i = 0; i < 20000 && held < 65536; ++i) {  // the pipe is full: the run is stuck
    ioctl(sink, FIONREAD, &held);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(held, 65536);
  pty.type("\x03");
  std::this_thread::sleep_for(200ms);
  pty.type("\x03");
  EXPECT_EQ(pty.wait(30s), Status::exited(130)) << visible(pty.output());
  EXPECT_NE(pty.output().find("Write error on bin file out.bin: Interrupted system call; "), std::string::npos)
      << visible(pty.output());
  ::close(sink);
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
}

}  // namespace
