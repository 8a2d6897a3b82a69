// Start-up of a run: banner, usage request, defaults, the five positional
// arguments, the format string, the order of the limits.
#pragma once

#include "outcome.h"
#include "settings.h"

namespace vestran {

class Console;

// Outcome of the start-up.
struct StartUp {
  bool proceed = false;  // false: the run ends now with `status`
  int status = kExitOk;
};

// Given:    argc, argv  the program's command line
// Returned: settings    filled; dLow >= dHigh afterwards
//           (function)  proceed, or end with a status (usage: 0; standard
//                       output failed: kExitWriteError)
// Notes: arguments of any length are taken whole (never truncated); arguments
//   beyond the fifth are ignored; limits follow the atof rules.
[[nodiscard]] StartUp start_up(int argc, const char* const* argv, RunSettings& settings,
                               Console& console);

}  // namespace vestran
