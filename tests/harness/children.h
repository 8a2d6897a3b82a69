// Children the test wires up itself, beyond what e2e::run sets up: standard
// descriptors of the test's choosing (a closed standard output, a pipe
// without reader), a pseudo-terminal, and FIFOs fed by a thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <vector>

#include "process.h"

namespace e2e {

// A child started with the test's own descriptors: in/out/err are dup'ed to
// 0/1/2 (-1: closed). Signals at their defaults, nothing blocked.
pid_t spawn(const std::filesystem::path& binary, const std::filesystem::path& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int in, int out, int err);
// Wait for `pid` (killed at the timeout).
Status wait_child(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A FIFO at `path`, opened for reading and writing by the test (so neither
// the child's open nor this one waits), written by a thread: `data` once,
// then `repeat` again and again until stop() or until the reader has gone.
// The child sees the end of its input when the feeder is stopped.
class FifoFeeder {
 public:
  FifoFeeder(const std::filesystem::path& path, std::string data, std::string repeat = {});
  ~FifoFeeder();
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;
  // Write more bytes now (from the test's thread; only without `repeat`).
  void write(std::string_view bytes);
  // Stop writing and close the test's end: the reader meets its end of input.
  void stop();
  [[nodiscard]] unsigned long long written() const noexcept { return written_.load(); }
  // Bytes written that the reader has not taken yet.
  [[nodiscard]] int unread() const;

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long long> written_{0};
  std::thread thread_;
};

// Whether this machine gives out pseudo-terminals at all.
bool pty_available();

// A child on a pseudo-terminal: its session's controlling terminal, and its
// descriptors 0, 1 and 2. The test keeps both ends, so the terminal's mode
// can be read with tcgetattr() at any time, before and after the child.
class PtyChild {
 public:
  PtyChild();  // opens the terminal pair; the mode is the system's default
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // `background`: the program runs in a process group of its own, as a job
  // started with "&" from a shell; the session's leader waits for it and
  // ends with its exit status (128 + the signal when it was killed).
  // `stdin_from`: a file (or FIFO) opened as standard input instead of the
  // terminal, which stays the controlling terminal and standard output.
  void start(const std::filesystem::path& binary, const std::filesystem::path& dir,
             const std::vector<std::string>& args, bool background = false,
             const std::filesystem::path& stdin_from = {});
  [[nodiscard]] termios mode() const;
  // Wait until the child has taken the terminal into its run mode (no
  // canonical input) and counted what was typed ahead, or the time is up.
  bool wait_for_run_mode(std::chrono::milliseconds limit);
  // Type bytes, as the keyboard would.
  void type(std::string_view bytes);
  // Wait until `n` typed bytes are waiting for the child (it reads them only
  // when it polls), or the time is up.
  bool wait_for_pending(int n, std::chrono::milliseconds limit);
  // Bytes typed that nobody read, taken from the terminal without changing
  // its mode for good (only after the child has ended).
  std::string unread_input();
  Status wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // What the child wrote to the terminal (after wait()).
  [[nodiscard]] std::string output() const { return output_; }
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }

 private:
  void drain_output();
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

// Every field of two terminal modes, as "field: before -> after" lines;
// empty when they are the same.
std::string mode_difference(const termios& before, const termios& after);

}  // namespace e2e
