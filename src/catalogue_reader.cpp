#include "catalogue_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console.h"
#include "numeric.h"
#include "settings.h"

namespace vestran {
namespace {

// The fixed columns of a star line: zero-based offset and width.
struct Column {
  std::size_t offset;
  std::size_t width;
};
constexpr Column kNumber{0, 7};
constexpr Column kMagnitude{19, 4};
constexpr std::size_t kSpectralType = 24;  // two characters
constexpr Column kRaHours{27, 2};
constexpr Column kRaMinutes{30, 2};
constexpr Column kRaSeconds{33, 6};
constexpr std::size_t kDecSign = 41;
constexpr Column kDecDegrees{42, 2};
constexpr Column kDecMinutes{45, 2};
constexpr Column kDecSeconds{48, 5};
constexpr Column kPmRa{55, 7};
constexpr Column kPmDec{63, 6};
constexpr std::size_t kShortestStarLine = 33;

// The bytes of a column; what lies past the end of the line is missing,
// which converts exactly as blanks would.
std::string_view field(std::string_view line, Column c) noexcept {
  if (c.offset >= line.size()) return {};
  return line.substr(c.offset, c.width);
}

// Sexagesimal value in the extended format.
//   decimal = (m/60 + h) + s/3600
//   whole   = trunc((s*1000 + m*60000) + h*3600000), in milli-units
struct Sexagesimal {
  double decimal;
  std::int32_t whole;
};
Sexagesimal sexagesimal(double h, double m, double s) noexcept {
  const ext eh = h, em = m, es = s;
  const ext decimal = (em / 60 + eh) + es / 3600;
  const ext whole = (es * 1000 + em * 60000) + eh * 3600000;
  return {to_double(decimal), low32(trunc_to_int64(whole))};
}

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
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
        if (stop_signal() != 0) return 0;
        continue;
      }
      return -1;
    }
  }

 private:
  int fd_;
};

}  // namespace

void decode_star(std::string_view line, StarRecord& star) noexcept {
  star.br = parse_atof(field(line, kMagnitude));
  star.Lppm = low32(parse_atol(field(line, kNumber)));
  star.chname[0] = line.size() > kSpectralType ? line[kSpectralType] : ' ';
  star.chname[1] = line.size() > kSpectralType + 1 ? line[kSpectralType + 1] : ' ';
  star.chname[2] = '\0';

  const Sexagesimal ra = sexagesimal(parse_atof(field(line, kRaHours)),
                                     parse_atof(field(line, kRaMinutes)),
                                     parse_atof(field(line, kRaSeconds)));
  star.dra = ra.decimal;
  star.Lra = ra.whole;

  // The sign stands in its own column and the degrees are unsigned, so that
  // "-00 30 00.00" comes out negative.
  const bool south = line.size() > kDecSign && line[kDecSign] == '-';
  const Sexagesimal de = sexagesimal(parse_atof(field(line, kDecDegrees)),
                                     parse_atof(field(line, kDecMinutes)),
                                     parse_atof(field(line, kDecSeconds)));
  star.dec = south ? -de.decimal : de.decimal;
  // Negated as 32-bit two's complement (the low bits of the negation).
  star.Ldec = south ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(de.whole)) : de.whole;

  star.rpm = to_float(parse_atof(field(line, kPmRa)));
  star.dpm = to_float(parse_atof(field(line, kPmDec)));
}

LineClass classify_line(std::string_view line, const RunSettings& settings,
                        StarRecord& star) noexcept {
  if (line.size() < kShortestStarLine || line[0] == 'N') return LineClass::skipped;
  star.br = parse_atof(field(line, kMagnitude));
  if (!settings.in_window(star.br)) return LineClass::outside;
  decode_star(line, star);
  return LineClass::selected;
}

CatalogueReader::CatalogueReader(std::size_t block_size)
    : block_(new char[std::max<std::size_t>(block_size, 1)]),
      capacity_(std::max<std::size_t>(block_size, 1)) {}

CatalogueReader::~CatalogueReader() = default;

bool CatalogueReader::open(const std::string& path) {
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
  attach(std::make_unique<FdSource>(fd));
  return true;
}

void CatalogueReader::attach(std::unique_ptr<ByteSource> source) {
  source_ = std::move(source);
  pos_ = end_ = 0;
  at_end_ = error_ = false;
  errno_ = 0;
  ff_valid_ = false;
  line_ = {};
}

void CatalogueReader::close() noexcept { source_.reset(); }

void CatalogueReader::fill() {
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
    pos_ = end_ = 0;
    ff_valid_ = false;
    fill();
    if (pos_ == end_) return -1;
  }
  return static_cast<unsigned char>(block_[pos_++]);
}

std::size_t CatalogueReader::next_form_feed(std::size_t from) {
  if (!(ff_valid_ && from >= ff_from_ && from <= ff_at_)) {
    const void* hit = std::memchr(block_.get() + from, '\f', end_ - from);
    ff_from_ = from;
    ff_at_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - block_.get()) : end_;
    ff_valid_ = true;
  }
  return ff_at_;
}

int CatalogueReader::finish_line(const char* text, std::size_t length) {
  length = std::min(length, kLineCapacity - 1);
  if (const void* zero = std::memchr(text, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
  }
  line_ = std::string_view(text, length);
  return length == 0 ? 1 : static_cast<signed char>(text[0]);
}

// One line byte by byte: lines holding a form feed, lines longer than the
// block, and a last line cut by the end of the input or a read error.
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

int CatalogueReader::getaline() {
  line_ = {};
  for (;;) {
    const std::size_t avail = end_ - pos_;
    const char* p = block_.get() + pos_;
    if (const void* lf = avail ? std::memchr(p, '\n', avail) : nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
      if (next_form_feed(pos_) < pos_ + length) return slow_line();
      pos_ += length + 1;
      return finish_line(p, length);
    }
    if (at_end_ || error_) {
      // The rest of the input is a last line without a line feed.
      if (avail == 0) return 0;
      if (next_form_feed(pos_) < end_) return slow_line();
      pos_ = end_;
      finish_line(p, avail);
      return 0;
    }
    if (avail == capacity_) return slow_line();  // a line longer than the block
    // Move the start of the line to the front and read on behind it, so that
    // the line stays one piece of the block.
    std::memmove(block_.get(), p, avail);
    pos_ = 0;
    end_ = avail;
    ff_valid_ = false;
    fill();
  }
}

}  // namespace vestran
