// The output format string: which files are written, how, and which fields
// make up a binary record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestran {

struct RunSettings;
class Console;

// What a format string says, before anything is printed.
struct FormatSettings {
  int iBIN = 0, iTEX = 0, iCOM = 0, iAPP = 0, iHEAD = 0;
  std::int64_t iHbytes = 0;  // header pad: "1" +1, "2" +2, "4" +4
  std::int64_t iRbytes = 0;  // record pad: "x" +1, "X" +2
  std::string fmtmp;         // field codes in order; "f" adds "nmsRD" (and sets iBIN)
  std::string invalid;       // characters outside the table, in order, repeats kept
};

// Whether c is a field code of a binary record ("nLMmRrDdPps").
[[nodiscard]] bool is_field_code(char c) noexcept;

// Read a format string. Every character takes effect each time it occurs;
// there is no limit on the length of the string or of fmtmp.
[[nodiscard]] FormatSettings parse_format_string(std::string_view fmt);

// Interpret settings.fmt into the switches, pads and fmtmp of the settings,
// printing "Format character %c invalid" for each character outside the
// table (in order) and then, when the binary file is on, the binary format.
// Returned: false when standard output failed.
[[nodiscard]] bool interpret_format_string(RunSettings& settings, Console& console);

}  // namespace vestran
