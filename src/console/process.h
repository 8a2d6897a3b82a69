// The process around a run: its interrupt signals and its standard
// descriptors.
#pragma once

#include <atomic>

namespace vestran {

// Interrupts. SIGINT, SIGTERM, SIGHUP and SIGQUIT do not kill the run: the
// first is remembered and ends the loop, so that every output is put back as
// it was, whatever further signals come (a write that an output nobody reads
// blocks gives up: see RunStop::wait_for_room). A signal
// that was ignored when the program started (nohup, a background job of a
// script) stays ignored; so does an ignored SIGTSTP. A stop by Ctrl-Z gives
// the terminal its mode back while stopped.
void install_signal_handlers() noexcept;
namespace detail {
// Written by the signal handlers only (process.cpp); a lock-free atomic,
// because the thread that inflates a gzip catalogue asks for the stop too.
extern std::atomic<int> first_stop_signal;
}  // namespace detail

// The first stop signal received, or 0 (run_stop.h asks it for the run).
// Inline: the conversion loop asks it once a line.
[[nodiscard]] inline int stop_signal() noexcept {
  return detail::first_stop_signal.load(std::memory_order_relaxed);
}

// Make sure descriptors 0, 1 and 2 are open, so that no file the run opens
// takes their place (a catalogue on descriptor 0 would be read as keys, an
// output on descriptor 1 would receive the messages). A closed one is
// replaced by /dev/null opened read-only: reads see an end of input and
// writes fail, just as they would on the closed descriptor.
void guard_standard_descriptors() noexcept;

}  // namespace vestran
