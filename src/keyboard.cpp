#include "keyboard.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vestran {
namespace {

// State the signal handlers read; only async-signal-safe calls touch it.
volatile std::sig_atomic_t g_terminal_changed = 0;
struct termios g_saved_mode;  // the terminal's mode before the run
struct termios g_run_mode;    // non-canonical, no echo

}  // namespace

void restore_terminal_mode() noexcept {
  if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
}

void resume_terminal_mode() noexcept {
  if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_run_mode);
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
    restore_terminal_mode();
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

}  // namespace vestran
