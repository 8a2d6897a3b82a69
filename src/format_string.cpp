/*
 * Turns the run's format string into settings in two steps: a parse that touches no run state,
 * then a copy into the run settings followed by the console messages. The copy comes before any
 * printing, so a failed print still leaves the settings complete.
 */
#include "format_string.h"

#include "console.h"
#include "messages.h"
#include "settings.h"

namespace vestran {

bool is_field_code(char c) noexcept {
  switch (c) {
    case 'n': case 'L': case 'M': case 'm': case 'R': case 'r':
    case 'D': case 'd': case 'P': case 'p': case 's':
      return true;
    default:
      return false;
  }
}

FormatSettings parse_format_string(std::string_view fmt) {
  FormatSettings f;
  for (const char c : fmt) {
    switch (c) {
      case 'b': f.iBIN = 1; break;
      case 't': f.iTEX = 1; break;
      case 'c': f.iCOM = 1; break;
      case 'a': f.iAPP = 1; break;
      case 'h': f.iHEAD = 1; break;
      // Digits add up rather than form a number: "12" adds 3 bytes, "44" adds 8.
      case '1': f.iHbytes += 1; break;
      case '2': f.iHbytes += 2; break;
      case '4': f.iHbytes += 4; break;
      case 'x': f.iRbytes += 1; break;
      case 'X': f.iRbytes += 2; break;
      case 'f':
        f.iBIN = 1;
        // Appended where the f stands, so "Lf" gives "LnmsRD" and a second f repeats all five
        // fields.
        f.fmtmp += "nmsRD";
        break;
      default:
        // A field code alone does not turn the binary file on; b or f does.
        if (is_field_code(c)) {
          f.fmtmp += c;
        } else {
          f.invalid += c;
        }
    }
  }
  return f;
}

bool interpret_format_string(RunSettings& s, Console& console) {
  FormatSettings f = parse_format_string(s.fmt);
  s.iBIN = f.iBIN;
  s.iTEX = f.iTEX;
  s.iCOM = f.iCOM;
  s.iAPP = f.iAPP;
  s.iHEAD = f.iHEAD;
  s.iHbytes = f.iHbytes;
  s.iRbytes = f.iRbytes;
  s.fmtmp = std::move(f.fmtmp);
  bool ok = true;
  for (const char c : f.invalid) {
    std::string line(msg::kFormatInvalidPre);
    line += c;
    line += msg::kFormatInvalidPost;
    // The print stands left of && so that later lines are still tried after one fails.
    ok = console.print(line) && ok;
  }
  if (s.iBIN) {
    std::string line(msg::kBinaryFormat);
    line += s.fmtmp;
    line += '\n';
    ok = console.print(line) && ok;
  }
  return ok;
}

}  // namespace vestran
