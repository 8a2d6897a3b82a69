#include "dump_sky.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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
      return at < layout.values.size() && layout.values[at].code == code ? static_cast<int>(at) : -1;
    }
  }
  return -1;
}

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

std::optional<SkyScan> scan_sky_file(const std::string& file, const std::string& fmt, int err_fd,
                                     const std::function<void(const Star&)>& each) {
  const bool from_stdin = file == "-";
  const std::string label = from_stdin ? "standard input" : vestran::escaped_name(file);
  int fd = 0;
  if (!from_stdin) {
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      write_all(err_fd, "vestran-dump: cannot open " + label + ": " + std::strerror(errno) + "\n");
      return std::nullopt;
    }
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd > 0) ::close(fd);
    }
  } closer{from_stdin ? -1 : fd};

  SkyScan scan;
  scan.layout = make_layout(fmt);
  scan.sources = pick_sources(scan.layout);
  const RecordLayout& layout = scan.layout;
  const Sources& src = scan.sources;
  auto refuse = [&](const std::string& problem) {
    write_all(err_fd, mismatch_line(label, fmt, problem));
    return std::nullopt;
  };
  auto read_failed = [&]() {
    write_all(err_fd, "vestran-dump: " + label + ": read error: " + std::strerror(errno) + "\n");
    return std::nullopt;
  };

  // The size is known in advance only for a regular file, counted from
  // where reading starts (standard input may have been read from before).
  std::int64_t known_size = -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) known_size = st.st_size - at;
  }
  const auto offset = static_cast<std::size_t>(layout.data_offset());
  const auto reclen = static_cast<std::size_t>(layout.record_length);
  constexpr std::size_t kBlock = 1 << 20;
  const std::size_t block = std::max<std::size_t>(1, kBlock / std::max<std::size_t>(reclen, 1)) * std::max<std::size_t>(reclen, 1);
  std::vector<unsigned char> buf(std::max(block, offset));
  std::int64_t total = fill(fd, buf.data(), 0, offset);
  if (total < 0) return read_failed();
  std::int32_t count = 0;
  if (layout.count_header && total >= 4) count = static_cast<std::int32_t>(get_u32(buf.data()));
  if (total < static_cast<std::int64_t>(offset) || known_size >= 0) {
    const SizeVerdict v = check_size(layout, total < static_cast<std::int64_t>(offset) ? total : known_size, count);
    if (!v.matches) return refuse(v.problem);
  } else if (layout.count_header && count < 0) {
    return refuse(check_size(layout, total, count).problem);
  }
  const std::string pad_problem =
      check_header_pad(buf.data() + (layout.count_header ? 4 : 0), static_cast<std::size_t>(layout.header_pad));
  if (!pad_problem.empty()) return refuse(pad_problem);

  // With a count header, the records it counts and not a byte more.
  const std::int64_t expected = layout.count_header ? layout.data_offset() + std::int64_t{count} * layout.record_length : -1;
  const auto rpad = static_cast<std::size_t>(layout.record_pad);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto value = [&](int at) -> const StoredValue& { return layout.values[static_cast<std::size_t>(at)]; };
  std::int64_t records = 0, bad_pads = 0, first_bad = -1;
  std::size_t have = 0;
  for (;;) {
    std::size_t want = block;
    // One byte past the counted records, to see that nothing follows.
    if (expected >= 0) {
      want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(block), static_cast<std::int64_t>(have) + expected - total + 1));
    }
    const std::int64_t got = fill(fd, buf.data(), have, want);
    if (got < 0) return read_failed();
    total += got - static_cast<std::int64_t>(have);
    if (expected >= 0 && total > expected) {
      return refuse("expected 4 + " + std::to_string(layout.header_pad) + " + " + std::to_string(count) + " x " +
                    std::to_string(reclen) + " = " + std::to_string(expected) + " bytes for its star count " +
                    std::to_string(count) + ", found more than " + std::to_string(expected) + " bytes");
    }
    const auto held = static_cast<std::size_t>(got);
    std::size_t at = 0;
    if (reclen > 0) {
      for (; held - at >= reclen; at += reclen, ++records) {
        const unsigned char* rec = buf.data() + at;
        if (rpad > 0 && std::any_of(rec + reclen - rpad, rec + reclen, [](unsigned char c) { return c != 0; })) {
          if (bad_pads++ == 0) first_bad = records;
        }
        Star s;
        s.index = records;
        if (src.number >= 0) s.number = static_cast<std::int32_t>(get_u32(rec + value(src.number).offset));
        if (src.sptype >= 0) std::memcpy(s.sptype, rec + value(src.sptype).offset, 2);
        s.mag = src.mag >= 0 ? physical_value(value(src.mag), rec) : nan;
        s.ra_h = src.ra >= 0 ? physical_value(value(src.ra), rec) : nan;
        s.dec_deg = src.dec >= 0 ? physical_value(value(src.dec), rec) : nan;
        each(s);
      }
    }
    have = held - at;
    if (have > 0 && at > 0) std::memmove(buf.data(), buf.data() + at, have);
    if (held < want) break;  // the end of the input
    if (reclen == 0) have = 0;
  }
  // The bytes actually read decide: a file can change while it is read, and
  // the size of a pipe is known only now.
  const SizeVerdict v = check_size(layout, total, count);
  if (!v.matches) return refuse(v.problem);
  if (bad_pads > 0) return refuse(record_pad_problem(layout.record_pad, bad_pads, first_bad));
  scan.star_count = layout.count_header ? count : records;
  return scan;
}

}  // namespace vestran::dump
