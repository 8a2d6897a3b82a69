#include "run/version.h"

#include <string>
#include <string_view>

#include "base/outcome.h"
#include "rules/numeric.h"
#include "vestran_version.h"

namespace vestran {

bool version_request(int argc, const char* const* argv, Console& console, int& status) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view first = argv[1];
  if (first != "--version" && first != "-V") return false;
  const std::string text =
      std::string("vestran ") + VESTRAN_VERSION + "\narithmetic: " + std::string(kArithmetic) + "\n";
  status = console.print(text) ? kExitOk : kExitWriteError;
  return true;
}

}  // namespace vestran
