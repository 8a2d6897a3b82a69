/*
 * Puts messages and diagnostics out through one loop, write_all; print records its failure in
 * failed_, while note drops it.
 */
#include "console/console.h"

#include <cerrno>
#include <unistd.h>

namespace vestran {
namespace {

// Write all of `text` to `fd`, allocating nothing. Returned: false on a
// failure.
bool write_all(int fd, std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // A signal came before any byte was written, so nothing is sent twice by trying again.
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void Console::note(std::string_view line) { (void)write_all(STDERR_FILENO, line); }

bool StdoutConsole::is_terminal() const noexcept { return isatty(fd_) == 1; }

bool StdoutConsole::identity(struct stat& st) const noexcept { return fstat(fd_, &st) == 0; }

bool StdoutConsole::print(std::string_view text) {
  // fd_ is 1, or 2 after divert_to_stderr, where messages then join the notes.
  if (write_all(fd_, text)) return true;
  failed_ = true;
  return false;
}

}  // namespace vestran
