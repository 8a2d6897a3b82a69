#include "catalogue_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "fast/line_scan.h"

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

CatalogueReader::CatalogueReader(std::size_t block_size)
    : block_(new char[std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)]),
      capacity_(std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)),
      lf_(new std::uint32_t[kIndexChunk]),
      special_(new std::uint32_t[kIndexChunk]) {}

CatalogueReader::~CatalogueReader() = default;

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
  source_ = std::move(source);
  pos_ = end_ = 0;
  at_end_ = error_ = false;
  errno_ = 0;
  indexed_ = 0;
  fill_reset();
  line_ = {};
}

void CatalogueReader::close() noexcept { source_.reset(); }

void CatalogueReader::fill_reset() noexcept {
  clean_until_ = 0;
  lf_next_ = lf_count_ = special_next_ = special_count_ = 0;
  index_base_ = indexed_;
}

// The block changes: what was known of its bytes is forgotten; the caller has
// set indexed_ to where the index goes on (what lies before it holds no line
// feed).
void CatalogueReader::fill() {
  fill_reset();
  if (at_end_ || error_ || !source_) {
    at_end_ = at_end_ || !source_;
    return;
  }
  const long got = source_->read(block_.get() + end_, capacity_ - end_);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
  } else if (got == 0) {
    at_end_ = true;
  } else {
    error_ = true;
    errno_ = errno;
  }
}

int CatalogueReader::next_char() {
  if (pos_ == end_) {
    pos_ = end_ = indexed_ = 0;
    fill();
    if (pos_ == end_) return -1;
  }
  return static_cast<unsigned char>(block_[pos_++]);
}

int CatalogueReader::finish_line(const char* text, std::size_t length) {
  length = std::min(length, kLineCapacity - 1);
  if (const void* zero = std::memchr(text, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
  }
  line_ = std::string_view(text, length);
  return length == 0 ? 1 : static_cast<signed char>(text[0]);
}

// A line that holds a form feed, in pieces within the block: each form feed is
// dropped and the byte after it taken whatever it is (a line feed too, which
// then joins the next line to this one). `lf` is the first line feed after
// pos_. A line that runs past the bytes in the block goes byte by byte.
int CatalogueReader::form_feed_line(std::size_t lf) {
  const char* const b = block_.get();
  std::size_t n = 0;
  const auto append = [&](const char* from, std::size_t k) {
    k = std::min(k, kLineCapacity - 1 - n);
    std::memcpy(line_buf_ + n, from, k);
    n += k;
  };
  std::size_t q = pos_;
  for (;;) {
    if (lf < q) {  // the line feed was taken after a form feed: find the next
      const void* hit = std::memchr(b + q, '\n', end_ - q);
      if (hit == nullptr) return slow_line();
      lf = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    }
    const void* hit = std::memchr(b + q, '\f', lf - q);
    if (hit == nullptr) {
      append(b + q, lf - q);
      pos_ = lf + 1;
      return finish_line(line_buf_, n);
    }
    const auto ff = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    append(b + q, ff - q);
    if (ff + 1 >= end_) return slow_line();  // the byte after it is not read yet
    append(b + ff + 1, 1);
    q = ff + 2;
  }
}

// One line byte by byte: lines longer than the block, and lines with a form
// feed that run past the bytes in the block (a last line cut by the end of
// the input or a read error among them).
int CatalogueReader::slow_line() {
  std::size_t n = 0;
  for (;;) {
    int c = next_char();
    if (c == '\n') return finish_line(line_buf_, n);
    if (c < 0) break;
    if (c == '\f') {
      c = next_char();  // taken whatever it is, even a line feed
      if (c < 0) break;
    }
    if (n < kLineCapacity - 1) line_buf_[n++] = static_cast<char>(c);
  }
  finish_line(line_buf_, n);
  return 0;
}

// Index the next piece of the block.
// Returned: false when the whole block is indexed.
bool CatalogueReader::index_more() noexcept {
  if (indexed_ >= end_) return false;
  const std::size_t to = std::min(end_, indexed_ + kIndexChunk);
  detail::ChunkIndex index{lf_.get(), special_.get()};
  index_chunk(block_.get(), indexed_, to, index);
  index_base_ = indexed_;
  lf_count_ = index.lf_count;
  special_count_ = index.special_count;
  lf_next_ = special_next_ = 0;
  indexed_ = to;
  clean_until_ = 0;
  return true;
}

// getaline past its inline case: the index runs out, the line holds a form
// feed or a zero byte or is too long, or the block has to be read on.
int CatalogueReader::next_line() {
  line_ = {};
  for (;;) {
    while (lf_next_ != lf_count_ && index_base_ + lf_[lf_next_] < pos_) ++lf_next_;
    if (lf_next_ == lf_count_ && index_more()) continue;
    const std::size_t avail = end_ - pos_;
    const char* p = block_.get() + pos_;
    if (lf_next_ != lf_count_) {
      const std::size_t line_end = index_base_ + lf_[lf_next_];
      const std::size_t length = line_end - pos_;
      // The first form feed or zero byte from pos_ on in this piece.
      while (special_next_ != special_count_ && index_base_ + special_[special_next_] < pos_) {
        ++special_next_;
      }
      const std::size_t special =
          special_next_ != special_count_ ? index_base_ + special_[special_next_] : indexed_;
      bool clean = special >= line_end;
      if (pos_ < index_base_) {
        // The line began before this piece: look at that part on its own.
        const std::size_t before = index_base_ - pos_;
        clean = clean && std::memchr(p, '\f', before) == nullptr &&
                std::memchr(p, '\0', before) == nullptr;
      } else {
        clean_until_ = special;
      }
      if (!clean && std::memchr(p, '\f', length) != nullptr) return form_feed_line(line_end);
      ++lf_next_;
      pos_ = line_end + 1;
      if (!clean || length >= kLineCapacity) return finish_line(p, length);
      // A view of the line in the block, nothing copied.
      line_ = std::string_view(p, length);
      return length == 0 ? 1 : static_cast<signed char>(p[0]);
    }
    if (at_end_ || error_) {
      // The rest of the input is a last line without a line feed.
      if (avail == 0) return 0;
      if (std::memchr(p, '\f', avail) != nullptr) return slow_line();
      pos_ = end_;
      finish_line(p, avail);
      return 0;
    }
    if (avail == capacity_) return slow_line();  // a line longer than the block
    // Move the start of the line to the front and read on behind it, so that
    // the line stays one piece of the block.
    std::memmove(block_.get(), p, avail);
    pos_ = 0;
    end_ = indexed_ = avail;  // no line feed in what was moved
    fill();
  }
}

}  // namespace vestran
