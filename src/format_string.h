// The output format string: which files are written, how, and which fields
// make up a binary record.
#pragma once

#include <string>
#include <string_view>

#include "settings.h"

namespace vestran {

class Console;

// What a format string says, before anything is printed.
struct ParsedFormat : FormatSettings {
  std::string invalid;  // characters outside the table, in order, repeats kept
};

// Whether c is a field code of a binary record ("nLMmRrDdPps").
[[nodiscard]] bool is_field_code(char c) noexcept;

// Read a format string. Every character takes effect each time it occurs;
// there is no limit on the length of the string or of fmtmp.
[[nodiscard]] ParsedFormat parse_format_string(std::string_view fmt);

// Interpret settings.fmt into the format settings of the run, printing
// "Format character %c invalid" for each character outside the table (in
// order) and then, when the binary file is on, the binary format.
// Returned: false when standard output failed.
[[nodiscard]] bool interpret_format_string(RunSettings& settings, Console& console);

}  // namespace vestran
