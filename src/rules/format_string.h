// The output format string: which files are written, how, and which fields
// make up a binary record.
#pragma once

#include <string>
#include <string_view>

#include "base/settings.h"

namespace vestran {

// What a format string says, before anything is printed.
struct ParsedFormat : FormatSettings {
  std::string invalid;  // characters outside the table, in order, repeats kept
};

// Whether c is a field code of a binary record ("nLMmRrDdPps").
[[nodiscard]] bool is_field_code(char c) noexcept;

// Read a format string. Every character takes effect each time it occurs;
// there is no limit on the length of the string or of fmtmp.
[[nodiscard]] ParsedFormat parse_format_string(std::string_view fmt);

}  // namespace vestran
