#include "console/keyboard.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vestran {
namespace {

// State the signal handlers read; only async-signal-safe calls touch it.
volatile std::sig_atomic_t g_terminal_fd = -1;  // the terminal whose mode was changed
struct termios g_saved_mode;  // the terminal's mode before the run
struct termios g_run_mode;    // non-canonical, no echo

// Bytes waiting to be read on the terminal `fd`.
int waiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

}  // namespace

void restore_terminal_mode() noexcept {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_saved_mode);
}

void resume_terminal_mode() noexcept {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_run_mode);
}

TerminalKeys::TerminalKeys(const struct stat& catalogue) {
  // A catalogue read from a terminal (or any character device: it may be
  // the terminal under another name, such as /dev/tty or /dev/stdin)
  // shares it with no keyboard: every byte is the catalogue's. A catalogue
  // that is standard input is thus never polled: standard input is read
  // for keys only when it is a terminal.
  if (S_ISCHR(catalogue.st_mode)) return;
  if (isatty(STDIN_FILENO)) {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;  // no controlling terminal
    own_fd_ = true;
  }
  // A background job must neither change nor read the terminal: either
  // would stop it with SIGTTOU/SIGTTIN.
  struct termios mode;
  if (tcgetpgrp(fd_) != getpgrp() || tcgetattr(fd_, &mode) != 0) {
    if (own_fd_) ::close(fd_);
    fd_ = -1;
    return;
  }
  if ((mode.c_lflag & ICANON) != 0) {
    g_saved_mode = mode;
    g_run_mode = mode;
    g_run_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_run_mode.c_cc[VMIN] = 1;
    g_run_mode.c_cc[VTIME] = 0;
    // Mark the change first: a signal arriving between the two steps then
    // restores a mode that was never changed, which is harmless.
    g_terminal_fd = fd_;
    if (tcsetattr(fd_, TCSANOW, &g_run_mode) == 0) {
      changed_ = true;
    } else {
      g_terminal_fd = -1;
    }
  }
  // Out of canonical mode every byte waiting is counted, a partial line too.
  ahead_ = waiting(fd_);
}

TerminalKeys::~TerminalKeys() {
  if (changed_) {
    restore_terminal_mode();
    g_terminal_fd = -1;
  }
  if (own_fd_) ::close(fd_);
}

bool TerminalKeys::key_pressed(long pass) {
  if (fd_ < 0 || hung_up_ || pass % kPollInterval != 0) return false;
  return poll_now();
}

bool TerminalKeys::poll_now() {
  const int now = waiting(fd_);
  if (now <= ahead_) {
    ahead_ = now;  // someone else on the terminal took some
    return false;
  }
  unsigned char bytes[256];
  if (::read(fd_, bytes, sizeof bytes) <= 0) {
    hung_up_ = true;
    return false;
  }
  // The rest of a multi-byte key (escape sequence) follows within
  // microseconds; take everything that arrives until the line is quiet.
  struct pollfd p = {fd_, POLLIN, 0};
  while (poll(&p, 1, 30) > 0 && (p.revents & POLLIN) && ::read(fd_, bytes, sizeof bytes) > 0) {
  }
  return true;
}

}  // namespace vestran
