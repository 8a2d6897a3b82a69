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

// Read a descriptor to its end. Returned: false on a read error (errno set).
bool read_all(int fd, std::vector<unsigned char>& bytes) {
  constexpr std::size_t kBlock = 1 << 20;
  std::size_t used = 0;
  for (;;) {
    if (bytes.size() - used < kBlock) bytes.resize(used + kBlock);
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return true;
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

std::optional<SkyFile> read_sky_file(const std::string& file, const std::string& fmt, int err_fd) {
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
  std::vector<unsigned char> bytes;
  const bool read_ok = read_all(fd, bytes);
  const int read_errno = errno;
  if (!from_stdin) ::close(fd);
  if (!read_ok) {
    write_all(err_fd, "vestran-dump: " + label + ": read error: " + std::strerror(read_errno) + "\n");
    return std::nullopt;
  }

  SkyFile sky;
  sky.layout = make_layout(fmt);
  const RecordLayout& layout = sky.layout;
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::int32_t count = 0;
  if (layout.count_header && size >= 4) count = static_cast<std::int32_t>(get_u32(bytes.data()));
  auto refuse = [&](const std::string& problem) {
    write_all(err_fd, mismatch_line(label, fmt, problem));
    return std::nullopt;
  };
  const SizeVerdict verdict = check_size(layout, size, count);
  if (!verdict.matches) return refuse(verdict.problem);
  const std::string pad_problem =
      check_header_pad(bytes.data() + (layout.count_header ? 4 : 0), static_cast<std::size_t>(layout.header_pad));
  if (!pad_problem.empty()) return refuse(pad_problem);

  const auto reclen = static_cast<std::size_t>(layout.record_length);
  const std::int64_t records = layout.count_header ? count : verdict.whole_records;
  const auto rpad = static_cast<std::size_t>(layout.record_pad);
  std::int64_t bad_pads = 0, first_bad = -1;
  sky.sources = pick_sources(layout);
  const Sources& src = sky.sources;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  sky.star_count = records;
  // Empty records (a count header and nothing else) hold nothing to read.
  if (reclen == 0) return sky;
  sky.stars.reserve(static_cast<std::size_t>(records));
  for (std::int64_t i = 0; i < records; ++i) {
    const unsigned char* rec = bytes.data() + layout.data_offset() + static_cast<std::size_t>(i) * reclen;
    if (rpad > 0 && std::any_of(rec + reclen - rpad, rec + reclen, [](unsigned char c) { return c != 0; })) {
      if (bad_pads++ == 0) first_bad = i;
    }
    Star s;
    s.index = i;
    auto value = [&](int at) -> const StoredValue& { return layout.values[static_cast<std::size_t>(at)]; };
    if (src.number >= 0) s.number = static_cast<std::int32_t>(get_u32(rec + value(src.number).offset));
    if (src.sptype >= 0) std::memcpy(s.sptype, rec + value(src.sptype).offset, 2);
    s.mag = src.mag >= 0 ? physical_value(value(src.mag), rec) : nan;
    s.ra_h = src.ra >= 0 ? physical_value(value(src.ra), rec) : nan;
    s.dec_deg = src.dec >= 0 ? physical_value(value(src.dec), rec) : nan;
    sky.stars.push_back(s);
  }
  if (bad_pads > 0) return refuse(record_pad_problem(layout.record_pad, bad_pads, first_bad));
  return sky;
}

}  // namespace vestran::dump
