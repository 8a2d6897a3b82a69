#include "run/start_up.h"

#include <sys/stat.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "rules/format_string.h"
#include "rules/numeric.h"
#include "run/messages.h"

namespace vestran {

bool asks_for_usage(std::string_view first) {
  if (first == "--help" || first == "-h") return true;
  if (first.empty()) return false;
  if (first[0] == '?') return true;
  if (first[0] != '/') return false;
  // An absolute path that names a file (a FIFO, /dev/stdin, /dev/fd/63 of
  // a shell's "<(...)") is the catalogue; "/", a folder or a name that
  // names nothing ("/?", "/h") is the old usage request.
  struct stat st;
  const std::string path(first);
  return stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

bool interpret_format_string(RunSettings& settings, Console& console) {
  const ParsedFormat parsed = parse_format_string(settings.fmt);
  static_cast<FormatSettings&>(settings) = parsed;  // every switch, pad and fmtmp at once
  bool ok = true;
  for (const char ch : parsed.invalid) ok = console.print(msg::format_invalid(ch)) && ok;
  if (settings.iBIN) ok = console.print(msg::binary_format(settings.fmtmp)) && ok;
  return ok;
}

bool is_plain_number(std::string_view text) noexcept {
  std::size_t read = 0;
  (void)parse_atof(text, read);
  return read != 0 && read == text.size();
}

namespace {

// A limit by the atof rules; a text that is not a plain number, or one too
// large for a double, is read all the same and the reading is told.
double read_limit(std::string_view text, Console& console) {
  const double value = parse_atof(text);
  if (!is_plain_number(text) || !std::isfinite(value)) console.note(msg::limit_read_as(text, value));
  return value;
}

}  // namespace

StartUp start_up(int argc, const char* const* argv, RunSettings& settings, Console& console) {
  if (!console.print(msg::kBanner)) return {false, kExitWriteError};
  if (argc > 1 && asks_for_usage(argv[1])) {
    return {false, console.print(msg::kUsage) ? kExitOk : kExitWriteError};
  }
  settings = RunSettings{};
  if (argc > 1) settings.spfx = argv[1];
  if (argc > 2) settings.bfile = argv[2];
  if (argc > 3) settings.fmt = argv[3];
  if (argc > 4) settings.dLow = read_limit(argv[4], console);
  if (argc > 5) settings.dHigh = read_limit(argv[5], console);
  if (!interpret_format_string(settings, console)) return {false, kExitWriteError};
  if (settings.dLow < settings.dHigh) std::swap(settings.dLow, settings.dHigh);
  return {true, kExitOk};
}

}  // namespace vestran
