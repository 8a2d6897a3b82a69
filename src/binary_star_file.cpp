#include "binary_star_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "catalogue_reader.h"
#include "messages.h"
#include "numeric.h"
#include "soft_fast_paths.h"
#include "settings.h"

namespace vestran {

std::size_t field_size(char code) noexcept {
  switch (code) {
    case 'n': case 'M': case 'R': case 'D': case 'p': return 4;
    case 'L': case 'P': return 8;
    case 'm': case 'r': case 'd': case 's': return 2;
    default: return 0;
  }
}

std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept {
  std::int64_t n = iRbytes;
  for (const char c : fmtmp) n += static_cast<std::int64_t>(field_size(c));
  return n;
}

std::uint16_t ra_code(double dra) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::rounded_product_code(dra, 0, RAcon, c)) return low16(c);
#endif
  return low16(trunc_to_int64(static_cast<ext>(dra) * RAcon));
}

std::uint16_t dec_code(double dec) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::rounded_product_code(dec, 90, DECon, c)) return low16(c);
#endif
  return low16(trunc_to_int64((static_cast<ext>(dec) + 90) * DECon));
}

std::int16_t mag_code(double br) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::scaled_half_code(br, 100, false, c)) return static_cast<std::int16_t>(low16(c));
#endif
  return static_cast<std::int16_t>(low16(trunc_to_int64(static_cast<ext>(br) * 100 + 0.5)));
}

std::int16_t pm_ra_code(float rpm) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::scaled_half_code(rpm, 10000, true, c)) return static_cast<std::int16_t>(low16(c));
#endif
  return static_cast<std::int16_t>(low16(round_half_away_to_int64(static_cast<ext>(rpm) * 10000)));
}

std::int16_t pm_dec_code(float dpm) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::scaled_half_code(dpm, 1000, true, c)) return static_cast<std::int16_t>(low16(c));
#endif
  return static_cast<std::int16_t>(low16(round_half_away_to_int64(static_cast<ext>(dpm) * 1000)));
}

namespace {
std::uint32_t bits(float f) noexcept {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
std::uint32_t u32(std::int32_t v) noexcept { return static_cast<std::uint32_t>(v); }
std::uint16_t u16(std::int16_t v) noexcept { return static_cast<std::uint16_t>(v); }
}  // namespace

std::size_t encode_fields(std::string_view fmtmp, const StarRecord& s, char* out) noexcept {
  char* p = out;
  for (const char c : fmtmp) {
    switch (c) {
      case 'n': put_u32(p, u32(s.Lppm)); p += 4; break;
      case 'L': put_u32(p, u32(s.Lra)); put_u32(p + 4, u32(s.Ldec)); p += 8; break;
      case 'M': put_u32(p, bits(to_float(s.br))); p += 4; break;
      case 'm': put_u16(p, u16(mag_code(s.br))); p += 2; break;
      case 'R': put_u32(p, bits(to_float(s.dra))); p += 4; break;
      case 'r': put_u16(p, ra_code(s.dra)); p += 2; break;
      case 'D': put_u32(p, bits(to_float(s.dec))); p += 4; break;
      case 'd': put_u16(p, dec_code(s.dec)); p += 2; break;
      case 'P': put_u32(p, bits(s.rpm)); put_u32(p + 4, bits(s.dpm)); p += 8; break;
      case 'p': put_u16(p, u16(pm_ra_code(s.rpm))); put_u16(p + 2, u16(pm_dec_code(s.dpm))); p += 4; break;
      case 's': p[0] = s.chname[0]; p[1] = s.chname[1]; p += 2; break;
      default: break;
    }
  }
  return static_cast<std::size_t>(p - out);
}

namespace {

std::string error_text(int e) { return std::strerror(e); }

std::string cant_append(const std::string& name, const std::string& why) {
  return "Can't append to bin file " + name + ": " + why + "\n";
}

}  // namespace

std::string check_append_target(const RunSettings& s, AppendPlan& plan) {
  plan = AppendPlan{};
  const int fd = ::open(s.bfile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};  // created as a new file, with its header
    return {};  // the open for writing reports what is wrong with it
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Not a regular file (a device, a FIFO): it has no header to check.
    ::close(fd);
    return {};
  }
  plan.exists = true;
  plan.status = st;
  unsigned char head[4] = {};
  const ssize_t got = st.st_size >= 4 ? pread(fd, head, 4, 0) : 0;
  const int read_errno = errno;
  ::close(fd);
  if (st.st_size < 4) {
    return cant_append(s.bfile, std::to_string(st.st_size) +
                                    " bytes are too few to hold a star count");
  }
  if (got != 4) return cant_append(s.bfile, "cannot read its star count: " + error_text(read_errno));
  const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(head[0]) |
                                               static_cast<std::uint32_t>(head[1]) << 8 |
                                               static_cast<std::uint32_t>(head[2]) << 16 |
                                               static_cast<std::uint32_t>(head[3]) << 24);
  const std::int64_t reclen = record_length(s.fmtmp, s.iRbytes);
  // The layout of this run: count, header pad, `count` records.
  if (count < 0) {
    return cant_append(s.bfile, "its first 4 bytes hold " + std::to_string(count) + ", not a star count");
  }
  const std::int64_t expected = 4 + s.iHbytes + static_cast<std::int64_t>(count) * reclen;
  if (st.st_size != expected) {
    return cant_append(s.bfile, std::to_string(st.st_size) + " bytes do not match its star count " +
                                    std::to_string(count) + " (expected 4 + " + std::to_string(s.iHbytes) +
                                    " + " + std::to_string(count) + " x " + std::to_string(reclen) +
                                    " = " + std::to_string(expected) + " bytes)");
  }
  plan.count = count;
  return {};
}

std::string BinaryStarFile::set_up(const RunSettings& s, const AppendPlan& plan,
                                   const struct stat& catalogue, std::int64_t& numstars) {
  name_ = s.bfile;
  fmtmp_ = s.fmtmp;
  pad_ = s.iRbytes;
  head_ = s.iHEAD != 0;

  if (!file_.open(name_)) return std::string(msg::kCantWriteBin);
  // Checked again on the open file: the name may have been changed to point
  // at the catalogue since the checks before set-up.
  if (file_.is_regular() && same_file(file_.identity(), catalogue)) {
    return "Can't write bin file " + name_ + ": it is the data file\n";
  }
  bool fresh = s.iAPP == 0;
  if (s.iAPP && head_ && file_.is_regular()) {
    if (!plan.exists && file_.identity().st_size == 0) {
      fresh = true;  // appending to a file that is not there: make it as new
    } else if (!plan.exists || !same_file(plan.status, file_.identity()) ||
               plan.status.st_size != file_.identity().st_size) {
      return cant_append(name_, "it changed while the run was starting");
    } else {
      numstars = plan.count;
    }
  }
  if (!file_.start(fresh && s.iAPP == 0 ? OutputFile::Mode::replace : OutputFile::Mode::append)) {
    return std::string(msg::kCantWriteBin);
  }
  if (fresh) {
    if (head_) {
      char count[4];
      put_u32(count, static_cast<std::uint32_t>(numstars));
      file_.write(std::string_view(count, 4));
    }
    file_.write_zeros(s.iHbytes);
  }
  return {};
}

std::string BinaryStarFile::abandon_count_overflow() {
  file_.rollback();
  return "Can't write bin file " + name_ + ": its star count would pass " +
         std::to_string(INT32_MAX) + "; file left as it was\n";
}

std::string BinaryStarFile::finish(std::int64_t numstars) {
  // Flush before looking at the error state: the last block may be the one
  // that does not fit on the disk.
  file_.flush();
  if (head_ && !file_.failed()) {
    char count[4];
    put_u32(count, static_cast<std::uint32_t>(numstars));
    file_.write_at(0, std::string_view(count, 4));
  }
  if (file_.failed()) {
    const int e = file_.error_number();
    file_.rollback();
    return "Write error on bin file " + name_ + ": " + error_text(e) + "; file left as it was\n";
  }
  if (!file_.close()) {
    return "Write error on bin file " + name_ + ": " + error_text(file_.error_number()) + "\n";
  }
  return {};
}

}  // namespace vestran
