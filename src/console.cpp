#include "console.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vestran {
namespace {

// State the signal handlers need; only async-signal-safe calls touch it.
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_terminal_changed = 0;
struct termios g_saved_mode;  // the terminal's mode before the run
struct termios g_run_mode;    // non-canonical, no echo

void restore_terminal() noexcept {
  if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
}

void set_handler(int sig, void (*handler)(int)) noexcept {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking catalogue read returns at once
  sigaction(sig, &sa, nullptr);
}

// Ends the process with the default action of `sig`, terminal restored.
void die_by(int sig) noexcept {
  restore_terminal();
  set_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// SIGINT, SIGTERM: the first one stops the run cleanly; a second one (the
// run is stuck, say on an output nobody reads) ends the process at once.
void on_stop(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    return;
  }
  die_by(sig);
}

// SIGHUP, SIGQUIT: the default action, but never leave the terminal raw.
void on_fatal(int sig) { die_by(sig); }

// Ctrl-Z: give the shell its terminal back while stopped, take it again on
// continue.
void on_tstp(int) {
  const int saved_errno = errno;
  die_by(SIGTSTP);  // stops here until SIGCONT
  set_handler(SIGTSTP, on_tstp);
  if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_run_mode);
  errno = saved_errno;
}

}  // namespace

bool StdoutConsole::print(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

StdinKeys::StdinKeys() {
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) return;
  if (isatty(STDIN_FILENO)) {
    // A background job must neither change nor read the terminal: either
    // would stop it with SIGTTOU/SIGTTIN.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
    g_run_mode = g_saved_mode;
    g_run_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_run_mode.c_cc[VMIN] = 1;
    g_run_mode.c_cc[VTIME] = 0;
    // Mark the change first: a signal arriving between the two steps then
    // restores a mode that was never changed, which is harmless.
    g_terminal_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &g_run_mode) != 0) {
      g_terminal_changed = 0;
      return;
    }
    terminal_ = true;
  }
  active_ = true;
}

StdinKeys::~StdinKeys() {
  if (terminal_) {
    restore_terminal();
    g_terminal_changed = 0;
  }
}

bool StdinKeys::key_pressed(long pass) {
  if (!active_ || pass % kPollInterval != 0) return false;
  return poll_now();
}

bool StdinKeys::poll_now() {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & POLLNVAL) {
    active_ = false;
    return false;
  }
  unsigned char bytes[64];
  if (terminal_) {
    if (::read(STDIN_FILENO, bytes, sizeof bytes) <= 0) {
      active_ = false;  // hung up
      return false;
    }
    // The rest of a multi-byte key (escape sequence) follows within
    // microseconds; take everything that arrives until the line is quiet.
    while (poll(&p, 1, 30) > 0 && (p.revents & POLLIN) &&
           ::read(STDIN_FILENO, bytes, sizeof bytes) > 0) {
    }
    return true;
  }
  const ssize_t n = ::read(STDIN_FILENO, bytes, 1);
  if (n == 0) {
    active_ = false;  // at its end: no key now or later
    return false;
  }
  if (n < 0) return false;
  // A zero code is the first half of an extended key: take the second half
  // if it is there.
  if (bytes[0] == 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    (void)!::read(STDIN_FILENO, bytes, 1);
  }
  return true;
}

void install_signal_handlers() noexcept {
  set_handler(SIGINT, on_stop);
  set_handler(SIGTERM, on_stop);
  set_handler(SIGHUP, on_fatal);
  set_handler(SIGQUIT, on_fatal);
  set_handler(SIGTSTP, on_tstp);
  // A closed pipe on an output becomes a write error (EPIPE) that is reported,
  // not a silent death.
  set_handler(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): EFBIG, reported and rolled back.
  set_handler(SIGXFSZ, SIG_IGN);
}

int stop_signal() noexcept { return g_stop_signal; }

void guard_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor, which is this one.
      const int got = ::open("/dev/null", O_RDONLY);
      if (got >= 0 && got != fd) ::close(got);
    }
  }
}

}  // namespace vestran
