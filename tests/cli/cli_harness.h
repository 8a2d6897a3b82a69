// A small harness for running the vestran binary end to end: a scratch folder
// per case, the program started with fork/exec (no shell) under a chosen
// standard input, environment and timeout, its output captured, and helpers
// to compare files byte for byte.
//
// Typical use:
//
//   cli::TempDir dir;                                   // removed at scope end
//   dir.copy_fixture("design-examples.dat", "cat.dat");
//   cli::RunOptions o;
//   o.args = {"cat.dat", "out.bin", "bn", "20"};
//   cli::RunResult r = cli::run(VESTRAN_BIN, dir, o);   // waits, kills on timeout
//   EXPECT_EQ(r.status(), cli::Status::exited(0)) << r.describe();
//   EXPECT_TRUE(cli::bytes_equal(expected, dir.read("out.bin"), "out.bin", &why)) << why;
//
// For signals, start the program with cli::Process::start, wait for some
// output (or for a delay), send the signal, then wait():
//
//   cli::Process p = cli::Process::start(VESTRAN_BIN, dir, o);
//   p.wait_for_stdout("Binary Format string", std::chrono::seconds(10));
//   p.send_signal(SIGINT);
//   cli::RunResult r = p.wait();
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

namespace cli {

// ---------------------------------------------------------------------------
// Scratch folder

// A fresh folder under $TMPDIR (or /tmp), removed with its content when the
// object goes. Set VESTRAN_KEEP_TMP=1 in the environment to keep it (its
// path is then printed) for looking at a failed case by hand.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // path() / name
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const;

  // Copy a file of the fixture folder (VESTRAN_FIXTURES) into the folder,
  // under `as` (default: the fixture's own name). Throws on failure.
  void copy_fixture(std::string_view fixture, std::string_view as = {}) const;
  // Write `bytes` to `name` (created or replaced). Throws on failure.
  void write(std::string_view name, std::string_view bytes) const;
  // The bytes of `name`. Throws when it cannot be read.
  [[nodiscard]] std::string read(std::string_view name) const;
  [[nodiscard]] bool exists(std::string_view name) const;
  // The names in the folder, sorted (no "." or "..").
  [[nodiscard]] std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

// The bytes of a fixture file.
[[nodiscard]] std::string fixture_bytes(std::string_view fixture);
// The bytes of any file; throws when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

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

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  Stdin in;                       // default /dev/null
  // The child's whole environment (nothing is inherited). LC_ALL=C unless a
  // case asks for another locale.
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  // The child is killed (SIGKILL) when it runs longer; the result says so.
  std::chrono::milliseconds timeout{20000};
  // When not negative: the child's RLIMIT_FSIZE in bytes, with SIGXFSZ
  // ignored, so that a write past it fails with EFBIG ("File too large") as
  // on a full disk, but only for the files of this child.
  long long file_size_limit = -1;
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

// ---------------------------------------------------------------------------
// Comparing and reading bytes

// A canonical hex dump, 16 bytes a row: "00000010  01 02 ...  |..|".
std::string hex_dump(std::string_view bytes);

// Compare text (standard output). On a difference, `why` gets a line by line
// diff with control bytes made visible ("\r", "\x1a"), naming `what`.
bool text_equal(std::string_view expected, std::string_view actual, std::string_view what,
                std::string* why);

// Compare binary content. On a difference, `why` gets the sizes, the first
// differing offset and the hex dump rows around it, expected beside actual.
bool bytes_equal(std::string_view expected, std::string_view actual, std::string_view what,
                 std::string* why);

// Little-endian readers (offset must leave room; throws otherwise).
std::uint16_t le16(std::string_view bytes, std::size_t offset);
std::uint32_t le32(std::string_view bytes, std::size_t offset);
inline std::int16_t le16s(std::string_view b, std::size_t o) {
  return static_cast<std::int16_t>(le16(b, o));
}
inline std::int32_t le32s(std::string_view b, std::size_t o) {
  return static_cast<std::int32_t>(le32(b, o));
}

// Little-endian writers, for building expected bytes.
std::string le16_bytes(std::uint16_t v);
std::string le32_bytes(std::uint32_t v);

// Quote an argument for showing a command: plain words as they are, others in
// single quotes with control bytes escaped.
std::string quote(std::string_view arg);
// Make control bytes visible: "\r", "\n", "\f", "\0", "\x1a".
std::string visible(std::string_view text);

}  // namespace cli
