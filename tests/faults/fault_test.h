// What the end-to-end fault tests start from: the harness (case rows,
// catalogues made on the spot, children on FIFOs) and the program under
// test. A file with TEST_P rows also says `using e2e::PrintTo;` in its own
// namespace, so that the rows print as their names.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace fault_test {

namespace fs = std::filesystem;
using namespace e2e;

inline const fs::path kVestran = vestran_binary();

}  // namespace fault_test
