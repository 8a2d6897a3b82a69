// The process around a run: its interrupt signals and its standard
// descriptors.
#pragma once

namespace vestran {

// Interrupts. SIGINT and SIGTERM do not kill the run: they are remembered and
// end the loop like a key press, so that every file is completed and closed.
// SIGHUP, SIGQUIT and a stop by Ctrl-Z give the terminal its mode back first.
// Returned by stop_signal(): the first such signal received, or 0.
void install_signal_handlers() noexcept;
[[nodiscard]] int stop_signal() noexcept;

// Make sure descriptors 0, 1 and 2 are open, so that no file the run opens
// takes their place (a catalogue on descriptor 0 would be read as keys, an
// output on descriptor 1 would receive the messages). A closed one is
// replaced by /dev/null opened read-only: reads see an end of input and
// writes fail, just as they would on the closed descriptor.
void guard_standard_descriptors() noexcept;

}  // namespace vestran
