/*
 * Joins the version and arithmetic lines into one string, so that a single print decides the exit
 * status.
 */
#include "run/version.h"

#include <string>

#include "base/outcome.h"
#include "rules/numeric.h"
#include "vestran_version.h"

namespace vestran {

int print_version(Console& console) {
  const std::string text =
      std::string("vestran ") + VESTRAN_VERSION + "\narithmetic: " + std::string(kArithmetic) + "\n";
  return console.print(text) ? kExitOk : kExitWriteError;
}

}  // namespace vestran
