/*
 * Starts programs with fork() and execve() on descriptors or a pseudo-terminal the test picks,
 * feeds FIFOs from a thread, and collects exit statuses with a deadline. Argument memory is
 * prepared before the fork, and the child then arranges its session, descriptors, folder and
 * signals before execve(). For a terminal child the order is start(), then the waiting and typing
 * calls, then wait(), which reaps the child and gathers its last output. The waits poll in short
 * steps, so a hung child ends in a timeout instead of blocking the test.
 */
#include "children.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Owns the strings and the null-terminated pointer arrays that execve() takes. The pointers refer
// into `strings`, so the object must stay unchanged and in place until that call. A copy would
// still point into the original.
struct Argv {
  std::vector<std::string> strings;
  std::vector<char*> args, env;
  Argv(const fs::path& binary, const std::vector<std::string>& a, const std::vector<std::string>& e) {
    strings.push_back(binary.string());
    strings.insert(strings.end(), a.begin(), a.end());
    std::vector<std::string> env_strings = e;
    const std::size_t nargs = strings.size();
    strings.insert(strings.end(), env_strings.begin(), env_strings.end());
    // Pointers are taken only once all strings are in, because a growing vector moves them. With a
    // binary and two arguments nargs is 3: entries 0 to 2 go to args, the rest to env.
    for (std::size_t i = 0; i < strings.size(); ++i) (i < nargs ? args : env).push_back(strings[i].data());
    args.push_back(nullptr);
    env.push_back(nullptr);
  }
};

// In the child after fork: default signal actions, nothing blocked.
void default_signals() {
  // Ignored signals and the signal mask survive execve(). Without this reset a child would
  // inherit, for one, the SIGPIPE that FifoFeeder ignores in the test process.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

pid_t spawn(const fs::path& binary, const fs::path& dir, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int in, int out, int err) {
  Argv a(binary, args, env);
  const std::string dir_s = dir.string();
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Move the descriptors out of the way first, so that dup2 cannot clobber
    // one that is still needed.
    const int fds[3] = {in, out, err};
    int moved[3];
    // F_DUPFD picks the lowest free descriptor from 10 up, clear of the targets 0 to 2. With in =
    // 1 and out = 0, a direct dup2(1, 0) would overwrite the descriptor meant for output.
    for (int i = 0; i < 3; ++i) moved[i] = fds[i] >= 0 ? fcntl(fds[i], F_DUPFD, 10) : -1;
    for (int i = 0; i < 3; ++i) {
      if (moved[i] >= 0) {
        if (dup2(moved[i], i) < 0) _exit(126);
        ::close(moved[i]);
      } else {
        ::close(i);
      }
    }
    if (chdir(dir_s.c_str()) != 0) _exit(126);
    // No controlling terminal: the terminal the tests run from is never the
    // run's keyboard.
    if (setsid() < 0) _exit(126);
    default_signals();
    execve(a.args[0], a.args.data(), a.env.data());
    // Reached only if execve() failed. The parent sees exit status 127, against 126 for a failed
    // preparation step; _exit() skips the exit handlers and stdio buffers copied from the test
    // process.
    _exit(127);
  }
  return pid;
}

Status wait_child(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int st = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs. The status is asked for before the clock, so a
    // child that has already ended is not reported as timed out.
    const pid_t got = waitpid(pid, &st, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) fail("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      return {Status::How::timed_out, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFEXITED(st)) return Status::exited(WEXITSTATUS(st));
  return Status::signalled(WTERMSIG(st));
}

// ---------------------------------------------------------------------------
// FifoFeeder

FifoFeeder::FifoFeeder(const fs::path& path, std::string data, std::string repeat) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that has gone is EPIPE here
  errno = 0;
  if (mkfifo(path.c_str(), 0644) != 0) fail("mkfifo " + path.string());
  // Read and write: opening does not wait for the other side, and the
  // test's end keeps the FIFO open until stop().
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) fail("open " + path.string());
  thread_ = std::thread([this, data = std::move(data), repeat = std::move(repeat)] {
    auto put = [this](std::string_view bytes) {
      while (!bytes.empty() && !stop_.load()) {
        // Poll first and write at most 4096 bytes: a blocking write into a full FIFO would not
        // notice stop_, and stop() would hang in join().
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 20) <= 0) continue;  // look at stop_ now and then
        const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 4096));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<unsigned long long>(n);
      }
      return !stop_.load();
    };
    if (!put(data)) return;
    while (!repeat.empty() && put(repeat)) {
    }
  });
}

void FifoFeeder::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write to FIFO");
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<unsigned long long>(n);
  }
}

int FifoFeeder::unread() const {
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) fail("FIONREAD");
  return n;
}

void FifoFeeder::stop() {
  // The flag and the join come before the close, so the thread does not go on using a closed
  // descriptor number. With fd_ at -1 a second call, as from the destructor after an explicit
  // stop(), finds nothing left to close.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FifoFeeder::~FifoFeeder() { stop(); }

// ---------------------------------------------------------------------------
// PtyChild

bool pty_available() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  ::close(master);
  ::close(slave);
  return true;
}

PtyChild::PtyChild() {
  errno = 0;
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Lets drain_output() return when the terminal has nothing to read instead of blocking.
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtyChild::~PtyChild() {
  // wait() sets pid_ to -1 once it has reaped the child, so only a child nobody waited for is
  // killed here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(master_);
  ::close(slave_);
}

void PtyChild::start(const fs::path& binary, const fs::path& dir, const std::vector<std::string>& args,
                     bool background, const fs::path& stdin_from) {
  Argv a(binary, args, base_env());
  const std::string dir_s = dir.string();
  const std::string in_s = stdin_from.string();
  const int slave = slave_;
  const int master = master_;
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    ::close(master);
    // A session of its own, with this terminal as its controlling terminal:
    // the child is then the terminal's foreground process group, as a
    // program started from a shell is.
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
    for (int i = 0; i < 3; ++i) {
      if (dup2(slave, i) < 0) _exit(126);
    }
    if (chdir(dir_s.c_str()) != 0) _exit(126);
    if (!in_s.empty()) {
      // Opened after chdir(), so a relative path counts from `dir`. Opening a FIFO here waits
      // until it has a writer.
      const int in = ::open(in_s.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
      ::close(in);
    }
    default_signals();
    if (background) {
      // This process stays, so it must not keep open what the test holds (a
      // FIFO's writing end would never let the job see its end of input).
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
      const pid_t job = fork();
      if (job < 0) _exit(124);
      if (job == 0) {
        setpgid(0, 0);  // not the terminal's foreground group
        execve(a.args[0], a.args.data(), a.env.data());
        _exit(127);
      }
      int st = 0;
      while (waitpid(job, &st, 0) < 0) {
        if (errno != EINTR) _exit(123);
      }
      // A job killed by signal 9 becomes exit status 137, so wait() reports an exit, not a signal.
      _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    }
    execve(a.args[0], a.args.data(), a.env.data());
    _exit(127);
  }
}

termios PtyChild::mode() const {
  termios t{};
  errno = 0;
  if (tcgetattr(slave_, &t) != 0) fail("tcgetattr");
  return t;
}

void PtyChild::drain_output() {
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(master_, block, sizeof block);
    if (n <= 0) return;
    output_.append(block, static_cast<std::size_t>(n));
  }
}

bool PtyChild::wait_for_run_mode(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Keep emptying the terminal, as a child whose output fills it would block before it switches
    // the mode.
    drain_output();
    if ((mode().c_lflag & ICANON) == 0) {
      // Just after switching the mode the run counts what was typed ahead
      // (text for the shell, never a key); a key typed in that instant would
      // be taken for such text. Give it the moment, generously for emulators.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void PtyChild::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) fail("write to terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// In canonical mode the terminal counts only finished lines, so a partial line is seen only once
// the child is in its run mode.
bool PtyChild::wait_for_pending(int n, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int waiting = 0;
    if (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string PtyChild::unread_input() {
  const termios saved = mode();
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // a partial line becomes readable
  // With both at 0 a read returns at once, and the 0 bytes from an empty queue end the loop.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps the queued input; TCSAFLUSH would discard the very bytes to be returned.
  tcsetattr(slave_, TCSANOW, &raw);
  std::string left;
  char block[256];
  ssize_t n;
  while ((n = ::read(slave_, block, sizeof block)) > 0) left.append(block, static_cast<std::size_t>(n));
  tcsetattr(slave_, TCSANOW, &saved);
  return left;
}

Status PtyChild::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int st = 0;
  for (;;) {
    drain_output();
    const pid_t got = waitpid(pid_, &st, WNOHANG);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) fail("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      return {Status::How::timed_out, 0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A reaped pid may be given to another process, so the destructor must not signal it.
  pid_ = -1;
  // Picks up what the child wrote between the last drain and its end.
  drain_output();
  if (WIFEXITED(st)) return Status::exited(WEXITSTATUS(st));
  return Status::signalled(WTERMSIG(st));
}

std::string mode_difference(const termios& a, const termios& b) {
  std::string d;
  // The c_cc entries are of a character type; as unsigned long they print as numbers, for example
  // "c_cc[6]: 1 -> 0".
  auto cmp = [&d](const char* name, unsigned long x, unsigned long y) {
    if (x != y) d += std::string(name) + ": " + std::to_string(x) + " -> " + std::to_string(y) + "\n";
  };
  cmp("c_iflag", a.c_iflag, b.c_iflag);
  cmp("c_oflag", a.c_oflag, b.c_oflag);
  cmp("c_cflag", a.c_cflag, b.c_cflag);
  cmp("c_lflag", a.c_lflag, b.c_lflag);
  cmp("input speed", cfgetispeed(&a), cfgetispeed(&b));
  cmp("output speed", cfgetospeed(&a), cfgetospeed(&b));
  for (std::size_t i = 0; i < NCCS; ++i) {
    cmp(("c_cc[" + std::to_string(i) + "]").c_str(), a.c_cc[i], b.c_cc[i]);
  }
  return d;
}

}  // namespace e2e
