// The version request: "vestran --version" or "vestran -V".
#pragma once

#include "console/console.h"

namespace vestran {

// Given:    argc, argv  the command line.
// Returned: true when the first argument is "--version" or "-V"; the
//   version and the arithmetic of this build have then been printed
//   ("vestran 1.0.0\narithmetic: x87 extended\n") and `status` holds the
//   exit status: 0, or kExitWriteError when standard output failed.
// Notes: nothing else is printed, not even the banner; the other arguments
//   are ignored.
[[nodiscard]] bool version_request(int argc, const char* const* argv, Console& console, int& status);

}  // namespace vestran
