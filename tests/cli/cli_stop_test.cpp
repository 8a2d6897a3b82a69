// End to end, stopping a run early: SIGINT or SIGTERM while the run waits
// for input or is busy; and a standard input that is no terminal, which
// never stops it. The files must agree with the summary in every case.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

const fs::path kBin = vestran_binary();

// ---------------------------------------------------------------------------
// Keyboard: standard input that is not a terminal is never read

TEST(cli_keyboard, standard_input_that_is_no_terminal_is_left_alone) {
  struct Row {
    std::string name;
    Stdin in;
  };
  const std::vector<Row> rows = {
      {"one byte", Stdin::from_bytes("x")},
      {"a line of text", Stdin::from_bytes("next.dat\n")},
      {"a zero byte and more", Stdin::from_bytes(std::string("\0AB", 3))},
      {"a pipe at its end", Stdin::from_bytes("")},
      {"a pipe kept open and empty", Stdin::open_empty()},
      {"/dev/null", Stdin::dev_null()},
      {"standard input closed", Stdin::closed()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.copy_fixture("worked-examples.dat", "cat.dat");
    RunOptions o;
    o.args = {"cat.dat", "out.bin", "bn", "20"};
    o.in = row.in;
    const RunResult r = run(kBin, dir, o);
    std::string why;
    EXPECT_TRUE(text_equal(kBanner + bin_format("n") + summary(9, "cat.dat", 9, 9), r.out,
                                "stdout", &why))
        << r.describe() << why;
    EXPECT_EQ(r.err, "") << r.describe();
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_TRUE(bytes_equal(example_records("n"), dir.read("out.bin"), "out.bin", &why))
        << r.describe() << why;
    if (row.in.kind == Stdin::Kind::bytes) {
      EXPECT_EQ(visible(r.stdin_left), visible(row.in.bytes));
    }
  }
}

// ---------------------------------------------------------------------------
// Signals: SIGINT and SIGTERM end the run like a key press

// Open the FIFO `path` for writing once the child has opened it for reading.
int open_fifo_writer(const fs::path& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);  // blocking writes from now on
      return fd;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(1ms);
  }
}

// The state letter of a process in /proc ('R' running, 'S' sleeping, ...).
char process_state(pid_t pid) {
  std::string stat;
  try {
    stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return '?';
  }
  const std::size_t paren = stat.rfind(')');  // the name may hold blanks and parentheses
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The catalogue is a FIFO: the test writes 1000 lines, waits until the
// program has read them all and sits waiting for more, then signals it.
TEST(cli_signals, stop_while_waiting_for_input_keeps_nothing) {
  struct Row {
    int sig;
    int status;
  };
  for (const Row row : {Row{SIGINT, 130}, Row{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(row.sig));
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
    RunOptions o;
    o.args = {"cat.dat", "out.bin", "bh2n", "20"};
    Process p = Process::start(kBin, dir.path(), o);
    const int fd = open_fifo_writer(dir / "cat.dat", 10s);
    ASSERT_GE(fd, 0) << "the program never opened its catalogue";
    ASSERT_TRUE(write_all(fd, many_plain_lines(1000, 0)));
    // Wait until the FIFO is drained and the program sleeps (its only
    // blocking call in the loop is the read of the catalogue).
    const auto until = std::chrono::steady_clock::now() + 10s;
    int settled = 0;
    while (settled < 5 && std::chrono::steady_clock::now() < until) {
      int pending = 1;
      const bool idle = ioctl(fd, FIONREAD, &pending) == 0 && pending == 0 && process_state(p.pid()) == 'S';
      settled = idle ? settled + 1 : 0;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(settled, 5) << "the program never sat waiting for input";
    p.send_signal(row.sig);
    const RunResult r = p.wait();
    ::close(fd);
    std::string why;
    EXPECT_EQ(r.status(), Status::exited(row.status)) << r.describe();
    EXPECT_TRUE(text_equal(kBanner + bin_format("n") + summary(1000, "cat.dat", 0, 0), r.out,
                                "stdout", &why))
        << r.describe() << why;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"}) << "a stopped run keeps no file";
  }
}

// The catalogue is a FIFO fed as fast as the program reads: SIGINT arrives in
// the middle of the work: both files stay as they were (the binary file a
// complete one of an earlier run, the text file not there).
TEST(cli_signals, stop_while_busy_leaves_the_files_as_they_were) {
  TempDir dir;
  const std::string old = le32_bytes(3) + zeros(2) + numbers({7, 8, 9});
  dir.write("out.bin", old);
  ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
  RunOptions o;
  o.args = {"cat.dat", "out.bin", "bh2ntc", "20"};
  Process p = Process::start(kBin, dir.path(), o);
  const int fd = open_fifo_writer(dir / "cat.dat", 10s);
  ASSERT_GE(fd, 0) << "the program never opened its catalogue";
  std::atomic<int> written{0};
  std::thread feeder([&] {
    // Star numbers 1, 2, 3, ... in 4096-line blocks until the program has gone.
    for (int block = 0; block < 2000; ++block) {
      std::string lines;
      for (int i = 1; i <= 4096; ++i) lines += plain_star(block * 4096 + i) + "\n";
      if (!write_all(fd, lines)) return;  // EPIPE: the program has ended
      written.store((block + 1) * 4096);
    }
  });
  // The catalogue's first bytes are looked at before the outputs are set up.
  EXPECT_TRUE(p.wait_for_stdout(creating_text("ppmdata.txt"), 10s)) << p.stdout_so_far();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (written.load() < 40000 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  p.send_signal(SIGINT);
  const RunResult r = p.wait();
  feeder.join();
  ::close(fd);

  EXPECT_EQ(r.status(), Status::exited(130)) << r.describe();
  const std::regex sum_re(R"(\nProcessed (\d+) lines in cat\.dat, saved (\d+) stars \((\d+) total\)\.\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, sum_re)) << r.describe();
  const long lines = std::stol(m[1]), saved = std::stol(m[2]), total = std::stol(m[3]);
  EXPECT_EQ(r.out, kBanner + bin_format("n") + creating_text("ppmdata.txt") +
                       summary(lines, "cat.dat", saved, total));
  EXPECT_GT(lines, 0);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(total, 0);
  std::string why;
  EXPECT_TRUE(bytes_equal(old, dir.read("out.bin"), "out.bin", &why)) << why;
  EXPECT_FALSE(dir.exists("ppmdata.txt"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "out.bin"}));
}

}  // namespace
