// The binary star record: the bytes each format code writes for one star,
// little-endian, from the StarRecord and the 16-bit codes of numeric.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/little_endian.h"
#include "rules/numeric.h"
#include "rules/star_line.h"

namespace vestran {

// Bytes of the field a code writes: n 4, L 8, M 4, m 2, R 4, r 2, D 4, d 2,
// P 8, p 4, s 2; 0 for anything else.
[[nodiscard]] std::size_t field_size(char code) noexcept;
// Bytes of every record: the fields of fmtmp plus the record pad.
[[nodiscard]] std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept;
// The size of a binary file with a count header that holds `count` records:
// the 4-byte count, the header pad, the records.
// Returned: false when that size does not fit in 64 bits (no file is that
//   long); else true with it in `size`.
[[nodiscard]] inline bool counted_file_size(std::int64_t count, std::int64_t header_pad,
                                            std::int64_t record_length, std::int64_t& size) noexcept {
  std::int64_t records = 0;
  return !__builtin_mul_overflow(count, record_length, &records) &&
         !__builtin_add_overflow(records, 4 + header_pad, &size);
}
// The longest field of any code.
inline constexpr std::size_t kMaxFieldSize = 8;

// Write the fields of fmtmp for one star at `out` (room for
// fmtmp.size() * kMaxFieldSize bytes). Returned: bytes written.
//   n Lppm (int32)         L Lra, Ldec (int32 each)   M br (float)
//   m mag_code (int16)     R dra (float)              r ra_code (uint16)
//   D dec (float)          d dec_code (uint16)        P rpm, dpm (float each)
//   p pm_ra_code, pm_dec_code (int16 each)            s chname[0..1]
std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept;

// The 16-bit codes as numeric.h defines them.
struct PlainCodes {
  static std::int16_t mag(double br) noexcept { return mag_code(br); }
  static std::uint16_t ra(double dra) noexcept { return ra_code(dra); }
  static std::uint16_t dec(double dec) noexcept { return dec_code(dec); }
  static std::int16_t pm_ra(float rpm) noexcept { return pm_ra_code(rpm); }
  static std::int16_t pm_dec(float dpm) noexcept { return pm_dec_code(dpm); }
};

// encode_fields with the 16-bit codes of `Codes` (the same values by other
// means: the fast layer's shortcuts of the software type, path_choice.h).
template <class Codes>
std::size_t encode_fields_with(std::string_view fmtmp, const StarRecord& star, char* out) noexcept {
  const auto float_bits = [](float v) noexcept { return std::bit_cast<std::uint32_t>(v); };
  const auto int32_bits = [](std::int32_t v) noexcept { return static_cast<std::uint32_t>(v); };
  const auto int16_bits = [](std::int16_t v) noexcept { return static_cast<std::uint16_t>(v); };
  char* p = out;
  for (const char code : fmtmp) {
    switch (code) {
      case 'n':
        put_u32(p, int32_bits(star.Lppm));
        p += 4;
        break;
      case 'L':
        put_u32(p, int32_bits(star.Lra));
        put_u32(p + 4, int32_bits(star.Ldec));
        p += 8;
        break;
      case 'M':
        put_u32(p, float_bits(to_float(star.br)));
        p += 4;
        break;
      case 'm':
        put_u16(p, int16_bits(Codes::mag(star.br)));
        p += 2;
        break;
      case 'R':
        put_u32(p, float_bits(to_float(star.dra)));
        p += 4;
        break;
      case 'r':
        put_u16(p, Codes::ra(star.dra));
        p += 2;
        break;
      case 'D':
        put_u32(p, float_bits(to_float(star.dec)));
        p += 4;
        break;
      case 'd':
        put_u16(p, Codes::dec(star.dec));
        p += 2;
        break;
      case 'P':
        put_u32(p, float_bits(star.rpm));
        put_u32(p + 4, float_bits(star.dpm));
        p += 8;
        break;
      case 'p':
        put_u16(p, int16_bits(Codes::pm_ra(star.rpm)));
        put_u16(p + 2, int16_bits(Codes::pm_dec(star.dpm)));
        p += 4;
        break;
      case 's':
        p[0] = star.chname[0];
        p[1] = star.chname[1];
        p += 2;
        break;
      default:
        break;  // no field
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace vestran
