#include <unistd.h>

#include <new>

#include "console/keyboard.h"
#include "console/process.h"
#include "run/messages.h"
#include "run/run.h"
#include "writing/output_target.h"

namespace {

// Memory ran out: ended here, without unwinding. Throwing would need memory
// for the exception itself, which an address-space limit may not leave (the
// C++ runtime then aborts). Every output is put back as after a failed run,
// the terminal restored, one line said, nothing allocated on the way.
[[noreturn]] void out_of_memory() {
  vestran::abandon_all_outputs();
  vestran::restore_terminal_mode();
  const std::string_view line = vestran::msg::kOutOfMemory;
  (void)!::write(2, line.data(), line.size());
  ::_exit(vestran::kExitNoMemory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  vestran::guard_standard_descriptors();
  vestran::install_signal_handlers();
  vestran::StdoutConsole console;
  vestran::RunEnvironment env{console, [](const struct stat& catalogue) {
                                return std::make_unique<vestran::TerminalKeys>(catalogue);
                              }};
  try {
    return vestran::run(argc, argv, env);
  } catch (const std::bad_alloc&) {
    // Everything the run had set up was undone on the way here: the outputs
    // put back as after any failed run, the terminal restored.
    console.note(vestran::msg::kOutOfMemory);
    return vestran::kExitNoMemory;
  }
}
