#include "console/run_stop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include "console/process.h"

namespace vestran {

void RunStop::watch_keys(std::unique_ptr<KeySource> keys) {
  keys_ = std::move(keys);
  pass_ = 0;
  next_look_ = 0;
  backoff_ = 0;
  wait_ = 0;
  last_pass_ = -1;
  read_at_pass_ = 0;
}

bool RunStop::look_at_keys() {
  const bool pressed = keys_->key_pressed(pass_);
  next_look_ = pass_ + 1 + keys_->quiet_passes(pass_ + 1);
  ++pass_;
  return pressed;
}

bool RunStop::key_now() {
  if (!keys_ || !keys_->key_waiting_now()) return false;
  key_ended_input_ = true;
  return true;
}

bool RunStop::end_input(std::uint64_t bytes_read) {
  if (pass_ != last_pass_) {
    last_pass_ = pass_;
    read_at_pass_ = bytes_read;
  }
  if (signalled()) return true;
  return bytes_read - read_at_pass_ > kLongLineBytes && key_now();
}

bool RunStop::wait_for_input(int fd) {
  // The terminal is waited on with the catalogue; once it shows bytes that
  // are no key (typed ahead), it is only looked at every step.
  int terminal = keys_ ? keys_->wait_fd() : -1;
  for (;;) {
    if (signalled()) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {terminal, POLLIN, 0}};  // poll passes over fd -1
    const int got = ::poll(p, 2, kStepMs);
    if (got < 0) {
      if (errno == EINTR) continue;  // a signal: looked at above
      return true;                   // left for the read to meet
    }
    if (got > 0 && p[0].revents != 0) return true;
    if (key_now()) return false;
    if (got > 0) terminal = -1;
  }
}

bool RunStop::input_overdue() { return signalled() || key_now(); }

bool RunStop::wait_for_room(int fd) {
  for (;;) {
    const bool stopping = signalled();
    pollfd p{fd, POLLOUT, 0};
    const int got = ::poll(&p, 1, kStepMs);
    if (got > 0 || (got < 0 && errno != EINTR)) return true;  // room, or an error for the write
    if (got == 0 && stopping) {
      gave_up_write_ = true;
      return false;
    }
  }
}

}  // namespace vestran
