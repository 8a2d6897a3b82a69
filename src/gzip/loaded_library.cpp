#include "gzip/loaded_library.h"

#include <dlfcn.h>

namespace vestran {

bool load_library(const char* soname, const char* const* names, std::size_t count,
                  void** found) noexcept {
  // RTLD_LOCAL: its names serve only the pointers taken here.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    found[i] = dlsym(handle, names[i]);
    if (found[i] == nullptr) {
      dlclose(handle);
      return false;
    }
  }
  return true;
}

}  // namespace vestran
