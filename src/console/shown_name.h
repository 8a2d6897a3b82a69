// File names as messages show them: the one rule for escaping a name.
#pragma once

#include <string>
#include <string_view>

namespace vestran {

// `name` with every byte that could steer a terminal, or pass for the end of
// a line, written as \xHH (two upper-case hex digits): the control bytes
// (0x00-0x1F, 0x7F), the backslash itself, the C1 controls (U+0080-U+009F,
// each of their two bytes) and every byte that is not part of a valid UTF-8
// sequence. Printable ASCII and valid UTF-8 stay as they are.
[[nodiscard]] std::string escaped_name(std::string_view name);

// The name as a line on standard output shows it: escaped when that line
// reaches a terminal, the bytes as given anywhere else (a file or a pipe
// gets exactly the name).
[[nodiscard]] inline std::string shown_name(std::string_view name, bool terminal) {
  return terminal ? escaped_name(name) : std::string(name);
}

}  // namespace vestran
