#include "writing/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <fcntl.h>

namespace vestran {

OutputFile::Opened OutputFile::open(const std::string& path, Mode mode, bool readable,
                                    const OutputTarget::Guard& guard,
                                    const OutputTarget::Notify* notify, Stop* stop) {
  const Opened o = notify != nullptr ? target_.open_locked(path, mode, readable, guard, *notify, stop)
                                     : target_.open(path, mode, readable, guard, stop);
  if (o == Opened::ok) buffer_.reset(new char[kBufferSize + kMaxReserve]);
  return o;
}

OutputFile::StartFailure OutputFile::start_failure(int error) const {
  if (!target_.temp_failed()) return {error, {}};
  if (error == ENOENT) return {0, "its folder takes no new files, so no temporary file can be made beside it"};
  return {error, "cannot create a temporary file beside it"};
}

bool OutputFile::start(const OutputTarget::Notify& notify) {
  if (!target_.start(notify)) return false;
  // An output that can block is written without blocking, so that its waits
  // go through the stop (a write blocked in the kernel would outlast it).
  // The descriptor is this run's own opening of the file.
  if (target_.stop() != nullptr && !target_.is_regular()) {
    const int flags = fcntl(target_.fd(), F_GETFL);
    if (flags >= 0) (void)fcntl(target_.fd(), F_SETFL, flags | O_NONBLOCK);
  }
  aim();
  return true;
}

bool OutputFile::write_all(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(target_.fd(), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // An output nobody reads gives up once the run is stopping.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (target_.stop() == nullptr || target_.stop()->wait_for_room(target_.fd())) continue;
        errno = EINTR;
      }
      errno_ = errno;
      return false;
    }
    if (w == 0) {  // cannot happen for a regular file; never spin on it
      errno_ = EIO;
      return false;
    }
    if (count_lines_) lines_ += std::count(p, p + w, '\n');
    delivered_ += w;
    target_.wrote(delivered_);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void OutputFile::flush_buffer() {
  // After a failure nothing more is written: the file is put back as it was
  // by rollback(), and a full disk need not be asked again for every block.
  if (used_ > 0 && errno_ == 0 && target_.fd() >= 0) write_all(buffer_.get(), used_);
  used_ = 0;
  aim();
}

void OutputFile::write_blocks() {
  std::size_t done = 0;
  while (used_ - done >= block_end_) {
    if (errno_ == 0 && target_.fd() >= 0) write_all(buffer_.get() + done, block_end_);
    done += block_end_;
    block_end_ = kBufferSize;
  }
  used_ -= done;
  std::memmove(buffer_.get(), buffer_.get() + done, used_);
}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(block_end_ - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    bytes.remove_prefix(n);
    commit(n);
  }
}

void OutputFile::write_zeros(std::int64_t count) {
  while (count > 0) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_end_ - used_), count));
    std::memset(buffer_.get() + used_, 0, n);
    count -= static_cast<std::int64_t>(n);
    commit(n);
  }
}

void OutputFile::write_at(std::int64_t offset, std::string_view bytes) {
  flush_buffer();
  if (errno_ != 0 || target_.fd() < 0) return;
  // With O_APPEND the system would put the bytes at the end, whatever the
  // offset.
  if (!target_.clear_append()) {
    errno_ = errno;
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(target_.fd(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w > 0) target_.head_rewritten();
    if (w <= 0) {
      errno_ = w < 0 ? errno : EIO;
      return;
    }
    done += static_cast<std::size_t>(w);
  }
}

OutputFile::Closed OutputFile::close(Left& left) {
  left = Left::as_it_was;
  if (!target_.is_open()) return errno_ == 0 ? Closed::ok : Closed::write_failed;
  flush_buffer();
  if (errno_ != 0) {
    left = rollback();
    return Closed::write_failed;
  }
  int e = 0;
  switch (target_.commit(e)) {
    case OutputTarget::Committed::ok: return Closed::ok;
    case OutputTarget::Committed::put_back: errno_ = e; return Closed::write_failed;
    case OutputTarget::Committed::closed_late: errno_ = e; return Closed::close_failed;
  }
  return Closed::ok;
}

OutputFile::Left OutputFile::rollback() noexcept {
  used_ = 0;
  return target_.abandon();
}

}  // namespace vestran
