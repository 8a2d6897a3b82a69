/*
 * Turns the command line into a filled RunSettings or an early exit status; a failed banner print
 * ends the run before any argument is read.
 */
#include "start_up.h"

#include <utility>

#include "console.h"
#include "format_string.h"
#include "messages.h"
#include "numeric.h"

namespace vestran {

StartUp start_up(int argc, const char* const* argv, RunSettings& settings, Console& console) {
  if (!console.print(msg::kBanner)) return {false, kExitWriteError};
  if (argc > 1 && (argv[1][0] == '/' || argv[1][0] == '?')) {
    return {false, console.print(msg::kUsage) ? kExitOk : kExitWriteError};
  }
  settings = RunSettings{};
  if (argc > 1) settings.spfx = argv[1];
  if (argc > 2) settings.bfile = argv[2];
  if (argc > 3) settings.fmt = argv[3];
  if (argc > 4) settings.dLow = parse_atof(argv[4]);
  if (argc > 5) settings.dHigh = parse_atof(argv[5]);
  if (!interpret_format_string(settings, console)) return {false, kExitWriteError};
  // The limits may come in either order: 3 then 8 become dLow 8 and dHigh 3, so in_window takes 3
  // < m <= 8 instead of nothing.
  if (settings.dLow < settings.dHigh) std::swap(settings.dLow, settings.dHigh);
  return {true, kExitOk};
}

}  // namespace vestran
