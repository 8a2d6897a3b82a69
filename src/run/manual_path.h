// Where the manual VESTRAN.TXT is, for the help text.
#pragma once

#include <string>

namespace vestran {

// The manual beside this program: where the install put it relative to the
// program's own folder (whatever prefix it was installed under), else the
// source tree's copy for a program run from its build folder, else the
// place the configured prefix names.
[[nodiscard]] std::string manual_path();

}  // namespace vestran
