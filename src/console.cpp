#include "console.h"

#include <cerrno>
#include <unistd.h>

namespace vestran {

namespace {

// Returned: false when the text could not be written completely.
bool write_all(int fd, std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool StdoutConsole::is_terminal() const noexcept { return isatty(fd_) == 1; }

bool StdoutConsole::identity(struct stat& st) const noexcept { return fstat(fd_, &st) == 0; }

void StdoutConsole::note(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

bool StdoutConsole::print(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vestran
