/*
 * Starts a child with fork and exec, captures its output and turns its end into a RunResult.
 * Process::start builds the argument and environment lists (through command_words and with_fault)
 * and the pipes before the fork, then leaves the parent's pipe ends in a State. A collector thread
 * drains stdout and stderr into that State, and the waiting and reading methods look at the text
 * under the same mutex. Process::wait reaps the child first, then joins the collector, and only
 * then copies the output. The destructor does the same clean-up for a run that was not waited for.
 */
#include "process.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bytes.h"

#ifndef FAULT_SHIM
#error "FAULT_SHIM must name the fault injector library"
#endif

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Resetting the descriptor to -1 makes a second call harmless, so wait() and the destructor can
// both close in_write.
void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A test writing into a pipe or FIFO whose reader has ended must get EPIPE,
// not die; the child gets the default action back before its exec.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Environment and faults

std::vector<std::string> base_env() {
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

std::vector<std::string> locale_env(const std::string& locale) {
  std::vector<std::string> env = base_env();
  for (std::string& e : env) {
    // Rewritten in place, so the environment holds a single LC_ALL entry; LANG is not in
    // base_env() and is appended.
    if (e.rfind("LC_ALL=", 0) == 0) e = "LC_ALL=" + locale;
  }
  env.push_back("LANG=" + locale);
  return env;
}

bool available(const Fault& fault) {
  if (fault.kind != Fault::Kind::dev_full) return true;
  struct stat st;
  // A regular file created by accident under that name does not count; it has to be a character
  // device.
  return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
}

std::vector<std::string> with_fault(std::vector<std::string> env, const Fault& fault, const fs::path& dir) {
  if (fault.kind != Fault::Kind::shim) return env;
  bool asan_set = false;
  for (std::string& e : env) {
    // An instrumented program insists on its runtime coming first; the
    // injector passes its calls straight to the kernel, so the order is safe.
    if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
      // Joined with a colon to keep the options already there: "ASAN_OPTIONS=a=1" becomes
      // "ASAN_OPTIONS=a=1:verify_asan_link_order=0".
      e += ":verify_asan_link_order=0";
      asan_set = true;
    }
  }
  if (!asan_set) env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  // The child changes into dir before its exec, so a relative fault path has to be taken from
  // there: "out.bin" in /tmp/x becomes /tmp/x/out.bin.
  const fs::path path = fault.path.is_absolute() ? fault.path : fs::absolute(dir / fault.path);
#ifdef VESTRAN_TEST_EMULATOR
  // Under qemu-user the injector goes into the emulated program only, not
  // into the host's emulator.
  env.push_back(std::string("QEMU_SET_ENV=LD_PRELOAD=") + FAULT_SHIM);
#else
  env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
#endif
  env.push_back("FAULT_SHIM_OP=" + fault.op);
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // tail, so the fault can name an output the run has yet to create.
  env.push_back("FAULT_SHIM_PATH=" + fs::weakly_canonical(path).string());
  env.push_back("FAULT_SHIM_AFTER=" + std::to_string(fault.after));
  env.push_back("FAULT_SHIM_ERRNO=" + std::to_string(fault.error));
  return env;
}

// ---------------------------------------------------------------------------
// Process

std::string to_string(const Status& s) {
  switch (s.how) {
    case Status::How::exited:
      return "exit " + std::to_string(s.value);
    case Status::How::signalled:
      return "signal " + std::to_string(s.value) + " (" + strsignal(s.value) + ")";
    case Status::How::timed_out:
      return "timed out (killed)";
  }
  return "?";
}

// Lives on the heap behind a unique_ptr, because the collector thread keeps a raw pointer to it:
// moving a Process must not move the State.
struct Process::State {
  pid_t pid = -1;
  // Once the child is reaped the kernel may give its pid to another process, so nothing may be
  // signalled through pid after this is set.
  bool reaped = false;
  int out_fd = -1, err_fd = -1;
  int in_write = -1;  // open_empty: held open until the end
  int in_peek = -1;   // bytes: a read end of the child's stdin, for stdin_left
  std::chrono::steady_clock::time_point deadline;
  std::string command;

  // Guards out, err and outputs_closed, which the collector writes while the test thread reads
  // them.
  std::mutex m;
  std::condition_variable grew;
  std::string out, err;
  bool outputs_closed = false;
  std::thread collector;

  void collect() {
    std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
    char block[65536];
    int open_count = 2;
    while (open_count > 0) {
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // revents is also set when the last writer closes (POLLHUP); the read below then returns
        // 0, which is how the end of a pipe is noticed.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          fds[i].fd = -1;  // poll ignores negative descriptors
          --open_count;
          continue;
        }
        // Held for the append only, not during poll or read, so a silent child does not block
        // stdout_so_far().
        std::lock_guard<std::mutex> lock(m);
        (i == 0 ? out : err).append(block, static_cast<std::size_t>(n));
        grew.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(m);
    // Also reached when poll fails, so wait_for_stdout() wakes up instead of sleeping on for text
    // that can no longer arrive.
    outputs_closed = true;
    grew.notify_all();
  }
};

Process::Process(std::unique_ptr<State> s) : s_(std::move(s)) {}
Process::Process(Process&&) noexcept = default;

Process::~Process() {
  // A moved-from Process has no State and nothing to clean up.
  if (!s_) return;
  if (!s_->reaped && s_->pid > 0) {
    ::kill(s_->pid, SIGKILL);
    int st;
    while (waitpid(s_->pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(s_->in_write);
  // The join comes after the kill, since the collector runs until both pipes end, and before the
  // closes below, since it still polls those descriptors.
  if (s_->collector.joinable()) s_->collector.join();
  close_fd(s_->out_fd);
  close_fd(s_->err_fd);
  close_fd(s_->in_peek);
}

pid_t Process::pid() const noexcept { return s_->pid; }

#ifdef VESTRAN_TEST_EMULATOR
namespace {
// An ELF file for the machine this test was built for (the ELF header's
// e_machine, little-endian at offset 18).
bool target_program(const fs::path& binary) {
#if defined(__aarch64__)
  constexpr unsigned kMachine = 183;  // EM_AARCH64
#elif defined(__x86_64__)
  constexpr unsigned kMachine = 62;  // EM_X86_64
#else
  constexpr unsigned kMachine = 0;
#endif
  // Twenty bytes reach just past e_machine (offsets 18 and 19). For x86-64 these are 0x3E and 0,
  // giving 62; a shorter file is no target program.
  unsigned char head[20] = {};
  const int fd = ::open(binary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "\x7f" "ELF", 4) == 0 &&
         (head[18] | head[19] << 8) == kMachine;
}
}  // namespace
#endif

std::vector<std::string> command_words(const fs::path& binary) {
  std::vector<std::string> words;
#ifdef VESTRAN_TEST_EMULATOR
  // A cross build: a program built for the target runs under the emulator
  // the tests run under; the host's own tools run as they are.
  for (std::string_view rest = target_program(binary) ? VESTRAN_TEST_EMULATOR : ""; !rest.empty();) {
    // The emulator setting is a list of words separated by bars: "emu|-x|dir" yields "emu", "-x"
    // and "dir", and without a bar the whole rest is one word.
    const std::size_t bar = rest.find('|');
    words.emplace_back(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
#endif
  words.push_back(binary.string());
  return words;
}

Process Process::start(const fs::path& binary, const fs::path& dir, const RunOptions& o) {
  ignore_sigpipe_once();
  auto s = std::make_unique<State>();
  // This text is only for reading in failure messages; the exec uses argv_s, so quoting here does
  // not affect the run.
  s->command = quote(binary.string());
  for (const auto& a : o.args) s->command += " " + quote(a);
  switch (o.in.kind) {
    case Stdin::Kind::dev_null: s->command += " < /dev/null"; break;
    case Stdin::Kind::bytes: s->command += " <<< " + quote(o.in.bytes) + " (pipe, then closed)"; break;
    case Stdin::Kind::open_empty: s->command += " (stdin: open empty pipe)"; break;
    case Stdin::Kind::closed: s->command += " <&-"; break;
  }
  for (const auto& e : o.env) {
    if (e.rfind("LC_", 0) == 0) s->command = e + " " + s->command;
  }

  // Everything the child needs is made before the fork: after it, the child
  // may only make async-signal-safe calls.
  std::vector<std::string> argv_s = command_words(binary);
  argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
  // These hold pointers into the strings of argv_s and env_s, which must not be changed or resized
  // from here to the exec.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = with_fault(o.env, o.fault, dir);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir_s = dir.string();
  const long long file_size_limit = o.fault.kind == Fault::Kind::file_size_limit ? o.fault.limit : -1;
  if (o.fault.kind == Fault::Kind::shim) {
    s->command = "(" + o.fault.op + " on " + o.fault.path.string() + " fails after " +
                 std::to_string(o.fault.after) + " bytes: " + std::strerror(o.fault.error) + ") " + s->command;
  }
  if (file_size_limit >= 0) s->command += " (file size limit " + std::to_string(file_size_limit) + ")";

  int out_p[2], err_p[2];
  // Cleared so that fail() does not add the text of some earlier, unrelated error.
  errno = 0;
  // Close-on-exec keeps the original pipe ends out of the exec'd program; the copies dup2 makes on
  // 0, 1 and 2 do not carry the flag and survive.
  if (pipe2(out_p, O_CLOEXEC) != 0 || pipe2(err_p, O_CLOEXEC) != 0) fail("pipe");
  int in_fd = -1;  // what becomes the child's descriptor 0 (-1: closed)
  if (o.in.kind == Stdin::Kind::dev_null) {
    in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) fail("open /dev/null");
  } else if (o.in.kind == Stdin::Kind::bytes || o.in.kind == Stdin::Kind::open_empty) {
    int in_p[2];
    if (pipe2(in_p, O_CLOEXEC) != 0) fail("pipe");
    in_fd = in_p[0];
    s->in_write = in_p[1];
    if (o.in.kind == Stdin::Kind::bytes) {
      // Written before the child exists, so the bytes are already waiting
      // when it first looks at its input.
      if (o.in.bytes.size() > 65536) throw std::runtime_error("Stdin::bytes holds at most 64 KiB");
      // Nobody reads the pipe yet, so the bytes must fit its buffer, hence the size limit above;
      // the loop covers partial writes.
      std::size_t done = 0;
      while (done < o.in.bytes.size()) {
        const ssize_t n = ::write(s->in_write, o.in.bytes.data() + done, o.in.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write to stdin pipe");
        done += static_cast<std::size_t>(n);
      }
      close_fd(s->in_write);
      // A second read end keeps the unread bytes alive after the child has gone. The minimum of 3
      // keeps it off the standard descriptors.
      s->in_peek = fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
      if (s->in_peek < 0) fail("dup");
    }
  }

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (in_fd >= 0) {
      // 126 marks a failed set-up step and 127 a failed exec. _exit skips the exit handlers and
      // stdio buffers copied from the parent.
      if (dup2(in_fd, 0) < 0) _exit(126);
    } else {
      ::close(0);
    }
    if (dup2(out_p[1], 1) < 0 || dup2(err_p[1], 2) < 0) _exit(126);
    // From here relative paths count from dir, including a relative path to the binary itself.
    if (chdir(dir_s.c_str()) != 0) _exit(126);
    // A session of its own, without a controlling terminal: a run never
    // takes the terminal the tests were started from as its keyboard (the
    // terminal tests give it one of their own).
    if (setsid() < 0) _exit(126);
    // The child starts with default signal actions and nothing blocked,
    // whatever the test runner set for itself (SIGPIPE ignored, say).
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    if (file_size_limit >= 0) {
      const struct rlimit lim = {static_cast<rlim_t>(file_size_limit),
                                 static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
      // Must follow the reset loop, which would undo it. An ignored signal stays ignored across
      // exec, so a write past the limit returns EFBIG instead of killing the child.
      struct sigaction ign = {};
      ign.sa_handler = SIG_IGN;
      sigaction(SIGXFSZ, &ign, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  s->pid = pid;
  s->deadline = std::chrono::steady_clock::now() + o.timeout;
  ::close(out_p[1]);
  ::close(err_p[1]);
  // The parent gives up the child's ends; had it kept the write ends closed above, the collector
  // would never see the end of the output.
  if (in_fd >= 0) ::close(in_fd);
  s->out_fd = out_p[0];
  s->err_fd = err_p[0];
  State* raw = s.get();
  s->collector = std::thread([raw] { raw->collect(); });
  return Process(std::move(s));
}

bool Process::wait_for_stdout(std::string_view needle, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(s_->m);
  // The predicate also holds once both outputs are closed, so the text is searched again
  // afterwards to tell the two cases apart. Searching all of out finds a needle split over two
  // reads.
  return s_->grew.wait_for(lock, limit, [&] {
    return s_->out.find(needle) != std::string::npos || s_->outputs_closed;
  }) && s_->out.find(needle) != std::string::npos;
}

std::string Process::stdout_so_far() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->out;
}

void Process::send_signal(int sig) const {
  if (!s_->reaped && s_->pid > 0) ::kill(s_->pid, sig);
}

RunResult Process::wait() {
  RunResult r;
  r.command = s_->command;
  int st = 0;
  bool timed_out = false;
  for (;;) {
    // Polled without blocking, once a millisecond, so that the deadline can be checked between
    // calls; 0 means still running.
    const pid_t got = waitpid(s_->pid, &st, WNOHANG);
    if (got == s_->pid) break;
    if (got < 0 && errno != EINTR) fail("waitpid");
    // The kill is sent once, and the loop goes on until the child is reaped.
    if (std::chrono::steady_clock::now() >= s_->deadline && !timed_out) {
      timed_out = true;
      ::kill(s_->pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s_->reaped = true;
  close_fd(s_->in_write);
  // Returns when every writer has closed the pipes, so the output copied below is complete.
  if (s_->collector.joinable()) s_->collector.join();
  {
    std::lock_guard<std::mutex> lock(s_->m);
    r.out = s_->out;
    r.err = s_->err;
  }
  if (s_->in_peek >= 0) {
    // Keeps the drain from blocking should a write end still be open. If 10 bytes were given and
    // the child read 4, stdin_left gets the last 6.
    fcntl(s_->in_peek, F_SETFL, O_NONBLOCK);
    char block[4096];
    ssize_t n;
    while ((n = ::read(s_->in_peek, block, sizeof block)) > 0) {
      r.stdin_left.append(block, static_cast<std::size_t>(n));
    }
  }
  // Tested before the wait status, so a run killed at its deadline is not reported as signal 9.
  if (timed_out) {
    r.end = {Status::How::timed_out, 0};
  } else if (WIFEXITED(st)) {
    r.end = Status::exited(WEXITSTATUS(st));
  } else {
    r.end = Status::signalled(WTERMSIG(st));
  }
  return r;
}

RunResult run(const fs::path& binary, const fs::path& dir, const RunOptions& options) {
  return Process::start(binary, dir, options).wait();
}

RunResult run_vestran(const TempDir& dir, std::vector<std::string> args, Fault fault, Stdin in) {
  // Environment and timeout keep their RunOptions defaults: base_env() and 20 seconds.
  RunOptions o;
  o.args = std::move(args);
  o.fault = std::move(fault);
  o.in = std::move(in);
  return run(vestran_binary(), dir, o);
}

std::string RunResult::describe() const {
  std::string d = "command: " + command + "\nstatus:  " + to_string(end) + "\n--- stdout ---\n" +
                  visible(out) + "\n--- stderr ---\n" + visible(err) + "\n";
  return d;
}

}  // namespace e2e
