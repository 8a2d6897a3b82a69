// The one stop of a run: the stop signals (process.h), the keyboard of the
// conversion loop and the schedule of its polls, and the check inside a line
// that runs on for blocks. The rooms below the run see it as a Stop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/stop.h"
#include "console/keyboard.h"
#include "console/process.h"

namespace vestran {

class RunStop final : public Stop {
 public:
  // Lines counted in one go at most before a stop signal is looked at.
  static constexpr long kOutsideBatch = 1024;
  // Bytes one pass of the loop may read before a key is looked for inside
  // the line in hand: far more than any catalogue line, so that a line that
  // merely arrives in pieces through a pipe is still handled before a key.
  static constexpr std::uint64_t kLongLineBytes = 64 * 1024;

  RunStop() = default;
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;

  [[nodiscard]] int signal() const noexcept override { return stop_signal(); }
  // Stop::signalled without the virtual call: the loop asks it once a line.
  [[nodiscard]] bool signalled() const noexcept { return stop_signal() != 0; }
  [[nodiscard]] bool end_input(std::uint64_t bytes_read) override;
  [[nodiscard]] bool wait_for_input(int fd) override;
  [[nodiscard]] bool input_overdue() override;
  [[nodiscard]] bool wait_for_room(int fd) override;

  // The conversion loop's keyboard, from its first pass (the schedule starts
  // again) to its end (nullptr: none; a terminal leaves its run mode then).
  void watch_keys(std::unique_ptr<KeySource> keys);

  // The loop, once per pass. Before reading a line: how many of the lines
  // ahead it may count in one go (those outside the window, before the next
  // look at the keyboard); 0: none this pass. Where lines are selected one
  // after another the look is wasted: after each look that counted none it
  // waits twice as many passes (at most 64) before asking again.
  // (Inline, as the next two: the loop asks them once a line.)
  [[nodiscard]] long lines_to_count() noexcept {
    if (wait_ > 0) {
      --wait_;
      return 0;
    }
    return next_look_ > pass_ ? std::min(next_look_ - pass_, kOutsideBatch) : 0;
  }
  // Then, if lines_to_count() gave more than 0: the lines it counted.
  void counted(long lines) noexcept {
    pass_ += lines;
    backoff_ = lines > 0 ? 0 : std::min<long>(2 * backoff_ + 1, 64);
    wait_ = backoff_;
  }
  // After reading a line: whether a key was pressed (on the passes that
  // look at the keyboard); the whole key has been consumed. The line in hand
  // is still handled; the loop ends after it.
  [[nodiscard]] bool key_pressed() {
    if (keys_ && pass_ >= next_look_) return look_at_keys();
    ++pass_;
    return false;
  }
  // Whether a key ended the input (inside a long line, or while the input
  // did not come): the start of a line read then is no line.
  [[nodiscard]] bool key_ended_input() const noexcept { return key_ended_input_; }
  // Whether a write gave up because of the stop (see wait_for_room): the
  // failure is then the signal's.
  [[nodiscard]] bool gave_up_a_write() const noexcept { return gave_up_write_; }

 private:
  // key_pressed() on a pass that looks at the keyboard.
  bool look_at_keys();
  // A key waiting now (it is consumed and ends the input).
  bool key_now();

  std::unique_ptr<KeySource> keys_;
  long pass_ = 0;
  long next_look_ = 0;  // the next pass that looks at the keyboard
  long backoff_ = 0;
  long wait_ = 0;
  long last_pass_ = -1;         // the pass of the last block read
  std::uint64_t read_at_pass_ = 0;  // bytes read when that pass began reading
  bool key_ended_input_ = false;
  bool gave_up_write_ = false;
};

}  // namespace vestran
