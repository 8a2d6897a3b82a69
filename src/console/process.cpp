#include "console/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "console/keyboard.h"

namespace vestran {

std::atomic<int> detail::first_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

namespace {

void set_handler(int sig, void (*handler)(int)) noexcept {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking catalogue read returns at once
  sigaction(sig, &sa, nullptr);
}

// Ends the process with the default action of `sig`, terminal restored.
void die_by(int sig) noexcept {
  restore_terminal_mode();
  set_handler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT: the first one stops the run cleanly. A
// later one never kills it (that could leave a count header behind its
// records).
void on_stop(int sig) {
  if (detail::first_stop_signal.load(std::memory_order_relaxed) == 0) {
    detail::first_stop_signal.store(sig, std::memory_order_relaxed);
  }
}

// Whether `sig` was ignored when the program started.
bool inherited_ignored(int sig) noexcept {
  struct sigaction old = {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// Ctrl-Z: give the shell its terminal back while stopped, take it again on
// continue.
void on_tstp(int) {
  const int saved_errno = errno;
  die_by(SIGTSTP);  // stops here until SIGCONT
  set_handler(SIGTSTP, on_tstp);
  resume_terminal_mode();
  errno = saved_errno;
}

}  // namespace

void install_signal_handlers() noexcept {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (inherited_ignored(sig)) continue;
    // The other stop signals wait while one is being recorded, so that the
    // first one delivered is the one the status tells.
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    for (const int other : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking catalogue read returns at once
    sigaction(sig, &sa, nullptr);
  }
  if (!inherited_ignored(SIGTSTP)) set_handler(SIGTSTP, on_tstp);
  // A closed pipe on an output becomes a write error (EPIPE) that is reported,
  // not a silent death.
  set_handler(SIGPIPE, SIG_IGN);
  // Likewise a file size limit (ulimit -f): EFBIG, reported and rolled back.
  set_handler(SIGXFSZ, SIG_IGN);
}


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
