// The process around a run: its interrupt signals and its standard
// descriptors.
#pragma once

namespace vestran {

// Interrupts. SIGINT, SIGTERM, SIGHUP and SIGQUIT do not kill the run: the
// first is remembered and ends the loop like a key press, so that every file
// is completed, counted and closed, whatever further signals come (a write
// that an output nobody reads blocks gives up: see RunStop::wait_for_room). A signal
// that was ignored when the program started (nohup, a background job of a
// script) stays ignored; so does an ignored SIGTSTP. A stop by Ctrl-Z gives
// the terminal its mode back while stopped.
void install_signal_handlers() noexcept;
// The first stop signal received, or 0 (run_stop.h asks it for the run).
[[nodiscard]] int stop_signal() noexcept;

// Make sure descriptors 0, 1 and 2 are open, so that no file the run opens
// takes their place (a catalogue on descriptor 0 would be read as keys, an
// output on descriptor 1 would receive the messages). A closed one is
// replaced by /dev/null opened read-only: reads see an end of input and
// writes fail, just as they would on the closed descriptor.
void guard_standard_descriptors() noexcept;

}  // namespace vestran
