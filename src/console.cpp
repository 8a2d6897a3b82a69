/*
 * Writes messages to standard output unbuffered, and latches failed_ on an error.
 */
#include "console.h"

#include <cerrno>
#include <unistd.h>

namespace vestran {

bool StdoutConsole::print(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    // After 10 of 30 bytes, the loop resumes with 20.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vestran
