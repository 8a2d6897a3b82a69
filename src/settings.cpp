/*
 * Turns the command line into run settings, stopping early with an exit status after a usage
 * request or failed output.
 */
#include "settings.h"

#include <utility>

#include "console.h"
#include "format_string.h"
#include "messages.h"
#include "numeric.h"

namespace vestran {

StartUp start_up(int argc, const char* const* argv, RunSettings& s, Console& console) {
  if (!console.print(msg::kBanner)) return {false, kExitWriteError};
  if (argc > 1 && (argv[1][0] == '/' || argv[1][0] == '?')) {
    return {false, console.print(msg::kUsage) ? kExitOk : kExitWriteError};
  }
  // Omitted arguments get their defaults, whatever the caller's object held.
  s = RunSettings{};
  if (argc > 1) s.spfx = argv[1];
  if (argc > 2) s.bfile = argv[2];
  if (argc > 3) s.fmt = argv[3];
  if (argc > 4) s.dLow = parse_atof(argv[4]);
  if (argc > 5) s.dHigh = parse_atof(argv[5]);
  if (!interpret_format_string(s, console)) return {false, kExitWriteError};
  // in_window needs dLow as the larger magnitude: limits 6 and 9 become dLow 9, dHigh 6.
  if (s.dLow < s.dHigh) std::swap(s.dLow, s.dHigh);
  return {true, kExitOk};
}

}  // namespace vestran
