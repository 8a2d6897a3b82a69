#include "catalogue_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vestran {
namespace {

class FdSource final : public ByteSource {
 public:
  FdSource(int fd, CatalogueReader::StopCheck stop_requested)
      : fd_(fd), stop_requested_(stop_requested) {}
  ~FdSource() override { ::close(fd_); }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  long read(char* into, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, into, n);
      if (got >= 0) return got;
      // An interrupted read (a FIFO catalogue) ends the input when the run is
      // being stopped, and is simply retried otherwise.
      if (errno == EINTR) {
        if (stop_requested_ != nullptr && stop_requested_()) {
          interrupted_ = true;
          return 0;
        }
        continue;
      }
      return -1;
    }
  }
  [[nodiscard]] bool interrupted() const noexcept override { return interrupted_; }

 private:
  int fd_;
  CatalogueReader::StopCheck stop_requested_;
  bool interrupted_ = false;
};

}  // namespace

class CatalogueReader::CheckedSource final : public ByteSource {
 public:
  CheckedSource(std::unique_ptr<ByteSource> inner, const BlockCheck& check)
      : inner_(std::move(inner)), check_(check) {}
  long read(char* into, std::size_t n) override {
    if (check_ && check_()) {
      stopped_ = true;
      return 0;
    }
    return inner_->read(into, n);
  }
  [[nodiscard]] bool interrupted() const noexcept override {
    return stopped_ || inner_->interrupted();
  }

 private:
  std::unique_ptr<ByteSource> inner_;
  const BlockCheck& check_;
  bool stopped_ = false;
};

bool CatalogueReader::open(const std::string& path, StopCheck stop_requested) {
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
  attach(std::make_unique<FdSource>(fd, stop_requested));
  return true;
}

void CatalogueReader::attach(std::unique_ptr<ByteSource> source) {
  source_ = source ? std::make_unique<CheckedSource>(std::move(source), block_check_) : nullptr;
  lines_.attach(source_.get());
}

void CatalogueReader::close() noexcept {
  lines_.detach();
  source_.reset();
}

}  // namespace vestran
