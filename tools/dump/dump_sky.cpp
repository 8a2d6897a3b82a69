#include "dump_sky.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/shown_name.h"
#include "dump_check.h"
#include "dump_decode.h"
#include "rules/little_endian.h"

namespace vestran::dump {
namespace {

// The first value of `code` (its `part`-th value for two-valued codes).
int find_value(const RecordLayout& layout, char code, std::size_t part = 0) {
  for (std::size_t i = 0; i < layout.values.size(); ++i) {
    if (layout.values[i].code == code) {
      // The values of one field stand together, in the order of values_of.
      const std::size_t at = i + part;
      // With part 1, an 'L' whose first value is at index 3 gives index 4, but only if that value
      // exists and is also an 'L'.
      return at < layout.values.size() && layout.values[at].code == code ? static_cast<int>(at) : -1;
    }
  }
  return -1;
}

// Index 0 is a valid find, so the test is for >= 0; -1 comes back when no candidate was found.
int first_of(int a, int b, int c = -1) { return a >= 0 ? a : b >= 0 ? b : c; }

// Fill buf[have, want) from fd. Returned: the bytes now held, or -1 on a
// read error (errno set); fewer than want at the end of the input.
std::int64_t fill(int fd, unsigned char* buf, std::size_t have, std::size_t want) {
  while (have < want) {
    const ssize_t got = ::read(fd, buf + have, want - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(have);
}

}  // namespace

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the text; the rest goes out on the next pass.
    text.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

Sources pick_sources(const RecordLayout& layout) {
  Sources s;
  s.number = find_value(layout, 'n');
  s.sptype = find_value(layout, 's');
  s.mag = first_of(find_value(layout, 'M'), find_value(layout, 'm'));
  s.ra = first_of(find_value(layout, 'L', 0), find_value(layout, 'R'), find_value(layout, 'r'));
  s.dec = first_of(find_value(layout, 'L', 1), find_value(layout, 'D'), find_value(layout, 'd'));
  return s;
}

double physical_value(const StoredValue& v, const unsigned char* record) noexcept {
  const unsigned char* p = record + v.offset;
  // The decoding comes before the type: a compact code is also a 16-bit integer, and the second
  // switch would return it raw.
  switch (v.decoding) {
    case Decoding::mag_code:
      return mag_hundredths_of_code(static_cast<std::int16_t>(get_u16(p))) / 100.0;
    case Decoding::ra_code: return ra_hours_of_code(get_u16(p));
    case Decoding::dec_code: return dec_degrees_of_code(get_u16(p));
    case Decoding::pm_ra_code: return static_cast<std::int16_t>(get_u16(p)) / 10000.0;
    case Decoding::pm_dec_code: return static_cast<std::int16_t>(get_u16(p)) / 1000.0;
    case Decoding::none: break;
  }
  switch (v.type) {
    case ValueType::f32: {
      float f;
      const std::uint32_t bits = get_u32(p);
      // Copying the bits reinterprets them as a float without breaking the aliasing rules.
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    case ValueType::i32: {
      const auto i = static_cast<std::int32_t>(get_u32(p));
      // "L": milliseconds of time and milliarcseconds, to hours and degrees.
      return v.code == 'L' ? i / 3600000.0 : i;
    }
    case ValueType::i16: return static_cast<std::int16_t>(get_u16(p));
    case ValueType::u16: return get_u16(p);
    case ValueType::chars2: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

namespace {

// FILE opened for reading, or standard input ("-"). Returned: the
// descriptor, or -1 after one line on err_fd.
int open_input(const std::string& file, const std::string& label, int err_fd) {
  if (file == "-") return 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) write_all(err_fd, "vestran-dump: cannot open " + label + ": " + std::strerror(errno) + "\n");
  return fd;
}

// The bytes still to be read from fd, known in advance only for a regular
// file, counted from where reading starts (standard input may have been
// read from before); -1 otherwise.
std::int64_t known_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) return st.st_size - at;
  }
  return -1;
}

// The quantities of the record at rec, the index-th of the file.
Star star_of(const RecordLayout& layout, const Sources& src, const unsigned char* rec, std::int64_t index) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto value = [&](int at) -> const StoredValue& { return layout.values[static_cast<std::size_t>(at)]; };
  Star s;
  s.index = index;
  if (src.number >= 0) s.number = static_cast<std::int32_t>(get_u32(rec + value(src.number).offset));
  if (src.sptype >= 0) std::memcpy(s.sptype, rec + value(src.sptype).offset, 2);
  s.mag = src.mag >= 0 ? physical_value(value(src.mag), rec) : nan;
  s.ra_h = src.ra >= 0 ? physical_value(value(src.ra), rec) : nan;
  s.dec_deg = src.dec >= 0 ? physical_value(value(src.dec), rec) : nan;
  return s;
}

// One pass over an open input, in the steps scan_sky_file describes: the
// header, the records, the whole as read. Each step returns false after its
// one line on err_fd.
class RecordScan {
 public:
  RecordScan(int fd, const std::string& label, const std::string& fmt, int err_fd, const RecordLayout& layout,
             const Sources& sources)
      : fd_(fd), label_(label), fmt_(fmt), err_fd_(err_fd), layout_(layout), src_(sources),
        offset_(static_cast<std::size_t>(layout.data_offset())),
        reclen_(static_cast<std::size_t>(layout.record_length)),
        rpad_(static_cast<std::size_t>(layout.record_pad)) {
    constexpr std::size_t kBlock = 1 << 20;
    const std::size_t unit = std::max<std::size_t>(reclen_, 1);
    block_ = std::max<std::size_t>(1, kBlock / unit) * unit;
    buf_.resize(std::max(block_, offset_));
  }

  // The count header and the header pad; the size too when it is known in
  // advance, a negative count at once when it is not.
  bool read_header(std::int64_t known_size) {
    total_ = fill(fd_, buf_.data(), 0, offset_);
    if (total_ < 0) return read_failed();
    if (layout_.count_header && total_ >= 4) count_ = static_cast<std::int32_t>(get_u32(buf_.data()));
    const bool short_header = total_ < static_cast<std::int64_t>(offset_);
    if (short_header || known_size >= 0) {
      const SizeVerdict v = check_size(layout_, short_header ? total_ : known_size, count_);
      if (!v.matches) return refuse(v.problem);
    } else if (layout_.count_header && count_ < 0) {
      return refuse(check_size(layout_, total_, count_).problem);
    }
    const std::string pad_problem =
        check_header_pad(buf_.data() + (layout_.count_header ? 4 : 0), static_cast<std::size_t>(layout_.header_pad));
    if (!pad_problem.empty()) return refuse(pad_problem);
    // With a count header, the records it counts and not a byte more.
    expected_ = layout_.count_header ? layout_.data_offset() + std::int64_t{count_} * layout_.record_length : -1;
    return true;
  }

  // Every record to `each`, block by block, to the end of the input.
  bool read_records(const std::function<void(const Star&)>& each) {
    std::size_t have = 0;
    for (;;) {
      std::size_t want = block_;
      // One byte past the counted records, to see that nothing follows.
      if (expected_ >= 0) {
        want = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(block_), static_cast<std::int64_t>(have) + expected_ - total_ + 1));
      }
      const std::int64_t got = fill(fd_, buf_.data(), have, want);
      if (got < 0) return read_failed();
      total_ += got - static_cast<std::int64_t>(have);
      if (expected_ >= 0 && total_ > expected_) return refuse(more_than_counted());
      const auto held = static_cast<std::size_t>(got);
      const std::size_t used = hand_over(held, each);
      have = held - used;
      if (have > 0 && used > 0) std::memmove(buf_.data(), buf_.data() + used, have);
      if (held < want) return true;  // the end of the input
      if (reclen_ == 0) have = 0;
    }
  }

  // The bytes actually read decide: a file can change while it is read, and
  // the size of a pipe is known only now.
  bool check_whole() {
    const SizeVerdict v = check_size(layout_, total_, count_);
    if (!v.matches) return refuse(v.problem);
    if (bad_pads_ > 0) return refuse(record_pad_problem(layout_.record_pad, bad_pads_, first_bad_));
    return true;
  }

  [[nodiscard]] std::int64_t star_count() const { return layout_.count_header ? count_ : records_; }

 private:
  // The whole records among the first `held` bytes of the buffer to `each`,
  // their pads checked. Returned: the bytes they take.
  std::size_t hand_over(std::size_t held, const std::function<void(const Star&)>& each) {
    if (reclen_ == 0) return 0;
    std::size_t at = 0;
    for (; held - at >= reclen_; at += reclen_, ++records_) {
      const unsigned char* rec = buf_.data() + at;
      if (rpad_ > 0 && std::any_of(rec + reclen_ - rpad_, rec + reclen_, [](unsigned char c) { return c != 0; })) {
        if (bad_pads_++ == 0) first_bad_ = records_;
      }
      each(star_of(layout_, src_, rec, records_));
    }
    return at;
  }

  [[nodiscard]] std::string more_than_counted() const {
    return "expected 4 + " + std::to_string(layout_.header_pad) + " + " + std::to_string(count_) + " x " +
           std::to_string(reclen_) + " = " + std::to_string(expected_) + " bytes for its star count " +
           std::to_string(count_) + ", found more than " + std::to_string(expected_) + " bytes";
  }

  bool refuse(const std::string& problem) const {
    write_all(err_fd_, mismatch_line(label_, fmt_, problem));
    return false;
  }

  bool read_failed() const {
    write_all(err_fd_, "vestran-dump: " + label_ + ": read error: " + std::strerror(errno) + "\n");
    return false;
  }

  int fd_;
  const std::string& label_;
  const std::string& fmt_;
  int err_fd_;
  const RecordLayout& layout_;
  const Sources& src_;
  std::size_t offset_, reclen_, rpad_, block_ = 0;
  std::vector<unsigned char> buf_;
  std::int64_t total_ = 0;     // bytes read so far
  std::int32_t count_ = 0;     // the count header's, 0 without one
  std::int64_t expected_ = -1; // the file's size by its count header, or -1
  std::int64_t records_ = 0, bad_pads_ = 0, first_bad_ = -1;
};

}  // namespace

std::optional<SkyScan> scan_sky_file(const std::string& file, const std::string& fmt, int err_fd,
                                     const std::function<void(const Star&)>& each) {
  const bool from_stdin = file == "-";
  const std::string label = from_stdin ? "standard input" : vestran::escaped_name(file);
  const int fd = open_input(file, label, err_fd);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) ::close(fd);
    }
  } closer{from_stdin ? -1 : fd};

  SkyScan scan;
  scan.layout = make_layout(fmt);
  scan.sources = pick_sources(scan.layout);
  RecordScan records(fd, label, fmt, err_fd, scan.layout, scan.sources);
  if (!records.read_header(known_size(fd)) || !records.read_records(each) || !records.check_whole()) {
    return std::nullopt;
  }
  scan.star_count = records.star_count();
  return scan;
}

}  // namespace vestran::dump
