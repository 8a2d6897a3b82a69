// A whole run of the converter: start-up, set-up, the conversion loop, the
// summary and the exit status.
#pragma once

#include <functional>
#include <memory>
#include <sys/stat.h>

#include "console/console.h"
#include "console/keyboard.h"

namespace vestran {

struct RunEnvironment {
  Console& console;
  // Makes the keyboard for the loop, given the identity of the opened
  // catalogue; it lives exactly as long as the loop (a terminal is in its
  // run mode only then).
  std::function<std::unique_ptr<KeySource>(const struct stat& catalogue)> make_keys =
      [](const struct stat&) { return std::make_unique<NoKeys>(); };
};

// Run the converter on a command line.
// Diagnostics (the reason of a failure, a limit read otherwise than written,
// a stop by a key) go to env.console.note().
// Returned: the exit status: 0 for a completed run (stopped by a key or not),
//   the message length for a set-up failure, kExitWriteError when an output
//   or standard output failed, kExitReadError when the catalogue could not be
//   read to its end, 128 + the first signal when SIGINT, SIGTERM, SIGHUP or
//   SIGQUIT stopped the run (messages.h renders each of these). Throws
//   std::bad_alloc when memory runs out, after every output it set up has
//   been put back (main turns that into kExitNoMemory).
[[nodiscard]] int run(int argc, const char* const* argv, RunEnvironment& env);

}  // namespace vestran
