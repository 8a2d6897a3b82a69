#include "catalogue_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "process.h"
#include "line_scan.h"
#include "numeric.h"
#include "soft_fast_paths.h"
#include "settings.h"

namespace vestran {
namespace {

// The fixed columns of a star line: zero-based offset and width.
struct Column {
  std::size_t offset;
  std::size_t width;
};
constexpr Column kNumber{0, 7};
constexpr Column kMagnitude{kMagnitudeColumn, 4};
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

// The bytes of a column; what lies past the end of the line is missing,
// which converts exactly as blanks would.
std::string_view field(std::string_view line, Column c) noexcept {
  if (c.offset >= line.size()) return {};
  return line.substr(c.offset, c.width);
}

// The fields of a star line. The catalogue writes each in one fixed shape
// ("05", "56.215", "-0.0037", "   1234"); such a field is read at once,
// without a branch on its digits, into the same value as the general
// conversion gives it: an integer significand below 2^53 over an exact power
// of ten, one correctly rounded division. Any other content (blanks, other
// signs, a short line) takes the general atof/atol conversion of the field.
inline unsigned digit_at(const char* p) noexcept {
  return static_cast<unsigned>(static_cast<unsigned char>(*p)) - 48u;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4};

// [sign] Int digits [. Frac digits], the sign "+", "-" or a blank.
template <std::size_t Int, std::size_t Frac, bool Signed>
double fixed_field(std::string_view line, Column c) noexcept {
  static_assert(Int + Frac <= 15 && Frac < std::size(kPow10));
  constexpr std::size_t width = (Signed ? 1 : 0) + Int + (Frac > 0 ? 1 + Frac : 0);
  if (c.width == width && line.size() >= c.offset + width) {
    const char* p = line.data() + c.offset;
    bool negative = false;
    bool ok = true;
    if constexpr (Signed) {
      negative = p[0] == '-';
      ok = negative | (p[0] == '+') | (p[0] == ' ');
      ++p;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < Int; ++i) {
      const unsigned d = digit_at(p + i);
      ok &= d <= 9;
      v = v * 10 + d;
    }
    if constexpr (Frac > 0) {
      ok &= p[Int] == '.';
      for (std::size_t i = 0; i < Frac; ++i) {
        const unsigned d = digit_at(p + Int + 1 + i);
        ok &= d <= 9;
        v = v * 10 + d;
      }
    }
    if (ok) {
      const double x = Frac > 0 ? static_cast<double>(v) / kPow10[Frac] : static_cast<double>(v);
      return negative ? -x : x;
    }
  }
  return parse_atof(field(line, c));
}

// The catalogue number: blanks, then digits up to the end of its column.
std::int32_t number_field(std::string_view line) noexcept {
  if (line.size() >= kNumber.width) {
    const char* p = line.data();
    std::size_t i = 0;
    while (i < kNumber.width && p[i] == ' ') ++i;
    if (i < kNumber.width) {
      bool ok = true;
      std::uint32_t v = 0;
      for (; i < kNumber.width; ++i) {
        const unsigned d = digit_at(p + i);
        ok &= d <= 9;
        v = v * 10 + d;
      }
      if (ok) return static_cast<std::int32_t>(v);  // at most 9999999
    }
  }
  return low32(parse_atol(field(line, kNumber)));
}

// Minutes (or arcminutes) over 60 in the extended format, for the whole
// numbers a two-digit field holds: the same correctly rounded quotient that
// the division gives.
const std::array<ext, 100> kSixtieths = [] {
  std::array<ext, 100> t{};
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<ext>(k) / 60;
  return t;
}();

// m / 60 in the extended format; from the table for 0 .. 99 (a negative zero
// is no table value: -0/60 is -0).
inline ext sixtieth(double m) noexcept {
  if (m >= 0 && m < 100) {
    const auto k = static_cast<std::size_t>(m);
    if (static_cast<double>(k) == m && !std::signbit(m)) return kSixtieths[k];
  }
  return static_cast<ext>(m) / 60;
}

// Sexagesimal value in the extended format, from the fields h, m, s:
//   decimal = (m/60 + h) + s/3600
//   whole   = trunc((s*1000 + m*60000) + h*3600000), in milli-units
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
// The plain rules out of line, behind shortcuts that inline where they are
// called (and share their tests of the fields there).
#define VESTRAN_PLAIN_RULE [[gnu::noinline]]
#else
#define VESTRAN_PLAIN_RULE
#endif
VESTRAN_PLAIN_RULE double sexagesimal_decimal_rule(double h, double m, double s) noexcept {
  const ext eh = h, es = s;
  return to_double((sixtieth(m) + eh) + es / 3600);
}
VESTRAN_PLAIN_RULE std::int32_t sexagesimal_whole_rule(double h, double m, double s) noexcept {
  const ext eh = h, em = m, es = s;
  return low32(trunc_to_int64((es * 1000 + em * 60000) + eh * 3600000));
}
inline double sexagesimal_decimal(double h, double m, double s) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (double d; soft_fast::sexagesimal_decimal(h, m, s, d)) return d;
#endif
  return sexagesimal_decimal_rule(h, m, s);
}
inline std::int32_t sexagesimal_whole(double h, double m, double s) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int32_t w; soft_fast::sexagesimal_whole(h, m, s, w)) return w;
#endif
  return sexagesimal_whole_rule(h, m, s);
}

// The fields after the magnitude, those named by `fields`.
void decode_rest(std::string_view line, StarRecord& star, unsigned fields) noexcept {
  if (fields & kFieldNumber) star.Lppm = number_field(line);
  if (fields & kFieldSpectral) {
    star.chname[0] = line.size() > kSpectralType ? line[kSpectralType] : ' ';
    star.chname[1] = line.size() > kSpectralType + 1 ? line[kSpectralType + 1] : ' ';
    star.chname[2] = '\0';
  }
  if (fields & (kFieldRaDecimal | kFieldRaWhole)) {
    const double h = fixed_field<2, 0, false>(line, kRaHours);
    const double m = fixed_field<2, 0, false>(line, kRaMinutes);
    const double sec = fixed_field<2, 3, false>(line, kRaSeconds);
    if (fields & kFieldRaDecimal) star.dra = sexagesimal_decimal(h, m, sec);
    if (fields & kFieldRaWhole) star.Lra = sexagesimal_whole(h, m, sec);
  }
  if (fields & (kFieldDecDecimal | kFieldDecWhole)) {
    // The sign stands in its own column and the degrees are unsigned, so
    // that "-00 30 00.00" comes out negative.
    const bool south = line.size() > kDecSign && line[kDecSign] == '-';
    const double d = fixed_field<2, 0, false>(line, kDecDegrees);
    const double m = fixed_field<2, 0, false>(line, kDecMinutes);
    const double sec = fixed_field<2, 2, false>(line, kDecSeconds);
    if (fields & kFieldDecDecimal) {
      const double dec = sexagesimal_decimal(d, m, sec);
      star.dec = south ? -dec : dec;
    }
    if (fields & kFieldDecWhole) {
      const std::int32_t whole = sexagesimal_whole(d, m, sec);
      // Negated as 32-bit two's complement (the low bits of the negation).
      star.Ldec = south ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(whole)) : whole;
    }
  }
  if (fields & kFieldMotions) {
    star.rpm = to_float(fixed_field<1, 4, true>(line, kPmRa));
    star.dpm = to_float(fixed_field<1, 3, true>(line, kPmDec));
  }
}

}  // namespace

unsigned fields_needed(const RunSettings& s) noexcept {
  unsigned f = kNoFields;
  if (s.iBIN) {
    for (const char c : s.fmtmp) {
      switch (c) {
        case 'n': f |= kFieldNumber; break;
        case 'L': f |= kFieldRaWhole | kFieldDecWhole; break;
        case 'R': case 'r': f |= kFieldRaDecimal; break;
        case 'D': case 'd': f |= kFieldDecDecimal; break;
        case 'P': case 'p': f |= kFieldMotions; break;
        case 's': f |= kFieldSpectral; break;
        default: break;  // M, m: br, always decoded
      }
    }
  }
  if (s.iTEX && !s.iCOM) {
    f |= kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal | kFieldMotions;
  }
  return f;
}

void decode_star(std::string_view line, StarRecord& star, unsigned fields) noexcept {
  star.br = parse_atof(field(line, kMagnitude));
  decode_rest(line, star, fields);
}

void decode_star(std::string_view line, StarRecord& star) noexcept {
  decode_star(line, star, kAllFields);
}

LineClass classify_line(std::string_view line, const RunSettings& settings,
                        StarRecord& star) noexcept {
  if (line.size() < kShortestStarLine || line[0] == 'N') return LineClass::skipped;
  star.br = parse_atof(field(line, kMagnitude));
  if (!settings.in_window(star.br)) return LineClass::outside;
  decode_rest(line, star, kAllFields);
  return LineClass::selected;
}

LineClassifier::LineClassifier(const RunSettings& settings, unsigned fields) noexcept
    : dLow_(settings.dLow), dHigh_(settings.dHigh), fields_(fields) {
  // The value of a field of tenths t is t / 10 rounded once (the one
  // correctly rounded division of the atof conversion); its sign does not
  // change a comparison, so the table holds the window for both.
  for (int t = kLowestTenths; t <= kHighestTenths; ++t) {
    const double m = static_cast<double>(t) / 10;
    in_window_[static_cast<std::size_t>(t - kLowestTenths)] = m <= dLow_ && m > dHigh_;
    if (t >= 0) tenths_[static_cast<std::size_t>(t)] = m;
  }
}

LineClass LineClassifier::select(std::string_view line, StarRecord& star) const noexcept {
  decode_rest(line, star, fields_);
  return LineClass::selected;
}

// A magnitude field of another shape: the general conversion.
LineClass LineClassifier::classify_other(std::string_view line, StarRecord& star) const noexcept {
  star.br = parse_atof(field(line, kMagnitude));
  if (!(star.br <= dLow_ && star.br > dHigh_)) return LineClass::outside;
  return select(line, star);
}

namespace {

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
        if (stop_signal() != 0) {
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
  bool interrupted_ = false;
};

}  // namespace

CatalogueReader::CatalogueReader(std::size_t block_size)
    : block_(new char[std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)]),
      capacity_(std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)),
      lf_(new std::uint32_t[kIndexChunk]),
      special_(new std::uint32_t[kIndexChunk]) {}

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
