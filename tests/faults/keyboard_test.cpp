// Which terminal is the keyboard, on a pseudo-terminal that is the session's
// controlling terminal: text typed or pasted before the run is no key and is
// left for the shell; a key during the run stops it and standard error says
// so; with standard input redirected the controlling terminal is the
// keyboard; a catalogue typed on the terminal is never taken for keys. The
// terminal's mode afterwards is exactly what it was before.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bytes.h"
#include "catalogue.h"
#include "children.h"
#include "process.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

const fs::path kVestran = vestran_binary();

// Whether the terminal showed `text` (whose line feeds the terminal turns
// into CR LF).
bool has(const std::string& output, const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return output.find(shown) != std::string::npos;
}

// Test cases print as their names in the test list and in failures.
using e2e::PrintTo;

// Two commands pasted at once while the shell started the first: the run
// reads its whole catalogue, and the second command is still there for the
// shell afterwards.
TEST(keyboard, text_typed_ahead_is_no_key_and_is_left_for_the_shell) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  for (const std::string ahead : {"ls -l\n", "echo one\necho two\n", "partial line"}) {
    SCOPED_TRACE(ahead);
    TempDir dir;
    dir.write("cat.dat", header_line() + star_lines(1, 3000));
    PtyChild pty;
    const termios before = pty.mode();
    pty.type(ahead);
    // The terminal has taken the bytes (a partial line shows only to a read).
    if (ahead.back() == '\n') {
      ASSERT_TRUE(pty.wait_for_pending(static_cast<int>(ahead.size()), 10s));
    } else {
      std::this_thread::sleep_for(50ms);
    }
    pty.start(kVestran, dir.path(), {"cat.dat", "out.bin"});
    EXPECT_EQ(pty.wait(), Status::exited(0)) << visible(pty.output());
    EXPECT_TRUE(has(pty.output(), summary(3000, "cat.dat", 1500, 1500))) << visible(pty.output());
    EXPECT_FALSE(has(pty.output(), "stopped by a key")) << visible(pty.output());
    EXPECT_EQ(mode_difference(before, pty.mode()), "");
    EXPECT_EQ(visible(pty.unread_input()), visible(ahead));
  }
}

// Star lines whose first line is made long (blanks past the star's columns),
// so that its first kFirstPart bytes are enough for the look at the
// catalogue that comes before the set-up, and the run then waits in its
// loop for the rest of that line.
constexpr std::size_t kFirstPart = 280;
std::string long_first_line(std::string lines) {
  lines.insert(lines.find('\n'), 300, ' ');
  return lines;
}
// The first line whole and the start of the second: the run handles the
// first and then waits for the input to come.
std::size_t first_line_and_a_bit(const std::string& lines) { return lines.find('\n') + 21; }
// Until the run has taken every byte fed and waits for more.
void wait_until_taken(const FifoFeeder& feeder) {
  for (int i = 0; i < 5000 && feeder.unread() > 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);
}

// The catalogue is a FIFO that gives a first line and then waits: the key
// comes while the run waits for its input, after text typed ahead, and ends
// the run at once (the start of the second line is no line).
TEST(keyboard, key_during_the_run_stops_it_and_is_told) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  const std::string lines = long_first_line(star_lines(2, 3));
  FifoFeeder feeder(dir / "cat.dat", lines.substr(0, first_line_and_a_bit(lines)));
  PtyChild pty;
  const termios before = pty.mode();
  pty.type("make\n");
  ASSERT_TRUE(pty.wait_for_pending(5, 10s));
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  wait_until_taken(feeder);
  pty.type("q");
  const Status end = pty.wait(30s);
  feeder.stop();
  EXPECT_EQ(end, Status::exited(0)) << visible(pty.output());
  EXPECT_TRUE(has(pty.output(), summary(1, "cat.dat", 1, 1))) << visible(pty.output());
  // On a terminal standard error is the same screen.
  EXPECT_TRUE(has(pty.output(), note_stopped(1))) << visible(pty.output());
  EXPECT_EQ(dir.read("out.bin"), le32_bytes(1) + le32_bytes(2));
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  // A key during the run takes what was typed ahead with it.
  EXPECT_EQ(visible(pty.unread_input()), "");
}

struct RedirectCase {
  const char* name;
  bool key;  // a key is typed on the terminal during the run
};

class keyboard_redirected : public ::testing::TestWithParam<RedirectCase> {};

// Standard input is a file of names, as in "while read f; do ...; done <
// list" on a terminal: the file is never read, the terminal is the keyboard.
TEST_P(keyboard_redirected, controlling_terminal_is_the_keyboard) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const RedirectCase& c = GetParam();
  TempDir dir;
  dir.write("list", "next.dat\n");
  const std::string lines = long_first_line(star_lines(2, 3));
  const std::size_t first_part = c.key ? first_line_and_a_bit(lines) : kFirstPart;
  FifoFeeder feeder(dir / "cat.dat", lines.substr(0, first_part));
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"}, false, dir / "list");
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  if (c.key) {
    wait_until_taken(feeder);
    pty.type("\x1b[A");  // while the run waits for the rest
  } else {
    feeder.write(lines.substr(first_part));
    for (int i = 0; i < 5000 && feeder.unread() > 0; ++i) std::this_thread::sleep_for(1ms);
    feeder.stop();
  }
  const Status end = pty.wait(30s);
  feeder.stop();
  EXPECT_EQ(end, Status::exited(0)) << visible(pty.output());
  const int n = c.key ? 1 : 3;
  const int saved = c.key ? 1 : 2;
  EXPECT_TRUE(has(pty.output(), summary(n, "cat.dat", saved, saved))) << visible(pty.output());
  EXPECT_EQ(has(pty.output(), "vestran: stopped by a key after 1 lines"), c.key) << visible(pty.output());
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
  EXPECT_EQ(visible(pty.unread_input()), "");
  EXPECT_EQ(dir.read("list"), "next.dat\n");
}

INSTANTIATE_TEST_SUITE_P(faults, keyboard_redirected,
                         ::testing::Values(RedirectCase{"no_key", false}, RedirectCase{"arrow_key", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A shell loop on a terminal, its standard input the list of names: every
// run converts its whole catalogue and the loop reads every name.
TEST(keyboard, shell_loop_on_a_terminal_reads_every_name) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  const std::string cat = header_line() + star_lines(1, 20);
  dir.write("s1.dat", cat);
  dir.write("s2.dat", cat);
  dir.write("list", "s1.dat\ns2.dat\n");
  PtyChild pty;
  const termios before = pty.mode();
  pty.start("/bin/sh", dir.path(),
            {"-c", "while read f; do \"$0\" \"$f\" \"$f.bin\" f 99; done < list", kVestran.string()});
  EXPECT_EQ(pty.wait(), Status::exited(0)) << visible(pty.output());
  EXPECT_TRUE(has(pty.output(), summary(20, "s1.dat", 20, 20))) << visible(pty.output());
  EXPECT_TRUE(has(pty.output(), summary(20, "s2.dat", 20, 20))) << visible(pty.output());
  EXPECT_EQ(dir.read("s1.dat.bin").size(), 20u * 16);
  EXPECT_EQ(dir.read("s2.dat.bin").size(), 20u * 16);
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
}

// "vestran /dev/stdin" with the lines typed on the terminal: every byte is
// the catalogue's, none is a key, and the terminal stays as it is.
TEST(keyboard, catalogue_typed_on_the_terminal_is_no_keys) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  TempDir dir;
  PtyChild pty;
  const termios before = pty.mode();
  pty.start(kVestran, dir.path(), {"/dev/stdin", "out.bin", "bn", "99"});
  std::this_thread::sleep_for(100ms);
  for (int i = 1; i <= 3; ++i) {
    std::string line = star_lines(i, 1);
    line.resize(line.size() - 2);  // the terminal's line end
    pty.type(line + "\n");
    std::this_thread::sleep_for(20ms);
  }
  pty.type("\x04");  // end of input
  EXPECT_EQ(pty.wait(30s), Status::exited(0)) << visible(pty.output());
  EXPECT_TRUE(has(pty.output(), summary(3, "/dev/stdin", 3, 3))) << visible(pty.output());
  EXPECT_EQ(dir.read("out.bin"), numbers({1, 2, 3}));
  EXPECT_EQ(mode_difference(before, pty.mode()), "");
}

}  // namespace
