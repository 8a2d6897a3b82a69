#include "gzip/loaded_library.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "base/no_memory.h"

namespace vestran {
namespace {

// Room that a library's segments need at the most (the decoders' take well
// under 1 MiB).
constexpr std::size_t kMappingRoom = std::size_t{4} << 20;

// Whether the loader failed for want of memory: it says so when an
// allocation of its own failed ("out of memory"), but a segment that could
// not be mapped it reports without the reason, which a mapping of the same
// room tells.
bool for_want_of_memory(const char* error) noexcept {
  if (error != nullptr &&
      (std::strstr(error, "out of memory") != nullptr || std::strstr(error, std::strerror(ENOMEM)) != nullptr)) {
    return true;
  }
  void* room = mmap(nullptr, kMappingRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return errno == ENOMEM;
  munmap(room, kMappingRoom);
  return false;
}

}  // namespace

bool load_library(const char* soname, const char* const* names, std::size_t count, void** found) {
  // RTLD_LOCAL: its names serve only the pointers taken here.
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (for_want_of_memory(dlerror())) no_memory();
    return false;
  }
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
