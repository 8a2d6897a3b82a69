// Running out of memory where no allocation of the program's own failed (a
// library that could not map itself, a decoder that could not get its
// state): ended as a failed allocation would be.
#pragma once

#include <new>

namespace vestran {

// The process's new handler first (it may end the run without an
// exception, which itself needs memory), then std::bad_alloc.
[[noreturn]] inline void no_memory() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

}  // namespace vestran
