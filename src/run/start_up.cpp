#include "run/start_up.h"

#include <sys/stat.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "rules/format_string.h"
#include "rules/numeric.h"
#include "run/manual_path.h"
#include "run/messages.h"

namespace vestran {

bool asks_for_usage(std::string_view first) {
  if (first.empty()) return false;
  if (first[0] == '?') return true;
  if (first[0] != '/') return false;
  // "/", "/?", "/h": the old usage request. A path with a second "/" is a
  // catalogue name, so that a mistyped "/data/ppm.dat" fails as the
  // relative one does; so is one that names a file (a FIFO, /dev/stdin).
  if (first.find('/', 1) != std::string_view::npos) return false;
  struct stat st;
  const std::string path(first);
  return stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

namespace {

// The format lines: "Format character %c invalid" for each character outside
// the table, in order (each also told on standard error), then the binary
// format when the binary file is on.
bool print_format_lines(std::string_view invalid, const RunSettings& settings, Console& console) {
  bool ok = true;
  for (const char ch : invalid) {
    ok = console.print(msg::format_invalid(ch, console.is_terminal())) && ok;
    console.note(msg::format_ignored(ch));
  }
  if (settings.iBIN) ok = console.print(msg::binary_format(settings.fmtmp)) && ok;
  return ok;
}

}  // namespace

bool interpret_format_string(RunSettings& settings, Console& console) {
  const ParsedFormat parsed = parse_format_string(settings.fmt);
  static_cast<FormatSettings&>(settings) = parsed;  // every switch, pad and fmtmp at once
  return print_format_lines(parsed.invalid, settings, console);
}

bool is_plain_number(std::string_view text) noexcept {
  std::size_t read = 0;
  (void)parse_atof(text, read);
  return read != 0 && read == text.size();
}

namespace {

// A limit by the atof rules; a text that is not a plain number, or one too
// large for a double, is read all the same and the reading is noted.
double read_limit(std::string_view text, std::vector<std::string>& notes) {
  std::size_t read = 0;
  const double value = parse_atof(text, read);
  // Not a plain number (is_plain_number), or too large for a double.
  const bool plain = read != 0 && read == text.size();
  if (!plain || !std::isfinite(value)) notes.push_back(msg::limit_read_as(text, value));
  return value;
}

// "-" names the standard streams, as for other Unix commands (a file of
// that name is "./-").
std::string catalogue_name(const char* arg) { return std::string_view(arg) == "-" ? "/dev/stdin" : arg; }
std::string output_name(const char* arg) { return std::string_view(arg) == "-" ? "/dev/stdout" : arg; }

// The one output the run names by its second argument: the binary file, or
// the text file when no binary file is written; none for a counting run.
Outcome::Kind option_like_output(const RunSettings& settings) {
  if (!settings.bfile.starts_with('-')) return Outcome::Kind::ok;
  if (settings.iBIN) return Outcome::Kind::bin_looks_like_option;
  if (settings.iTEX) return Outcome::Kind::text_looks_like_option;
  return Outcome::Kind::ok;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // The options count wherever they stand; the first one found wins.
  for (int i = 1; i < argc && line.request == CommandLine::Request::run; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") line.request = CommandLine::Request::help;
    if (arg == "--version" || arg == "-V") line.request = CommandLine::Request::version;
  }
  if (line.request != CommandLine::Request::run) return line;
  if (argc > 1 && asks_for_usage(argv[1])) {
    line.request = CommandLine::Request::usage;
    return line;
  }
  line.given = argc > 6 ? 5 : argc - 1;
  RunSettings& s = line.settings;
  if (argc > 1) s.spfx = catalogue_name(argv[1]);
  if (argc > 2) s.bfile = output_name(argv[2]);
  if (argc > 3) s.fmt = argv[3];
  if (argc > 4) s.dLow = read_limit(argv[4], line.notes);
  if (argc > 5) s.dHigh = read_limit(argv[5], line.notes);
  const ParsedFormat parsed = parse_format_string(s.fmt);
  static_cast<FormatSettings&>(s) = parsed;  // every switch, pad and fmtmp at once
  line.invalid = parsed.invalid;
  if (s.dLow < s.dHigh) std::swap(s.dLow, s.dHigh);
  return line;
}

StartUp start_up(const CommandLine& line, Console& console) {
  if (!console.print(msg::kBanner)) return {false, kExitWriteError};
  switch (line.request) {
    case CommandLine::Request::run: break;
    case CommandLine::Request::usage:
      return {false, console.print(msg::kUsage) ? kExitOk : kExitWriteError};
    case CommandLine::Request::help:
      return {false, console.print(msg::kUsage) && console.print(msg::manual_at(manual_path()))
                         ? kExitOk
                         : kExitWriteError};
    case CommandLine::Request::version: return {false, kExitOk};  // not start-up's to print
  }
  for (const std::string& note : line.notes) console.note(note);
  const RunSettings& s = line.settings;
  if (!print_format_lines(line.invalid, s, console)) return {false, kExitWriteError};
  // A format given on purpose that writes nothing is likely a mistake.
  if (line.given >= 3 && !s.iBIN && !s.iTEX) console.note(msg::counting_only(s.fmt));
  if (const Outcome::Kind kind = option_like_output(s); kind != Outcome::Kind::ok) {
    const Rendered r = render({kind, s.bfile}, console.is_terminal());
    (void)console.print(r.text);
    console.note(r.note);
    return {false, r.status};
  }
  return {true, kExitOk};
}

StartUp start_up(int argc, const char* const* argv, RunSettings& settings, Console& console) {
  const CommandLine line = read_command_line(argc, argv);
  settings = line.settings;
  return start_up(line, console);
}

}  // namespace vestran
