// Start-up of a run: banner, usage request, defaults, the five positional
// arguments, the format string, the order of the limits.
#pragma once

#include <string_view>

#include "base/outcome.h"
#include "base/settings.h"

namespace vestran {

class Console;

// Outcome of the start-up.
struct StartUp {
  bool proceed = false;  // false: the run ends now with `status`
  int status = kExitOk;
};

// Whether a first argument asks for the usage text: "--help", "-h", any
// argument beginning with "?", and one beginning with "/" unless it names an
// existing file other than a folder (that one is the catalogue).
[[nodiscard]] bool asks_for_usage(std::string_view first);

// Whether a limit is a plain decimal number: the whole text is read by the
// atof rules ([blanks][+|-]digits[.digits][(e|E)[+|-]digits], ".5", "5."),
// nothing left over. Anything else is still read by those rules, and a
// warning says how.
[[nodiscard]] bool is_plain_number(std::string_view text) noexcept;

// Interpret settings.fmt into the format settings of the run, printing
// "Format character %c invalid" for each character outside the table (in
// order) and then, when the binary file is on, the binary format.
// Returned: false when standard output failed.
[[nodiscard]] bool interpret_format_string(RunSettings& settings, Console& console);

// Given:    argc, argv  the program's command line
// Returned: settings    filled; dLow >= dHigh afterwards
//           (function)  proceed, or end with a status (usage: 0; standard
//                       output failed: kExitWriteError)
// Notes: arguments of any length are taken whole (never truncated); arguments
//   beyond the fifth are ignored; limits follow the atof rules (a limit that
//   is not a plain number, or overflows, gets a warning on standard error).
[[nodiscard]] StartUp start_up(int argc, const char* const* argv, RunSettings& settings,
                               Console& console);

}  // namespace vestran
