// Where the catalogue reader's bytes come from: the catalogue file, or any
// other source (memory in tests and fuzzing, a decompressing stream).
#pragma once

#include <cstddef>
#include <string>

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
  // What the source found wrong (or passed over) in its input beyond errno,
  // for one line on standard error; empty when there is nothing to say.
  [[nodiscard]] virtual std::string note() const { return {}; }
  // Waits at most timeout_ms (0: not at all) for read() to have something
  // to give without waiting for input: bytes, the end or an error. Only a
  // source whose reads can wait for long (a pipe, a FIFO, a terminal)
  // returns false, when nothing has come meanwhile; files and memory are
  // always ready. A read on another thread polls this to stay stoppable.
  [[nodiscard]] virtual bool ready(int /*timeout_ms*/) { return true; }
};

}  // namespace vestran
