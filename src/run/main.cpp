#include <new>

#include "console/keyboard.h"
#include "console/process.h"
#include "run/messages.h"
#include "run/run.h"

int main(int argc, char** argv) {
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
