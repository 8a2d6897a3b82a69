/*
 * Reads the format string in one pass into flags, byte counts, the field codes in order of
 * appearance and the characters it does not know.
 */
#include "rules/format_string.h"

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

ParsedFormat parse_format_string(std::string_view fmt) {
  ParsedFormat parsed;
  for (const char ch : fmt) {
    switch (ch) {
      case 'b': parsed.iBIN = 1; break;
      case 't': parsed.iTEX = 1; break;
      case 'c': parsed.iCOM = 1; break;
      case 'a': parsed.iAPP = 1; break;
      case 'h': parsed.iHEAD = 1; break;
      case '1': parsed.iHbytes += 1; break;
      case '2': parsed.iHbytes += 2; break;
      case '4': parsed.iHbytes += 4; break;
      case 'x': parsed.iRbytes += 1; break;
      case 'X': parsed.iRbytes += 2; break;
      case 'f':
        // Appended to what is already there: "Lf" gives "LnmsRD".
        parsed.iBIN = 1;
        parsed.fmtmp += "nmsRD";
        break;
      default:
        if (is_field_code(ch)) {
          // A field code alone leaves iBIN as it is; only 'b' and 'f' set it.
          parsed.fmtmp += ch;
        } else {
          parsed.invalid += ch;
        }
    }
  }
  return parsed;
}

}  // namespace vestran
