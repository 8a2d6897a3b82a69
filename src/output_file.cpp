#include "output_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vestran {

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  if (fstat(fd_, &status_) != 0) {
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    errno = e;
    return false;
  }
  buffer_.reset(new char[kBufferSize]);
  return true;
}

bool OutputFile::start(Mode mode) {
  if (is_regular()) {
    if (mode == Mode::replace) {
      // An empty file (a new one) needs no truncation, which on some file
      // systems waits for the file's earlier writes to reach the disk.
      struct stat now;
      const bool empty = fstat(fd_, &now) == 0 && now.st_size == 0;
      if (!empty && ftruncate(fd_, 0) != 0) return false;
      start_length_ = 0;
    } else {
      const off_t end = lseek(fd_, 0, SEEK_END);
      if (end < 0) return false;
      start_length_ = end;
    }
  }
  return true;
}

bool OutputFile::write_all(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      return false;
    }
    if (w == 0) {  // cannot happen for a regular file; never spin on it
      errno_ = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void OutputFile::flush_buffer() {
  // After a failure nothing more is written: the file is put back as it was
  // by rollback(), and a full disk need not be asked again for every block.
  if (used_ > 0 && errno_ == 0 && fd_ >= 0) write_all(buffer_.get(), used_);
  used_ = 0;
}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kBufferSize - used_;
    if (room == 0) {
      flush_buffer();
      continue;
    }
    const std::size_t n = std::min(room, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void OutputFile::write_zeros(std::int64_t count) {
  while (count > 0) {
    const std::size_t room = kBufferSize - used_;
    if (room == 0) {
      flush_buffer();
      continue;
    }
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(room), count));
    std::memset(buffer_.get() + used_, 0, n);
    used_ += n;
    count -= static_cast<std::int64_t>(n);
  }
}

void OutputFile::write_at(std::int64_t offset, std::string_view bytes) {
  flush_buffer();
  if (errno_ != 0 || fd_ < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      errno_ = w < 0 ? errno : EIO;
      return;
    }
    done += static_cast<std::size_t>(w);
  }
}

bool OutputFile::close() {
  if (fd_ < 0) return errno_ == 0;
  flush_buffer();
  // Some file systems (NFS) report a failed write only when it is closed.
  if (::close(fd_) != 0 && errno_ == 0 && errno != EINTR) errno_ = errno;
  fd_ = -1;
  return errno_ == 0;
}

void OutputFile::rollback() noexcept {
  used_ = 0;
  if (fd_ < 0) return;
  if (is_regular()) (void)!ftruncate(fd_, static_cast<off_t>(start_length_));
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vestran
