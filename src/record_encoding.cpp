/*
 * Turns one decoded star into the bytes of a binary record by walking the format codes in order.
 * The layout is held twice, as widths in field_size and as stores in encode_fields, so a code
 * added or changed in one must match in the other. Otherwise record_length disagrees with the
 * bytes written.
 */
#include "record_encoding.h"

#include <bit>

#include "little_endian.h"
#include "star_line.h"

namespace vestran {

std::size_t field_size(char code) noexcept {
  switch (code) {
    case 'n': case 'M': case 'R': case 'D': case 'p': return 4;
    case 'L': case 'P': return 8;
    case 'm': case 'r': case 'd': case 's': return 2;
    default: return 0;
  }
}

// A repeated code counts each time, just as encode_fields writes it each time: "mrd" with iRbytes
// 2 gives 2 + 2 + 2 + 2 = 8.
std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept {
  std::int64_t n = iRbytes;
  for (const char code : fmtmp) n += static_cast<std::int64_t>(field_size(code));
  return n;
}

namespace {
// The stored bits of each kind of field.
std::uint32_t float_bits(float v) noexcept { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t int32_bits(std::int32_t v) noexcept { return static_cast<std::uint32_t>(v); }
// The cast keeps the two's-complement bits, so a magnitude code of -149 becomes 0xFF6B and is
// stored as 6B FF.
std::uint16_t int16_bits(std::int16_t v) noexcept { return static_cast<std::uint16_t>(v); }
}  // namespace

// The pad is not written here: the count returned is record_length less iRbytes.
std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept {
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
        put_u16(p, int16_bits(mag_code(star.br)));
        p += 2;
        break;
      case 'R':
        put_u32(p, float_bits(to_float(star.dra)));
        p += 4;
        break;
      case 'r':
        put_u16(p, ra_code(star.dra));
        p += 2;
        break;
      case 'D':
        put_u32(p, float_bits(to_float(star.dec)));
        p += 4;
        break;
      case 'd':
        put_u16(p, dec_code(star.dec));
        p += 2;
        break;
      case 'P':
        put_u32(p, float_bits(star.rpm));
        put_u32(p + 4, float_bits(star.dpm));
        p += 8;
        break;
      case 'p':
        put_u16(p, int16_bits(pm_ra_code(star.rpm)));
        put_u16(p + 2, int16_bits(pm_dec_code(star.dpm)));
        p += 4;
        break;
      case 's':
        // Two raw characters, with no terminator and no byte order to apply.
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
