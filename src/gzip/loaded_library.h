// A shared library opened when it is first needed rather than at start-up.
// The gzip decoders' libraries are: mapping and binding them cost every run
// about 0.25 ms (3 % of a run that selects the bright stars of the whole
// catalogue), which a run over an uncompressed catalogue need not pay.
#pragma once

#include <bit>
#include <cstddef>

namespace vestran {

// Open the library `soname` (searched as the dynamic loader searches for the
// libraries a program is linked with) and find each of `names`, in order,
// into `found`. The library stays loaded to the end of the process.
// Returned: false when the library cannot be opened or lacks a name
// (`found` then means nothing).
// Throws: where the loader found no memory to map the library, as a failed
// allocation does (base/no_memory.h): that is no missing library.
[[nodiscard]] bool load_library(const char* soname, const char* const* names, std::size_t count,
                                void** found);

// A symbol found by load_library as the function pointer it is.
template <class F>
[[nodiscard]] F as_function(void* symbol) noexcept {
  static_assert(sizeof(F) == sizeof(void*));
  return std::bit_cast<F>(symbol);
}

}  // namespace vestran
