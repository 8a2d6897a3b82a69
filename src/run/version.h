// The version request: "vestran --version" or "vestran -V" (start_up.h
// finds it among the arguments).
#pragma once

#include "console/console.h"

namespace vestran {

// Prints the version and the arithmetic of this build
// ("vestran 1.0.0\narithmetic: x87 extended\n"), nothing else, not even
// the banner.
// Returned: the exit status: 0, or kExitWriteError when standard output failed.
[[nodiscard]] int print_version(Console& console);

}  // namespace vestran
