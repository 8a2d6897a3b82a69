// Start-up of a run: the command line read once into the run's settings
// (nothing printed), then the banner, the usage request, the warnings about
// the arguments, the format lines and the refusal of an option-like output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "base/settings.h"

namespace vestran {

class Console;

// The command line, read once.
struct CommandLine {
  enum class Request {
    run,      // convert with `settings`
    usage,    // the old usage request: a first argument "/", "/h", "?..."
    help,     // "--help" or "-h" as any argument: the usage and the manual's place
    version,  // "--version" or "-V" as any argument
  };
  Request request = Request::run;
  RunSettings settings;   // defaults overwritten by the arguments; the format
                          //   settings filled; dLow >= dHigh; "-" for the
                          //   catalogue read as /dev/stdin, for the output as
                          //   /dev/stdout
  int given = 0;          // positional arguments present (0 to 5)
  std::string invalid;    // format characters outside the table, in order
  std::vector<std::string> notes;  // standard-error lines about the limits
};

// Given:    argc, argv  the program's command line
// Returned: what it asks for and the settings it gives; prints nothing.
// Notes: arguments of any length are taken whole (never truncated); arguments
//   beyond the fifth are ignored but for the options; limits follow the atof
//   rules (a limit that is not a plain number, or overflows, gets a note);
//   a limit such as "-99" is a limit, not an option.
[[nodiscard]] CommandLine read_command_line(int argc, const char* const* argv);

// Whether a first argument asks for the old usage text: any argument
// beginning with "?", and "/" followed by no other "/" ("/", "/?", "/h")
// when it names no file other than a folder. Any other absolute path is a
// catalogue name, readable or not.
[[nodiscard]] bool asks_for_usage(std::string_view first);

// Whether a limit is a plain decimal number: the whole text is read by the
// atof rules ([blanks][+|-]digits[.digits][(e|E)[+|-]digits], ".5", "5."),
// nothing left over. Anything else is still read by those rules, and a
// warning says how.
[[nodiscard]] bool is_plain_number(std::string_view text) noexcept;

// Interpret settings.fmt into the format settings of the run, printing
// "Format character %c invalid" for each character outside the table (in
// order, each also told on standard error) and then, when the binary file
// is on, the binary format.
// Returned: false when standard output failed.
[[nodiscard]] bool interpret_format_string(RunSettings& settings, Console& console);

// Outcome of the start-up.
struct StartUp {
  bool proceed = false;  // false: the run ends now with `status`
  int status = kExitOk;
};

// Prints what the command line asks for before a run: the banner, then the
// usage text (ending the run with 0), or the notes about the limits, the
// format lines (and on standard error the format's mistakes), and the
// refusal of an output name that looks like an option ("-o", not "-"
// itself) when the run would write a file of that name, before anything is
// opened.
// Returned: proceed, or end with a status (usage: 0; standard output failed:
//   kExitWriteError; a refusal: its line's length).
// The version request is not start-up's: the run prints it without a banner.
[[nodiscard]] StartUp start_up(const CommandLine& line, Console& console);

// Both in one, for the tests and the fuzz targets: `settings` filled from
// the command line, the start-up printed.
[[nodiscard]] StartUp start_up(int argc, const char* const* argv, RunSettings& settings,
                               Console& console);

}  // namespace vestran
