// How a run is asked to stop, as the rooms below the run see it: the
// reader, the gzip thread, the writers and the file safety all ask this one
// interface. The object behind it (console/run_stop.h) owns the signal
// state, the keyboard and the schedule of its polls.
#pragma once

#include <cstdint>

namespace vestran {

class Stop {
 public:
  // At most this long between two looks at the stop while something waits
  // (input that does not come, an output that takes nothing).
  static constexpr int kStepMs = 100;

  virtual ~Stop() = default;

  // The first stop signal received (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
  // Safe on any thread and in a loop: one atomic load.
  [[nodiscard]] virtual int signal() const noexcept = 0;
  [[nodiscard]] bool signalled() const noexcept { return signal() != 0; }

  // Reading (the run's thread only): asked before every block of the
  // catalogue is read, with the bytes read so far. True: the input is to
  // end here (a stop signal, or a key pressed while one line has run on
  // far longer than any catalogue line).
  [[nodiscard]] virtual bool end_input(std::uint64_t bytes_read) = 0;
  // Reading (the run's thread only): a read of `fd` would wait for input.
  // Waits until it has something (input, its end, an error: true) or the
  // run is to stop (false): a stop signal, or a key pressed meanwhile.
  [[nodiscard]] virtual bool wait_for_input(int fd) = 0;
  // Reading: asked at least every kStepMs while input read on another
  // thread has not come. True: stop waiting (as wait_for_input's false).
  [[nodiscard]] virtual bool input_overdue() = 0;

  // Writing (any output that can block: a FIFO, a terminal): `fd` takes no
  // bytes now. Waits until it takes some (true); false once a stop signal
  // has come and it has taken none for kStepMs: a write blocked on an
  // output nobody reads does not hold the stop back.
  [[nodiscard]] virtual bool wait_for_room(int fd) = 0;
};

}  // namespace vestran
