#include "binary_star_file.h"

#include <climits>
#include <cstring>

#include "catalogue_reader.h"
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
  if (std::int64_t c; soft_fast::rounded_product_code<0>(dra, RAcon, c)) return low16(c);
#endif
  return low16(trunc_to_int64(static_cast<ext>(dra) * RAcon));
}

std::uint16_t dec_code(double dec) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::rounded_product_code<90>(dec, DECon, c)) return low16(c);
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
  if (std::int64_t c; soft_fast::half_away_code(rpm, 10000, c)) return static_cast<std::int16_t>(low16(c));
#endif
  return static_cast<std::int16_t>(low16(round_half_away_to_int64(static_cast<ext>(rpm) * 10000)));
}

std::int16_t pm_dec_code(float dpm) noexcept {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
  if (std::int64_t c; soft_fast::half_away_code(dpm, 1000, c)) return static_cast<std::int16_t>(low16(c));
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

Outcome BinaryStarFile::set_up(const RunSettings& settings, const AppendPlan& plan,
                               const struct stat& catalogue, std::int64_t& numstars) {
  name_ = settings.bfile;
  fmtmp_ = settings.fmtmp;
  pad_ = settings.iRbytes;
  head_ = settings.iHEAD != 0;

  if (!file_.open(name_)) return {Outcome::Kind::cant_write_bin, name_};
  if (Outcome refusal =
          check_opened_output(file_.identity(), catalogue, Outcome::Kind::bin_is_catalogue, name_);
      !refusal.ok()) {
    return refusal;
  }
  const bool appending = settings.iAPP != 0;
  bool starts_new = !appending;  // its header and header pad are written
  if (appending && head_) {
    if (Outcome changed = check_opened_append(plan, file_.identity(), name_, starts_new);
        !changed.ok()) {
      return changed;
    }
    if (!starts_new && file_.is_regular()) numstars = plan.count;
  }
  if (!file_.start(appending ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return {Outcome::Kind::cant_write_bin, name_};
  }
  if (starts_new) {
    if (head_) {
      char count[4];
      put_u32(count, static_cast<std::uint32_t>(numstars));
      file_.write(std::string_view(count, 4));
    }
    file_.write_zeros(settings.iHbytes);
  }
  return {};
}

Outcome BinaryStarFile::abandon_count_overflow() {
  file_.rollback();
  return {Outcome::Kind::bin_count_overflow, name_};
}

Outcome BinaryStarFile::finish(std::int64_t numstars) {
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
    return {Outcome::Kind::bin_write_rolled_back, name_, e};
  }
  if (!file_.close()) return {Outcome::Kind::bin_close_failed, name_, file_.error_number()};
  return {};
}

}  // namespace vestran
