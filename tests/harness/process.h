// Running the programs under test end to end: a scratch folder per case, the
// program started with fork/exec (no shell) under a chosen standard input,
// environment, fault and timeout, and its output captured.
//
// Typical use:
//
//   e2e::TempDir dir;                                    // removed at scope end
//   dir.copy_fixture("worked-examples.dat", "cat.dat");
//   e2e::RunOptions o;
//   o.args = {"cat.dat", "out.bin", "bn", "20"};
//   o.fault = e2e::Fault::shim("write", "out.bin", 100, ENOSPC);  // optional
//   e2e::RunResult r = e2e::run(e2e::vestran_binary(), dir, o);  // waits, kills on timeout
//   EXPECT_EQ(r.status(), e2e::Status::exited(1)) << r.describe();
//
// For signals, start the program with e2e::Process::start, wait for some
// output (or for a delay), send the signal, then wait():
//
//   e2e::Process p = e2e::Process::start(e2e::vestran_binary(), dir.path(), o);
//   p.wait_for_stdout("Binary Format string", std::chrono::seconds(10));
//   p.send_signal(SIGINT);
//   e2e::RunResult r = p.wait();
//
// Nothing here calls a GoogleTest assertion: results are returned and
// compared by the caller, and a failure to set a case up (a file that cannot
// be written, a fork that fails) throws std::runtime_error, which GoogleTest
// reports as a failed test.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "folder.h"

namespace e2e {

// ---------------------------------------------------------------------------
// Running the program

// What the child's standard input is.
struct Stdin {
  enum class Kind {
    dev_null,    // /dev/null: at its end at once
    bytes,       // a pipe that holds `bytes` (at most 64 KiB) before the child
                 // starts; its write end is closed then, so EOF follows them
    open_empty,  // a pipe kept open and empty until the child has ended
    closed,      // descriptor 0 closed
  };
  Kind kind = Kind::dev_null;
  std::string bytes;

  static Stdin dev_null() { return {}; }
  static Stdin from_bytes(std::string b) { return {Kind::bytes, std::move(b)}; }
  static Stdin open_empty() { return {Kind::open_empty, {}}; }
  static Stdin closed() { return {Kind::closed, {}}; }
};

// The child's environment: the C locale, a plain PATH and the sanitizer
// options of the test run (so that a finding in the child aborts it, as in
// the test itself), nothing else.
[[nodiscard]] std::vector<std::string> base_env();
// base_env() under another locale: LC_ALL and LANG set to `locale`.
[[nodiscard]] std::vector<std::string> locale_env(const std::string& locale);

// One fault put in the way of a run.
struct Fault {
  enum class Kind {
    none,
    shim,             // the fault injector (fault_shim.cpp): `op` calls on
                      // `path` fail with `error` after `after` bytes
    file_size_limit,  // RLIMIT_FSIZE of `limit` bytes with SIGXFSZ ignored,
                      // so a write past it fails with EFBIG ("File too
                      // large") as on a full disk, for this child's files only
    dev_full,         // the case writes to /dev/full: where the machine has
                      // none, the case is skipped
  };
  Kind kind = Kind::none;
  std::string op;                // "read", "write" or "pwrite"
  std::filesystem::path path;    // relative to the run's folder, or absolute
  unsigned long long after = 0;  // bytes that still pass
  int error = 0;                 // the errno of the failing calls
  long long limit = -1;

  static Fault none() { return {}; }
  static Fault shim(std::string op, std::filesystem::path path, unsigned long long after, int error) {
    return {Kind::shim, std::move(op), std::move(path), after, error, -1};
  }
  static Fault file_size_limit(long long bytes) { return {Kind::file_size_limit, {}, {}, 0, 0, bytes}; }
  static Fault dev_full() { return {Kind::dev_full, {}, {}, 0, 0, -1}; }
};

// Whether this machine can stage the fault (/dev/full is there).
[[nodiscard]] bool available(const Fault& fault);
// `env` plus what the fault injector needs for `fault` (a shim fault; other
// kinds leave `env` as it is), its path taken relative to `dir`.
[[nodiscard]] std::vector<std::string> with_fault(std::vector<std::string> env, const Fault& fault,
                                                  const std::filesystem::path& dir);

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  Stdin in;                       // default /dev/null
  // The child's whole environment (nothing is inherited).
  std::vector<std::string> env = base_env();
  Fault fault;
  // The child is killed (SIGKILL) when it runs longer; the result says so.
  std::chrono::milliseconds timeout{20000};
};

// How a process ended.
struct Status {
  enum class How { exited, signalled, timed_out };
  How how = How::exited;
  int value = 0;  // exit code, or the signal number

  static Status exited(int code) { return {How::exited, code}; }
  static Status signalled(int sig) { return {How::signalled, sig}; }
  friend bool operator==(const Status&, const Status&) = default;
};
std::string to_string(const Status& s);  // "exit 0", "signal 2 (Interrupt)", "timed out"
// For GoogleTest's printing of a failed EXPECT_EQ.
inline void PrintTo(const Status& s, std::ostream* os) { *os << to_string(s); }

// Parameter rows print as their names in the test list and in failures. A
// test file brings it into the namespace of its rows with `using e2e::PrintTo;`.
template <class Row>
  requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

struct RunResult {
  std::string command;    // the command line, quoted for reading
  std::string out;        // everything the child wrote to standard output
  std::string err;        // ... and to standard error
  std::string stdin_left; // Stdin::bytes only: what the child left unread
  Status end;

  [[nodiscard]] const Status& status() const noexcept { return end; }
  // Command, status, stdout and stderr, for a failure message.
  [[nodiscard]] std::string describe() const;
};

// A running child. Its output is collected by a helper thread, so a child
// that writes much never blocks on a full pipe.
class Process {
 public:
  // Start `binary` with `options` in `dir`. Throws when it cannot be
  // started (the exec itself failing shows as exit status 127).
  static Process start(const std::filesystem::path& binary, const std::filesystem::path& dir,
                       const RunOptions& options);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) = delete;
  ~Process();  // kills and reaps a child still running

  [[nodiscard]] pid_t pid() const noexcept;
  // Wait until standard output holds `needle` (true) or the time is up, or
  // the child has closed its output (false).
  bool wait_for_stdout(std::string_view needle, std::chrono::milliseconds limit);
  // The standard output collected so far.
  [[nodiscard]] std::string stdout_so_far() const;
  // Send `sig` to the child (no-op once it has been reaped).
  void send_signal(int sig) const;
  // Wait for the end (killing it once RunOptions::timeout has passed since
  // start) and collect everything. Call it once.
  RunResult wait();

 private:
  struct State;
  explicit Process(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// start() then wait().
// The words that start `binary`: itself, behind the emulator in a cross
// build when it is a program for the target.
std::vector<std::string> command_words(const std::filesystem::path& binary);

RunResult run(const std::filesystem::path& binary, const std::filesystem::path& dir,
              const RunOptions& options);
inline RunResult run(const std::filesystem::path& binary, const TempDir& dir,
                     const RunOptions& options) {
  return run(binary, dir.path(), options);
}
// vestran_binary() run in `dir` with `args` under base_env(), with an
// optional fault and standard input.
RunResult run_vestran(const TempDir& dir, std::vector<std::string> args, Fault fault = {}, Stdin in = {});

}  // namespace e2e
