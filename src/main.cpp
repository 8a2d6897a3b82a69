/*
 * Puts descriptors and signal handlers in place before run starts, passes it the console and a
 * key-source factory, and returns its status.
 */
#include "keyboard.h"
#include "process.h"
#include "run.h"

int main(int argc, char** argv) {
  vestran::guard_standard_descriptors();
  vestran::install_signal_handlers();
  vestran::StdoutConsole console;
  vestran::RunEnvironment env{console, [](const struct stat& catalogue) {
                                return std::make_unique<vestran::TerminalKeys>(catalogue);
                              }};
  return vestran::run(argc, argv, env);
}
