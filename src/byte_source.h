// Where the catalogue reader's bytes come from: the catalogue file, or any
// other source (memory in tests and fuzzing, a decompressing stream).
#pragma once

#include <cstddef>

namespace vestran {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Read up to n bytes. Returned: the count read, 0 at the end, -1 on a read
  // error with errno set.
  virtual long read(char* into, std::size_t n) = 0;
  // Whether the last 0 from read() was no real end: a read interrupted to
  // stop the run (SIGINT, SIGTERM).
  [[nodiscard]] virtual bool interrupted() const noexcept { return false; }
};

}  // namespace vestran
