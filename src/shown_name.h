// File names as messages show them.
#pragma once

#include <string>
#include <string_view>

namespace vestran {

// `name` with every byte that could steer a terminal written as an escape,
// as `ls -b` writes it: \a \b \t \n \v \f \r, \\ for a backslash, \ooo
// (three octal digits) for the other control bytes (0x00-0x1F, 0x7F), for
// the C1 controls (U+0080-U+009F) and for every byte that is not part of a
// valid UTF-8 sequence. Printable ASCII and valid UTF-8 stay as they are.
[[nodiscard]] std::string escaped_name(std::string_view name);

// The name as a message to `terminal` shows it: escaped on a terminal, the
// bytes as they are anywhere else (a file or a pipe gets exactly the name).
[[nodiscard]] inline std::string shown_name(std::string_view name, bool terminal) {
  return terminal ? escaped_name(name) : std::string(name);
}

}  // namespace vestran
