#include "reading/catalogue_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vestran {
namespace {

class FdSource final : public ByteSource {
 public:
  FdSource(int fd, bool regular_file, Stop* stop) : fd_(fd), regular_file_(regular_file), stop_(stop) {}
  ~FdSource() override { ::close(fd_); }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  long read(char* into, std::size_t n) override {
    // Input that does not come must not hold a stop (or a key) back. A read
    // on the gzip worker's thread has asked ready() first, so it never
    // waits here.
    if (!regular_file_ && stop_ != nullptr && !ready(0) && !stop_->wait_for_input(fd_)) {
      interrupted_ = true;
      return 0;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, into, n);
      if (got >= 0) return got;
      // An interrupted read (a FIFO catalogue) ends the input when the run is
      // being stopped, and is simply retried otherwise.
      if (errno == EINTR) {
        if (stop_ != nullptr && stop_->signalled()) {
          interrupted_ = true;
          return 0;
        }
        continue;
      }
      return -1;
    }
  }
  [[nodiscard]] bool interrupted() const noexcept override { return interrupted_; }
  [[nodiscard]] bool ready(int timeout_ms) override {
    if (regular_file_) return true;
    pollfd p{fd_, POLLIN, 0};
    const int got = ::poll(&p, 1, timeout_ms);
    // An error of poll itself is left for the read to meet; EINTR is no news.
    return got > 0 || (got < 0 && errno != EINTR);
  }

 private:
  int fd_;
  bool regular_file_;  // its reads never wait for a writer
  Stop* stop_;
  bool interrupted_ = false;
};

}  // namespace

class CatalogueReader::CheckedSource final : public ByteSource {
 public:
  CheckedSource(std::unique_ptr<ByteSource> inner, Stop* stop)
      : inner_(std::move(inner)), stop_(stop) {}
  long read(char* into, std::size_t n) override {
    if (stop_ != nullptr && stop_->end_input(bytes_read_)) {
      stopped_ = true;
      return 0;
    }
    const long got = inner_->read(into, n);
    if (got > 0) bytes_read_ += static_cast<std::uint64_t>(got);
    return got;
  }
  [[nodiscard]] bool interrupted() const noexcept override {
    return stopped_ || inner_->interrupted();
  }
  [[nodiscard]] std::string note() const override { return inner_->note(); }
  // The source without the check (to be attached again behind another).
  std::unique_ptr<ByteSource> release() noexcept { return std::move(inner_); }

 private:
  std::unique_ptr<ByteSource> inner_;
  Stop* stop_;
  std::uint64_t bytes_read_ = 0;  // by the source so far, given to the stop
  bool stopped_ = false;
};

bool CatalogueReader::open(const std::string& path, Stop* stop) {
  stop_ = stop;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A directory opens on this system but is no catalogue: refuse it now
  // rather than meet EISDIR as a read error on the first line.
  if (fstat(fd, &status_) != 0 || S_ISDIR(status_.st_mode)) {
    const int e = S_ISDIR(status_.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = e;
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  attach(std::make_unique<FdSource>(fd, S_ISREG(status_.st_mode), stop));
  return true;
}

void CatalogueReader::attach(std::unique_ptr<ByteSource> source) {
  source_ = source ? std::make_unique<CheckedSource>(std::move(source), stop_) : nullptr;
  lines_.attach(source_.get());
}

std::unique_ptr<ByteSource> CatalogueReader::detach() noexcept {
  lines_.detach();
  if (!source_) return nullptr;
  std::unique_ptr<ByteSource> inner = static_cast<CheckedSource&>(*source_).release();
  source_.reset();
  return inner;
}

void CatalogueReader::close() noexcept {
  lines_.detach();
  source_.reset();
}

}  // namespace vestran
