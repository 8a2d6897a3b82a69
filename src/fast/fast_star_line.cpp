// FAST LAYER: see fast_star_line.h. Why each shortcut gives the plain rule's
// bytes is written beside it; the tests prove it value by value.
#include "fast/fast_star_line.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "fast/byte_masks.h"
#include "fast/soft_shortcuts.h"
#include "rules/little_endian.h"
#include "rules/numeric.h"
#include "rules/star_line.h"

namespace vestran::fast {
namespace {

// The "m" code of every magnitude field of the shape, by signed tenths
// (-99 .. 999), from the plain rule. A field "-0.0" has the code of 0.0.
constexpr int kLowestTenths = -99;
const std::array<std::int16_t, 999 - kLowestTenths + 1> kMagCodes = [] {
  std::array<std::int16_t, 999 - kLowestTenths + 1> t{};
  for (int k = kLowestTenths; k <= 999; ++k) {
    t[static_cast<std::size_t>(k - kLowestTenths)] = mag_code(static_cast<double>(k) / 10);
  }
  return t;
}();

// The chain of the plain rule, h*3600000 + m*60000 + s*1000 in the extended
// format, truncated. With the x87 its three operations (without the range
// guards: every value of the shape is far inside them; the products by 60000
// and 3600000 are exact either way), which measured faster than the double
// steps below; with the software type their bits in exact double steps
// (soft::milli_units: every seconds value of the shape lies in its domain).
inline std::int32_t whole_units(std::uint32_t h, std::uint32_t m, double s) noexcept {
#if VESTRAN_SOFT_EXTENDED
  return soft::milli_units(h, m, s);
#else
  const ext v = (static_cast<ext>(s) * 1000 + static_cast<ext>(m * 60000)) +
                static_cast<ext>(h * 3600000);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(v));
#endif
}

// The decimal value (m/60 + h) + s/3600 of the plain rule lies within 3 ulps
// of the exact value X = units / 3600000 (its roundings cost at most 2^-52
// of X in all, the rounding of s = S/1000 included; 6 ulps where X is near a
// power of two and the ulp changes). `near` is units times the double of
// 1/3600000, within 2 ulps of X. The float of both is the same unless a
// float rounding boundary (half a float ulp: the low 29 bits of the double
// 1 followed by zeros) lies within 8 ulps; 64 are kept clear.
inline bool float_is_safe(double near) noexcept {
  const std::uint64_t low = std::bit_cast<std::uint64_t>(near) & ((std::uint64_t{1} << 29) - 1);
  return low - ((std::uint64_t{1} << 28) - 64) >= 128;
}

// The degrees (hours) of a number of milli-units, within 2 ulps.
constexpr double kPerMilliUnit = 1.0 / 3600000;
inline double near_value(std::uint32_t milli_units) noexcept {
  return static_cast<double>(milli_units) * kPerMilliUnit;
}

// A 16-bit code trunc(x * con): the double product `p` of that value
// and the constant differs from the plain rule's extended product of its own
// value by less than 1e-10 (64 ulps of a value below 100, times a constant
// below 2731, plus the product's rounding below 2^-37). Returned: false when
// p lies within 1e-9 of a whole number, where truncation could differ.
inline bool trunc_is_safe(double p, std::int64_t& code) noexcept {
  code = static_cast<std::int64_t>(p);
  const double frac = p - static_cast<double>(code);  // exact: p below 2^17
  return frac >= 1e-9 && frac <= 1 - 1e-9;
}

inline std::uint32_t float_bits(float f) noexcept { return std::bit_cast<std::uint32_t>(f); }
// The sign bit of a float when `minus`, else 0.
inline std::uint32_t sign_bit32(bool minus) noexcept { return static_cast<std::uint32_t>(minus) << 31; }

}  // namespace

namespace {

// The value of a digit, or 0 for a blank (0x20).
inline std::uint32_t low4(const char* p) noexcept {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(*p) & 15u);
}
inline std::uint32_t two_at(const char* p) noexcept { return low4(p) * 10 + low4(p + 1); }
// The 8 bytes at p with each byte k replaced by 10 * digit k + digit k+1
// (the digits' low four bits; at most 99 + 15, no carry into the next byte).
// Only the bytes of digit pairs are meaningful.
inline std::uint64_t pairs_at(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v &= 0x0F0F0F0F0F0F0F0FULL;
  return v * 10 + (v >> 8);
}

// Bit k set: the byte at offset k from the vector's start. The columns that
// must hold digits and points, for the vectors at 16, 32, 48 and 53, by
// field group.
constexpr unsigned bit(int k) noexcept { return 1u << k; }
constexpr unsigned kMagDigits16 = bit(4) | bit(6);                          // 20 22
constexpr unsigned kRaDigits16 = bit(11) | bit(12) | bit(14) | bit(15);    // 27 28 30 31
constexpr unsigned kRaDigits32 = bit(1) | bit(2) | bit(4) | bit(5) | bit(6);  // 33 34 36-38
constexpr unsigned kDecDigits32 = bit(10) | bit(11) | bit(13) | bit(14);   // 42 43 45 46
constexpr unsigned kDecDigits48 = bit(0) | bit(1) | bit(3) | bit(4);       // 48 49 51 52
constexpr unsigned kPmDigits48 = bit(8) | bit(10) | bit(11) | bit(12) | bit(13);  // 56 58-61
constexpr unsigned kPmSigns48 = bit(7) | bit(15);                          // 55 63
constexpr unsigned kPmDigits53 = bit(11) | bit(13) | bit(14) | bit(15);    // 64 66-68

}  // namespace

namespace {

// Every helper of read_line_into is inlined into it, and it into
// read_fixed_line and encode_line: one straight run per line.

// The number: blanks, then digits up to column 6.
__attribute__((always_inline)) inline bool number_has_shape(const char* p) noexcept {
  const Bytes16 v0 = load16(p);
  const unsigned d0 = digit_bits(v0) & 0x7F;
  const unsigned blanks0 = byte_bits(v0, ' ') & 0x7F;
  return (d0 | blanks0) == 0x7F && d0 != 0 && ((d0 + (d0 & (0u - d0))) & 0x7F) == 0;
}

// The shape, 16 columns at a time, of the fields asked for (the magnitude
// always). v16 and d16: columns 16 to 31 and their digit bits.
__attribute__((always_inline)) inline bool has_shape(const char* p, Bytes16 v16, unsigned d16,
                                                     bool number, bool ra, bool dec,
                                                     bool motions) noexcept {
  const Bytes16 v32 = load16(p + 32);
  const unsigned want16 = kMagDigits16 | (ra ? kRaDigits16 : 0);
  const unsigned want32 = (ra ? kRaDigits32 : 0) | (dec ? kDecDigits32 : 0);
  // Magnitude lead column 19: a digit, a blank or a minus; column 21 a point.
  const unsigned lead19 = (d16 | byte_bits(v16, ' ') | byte_bits(v16, '-')) & bit(3);
  bool ok = (d16 & want16) == want16 && (byte_bits(v16, '.') & bit(5)) != 0 && lead19 != 0 &&
            (digit_bits(v32) & want32) == want32 && (!ra || (byte_bits(v32, '.') & bit(3)) != 0);
  if (number) ok = ok && number_has_shape(p);
  if (dec || motions) {
    const Bytes16 v48 = load16(p + 48);
    const unsigned d48 = digit_bits(v48), points48 = byte_bits(v48, '.');
    if (dec) ok = ok && (d48 & kDecDigits48) == kDecDigits48 && (points48 & bit(2)) != 0;
    if (motions) {
      const Bytes16 v53 = load16(p + 53);
      const unsigned signs48 = byte_bits(v48, '+') | byte_bits(v48, '-') | byte_bits(v48, ' ');
      ok = ok && (d48 & kPmDigits48) == kPmDigits48 && (points48 & bit(9)) != 0 &&
           (signs48 & kPmSigns48) == kPmSigns48 && (digit_bits(v53) & kPmDigits53) == kPmDigits53 &&
           (byte_bits(v53, '.') & bit(12)) != 0;
    }
  }
  return ok;
}

// The number's seven columns at once, blanks counting 0: the 8 bytes from
// column 0 shifted up by one byte (a leading 0 in, column 7 out), then digit
// pairs, quadruples and the octuple summed in place.
__attribute__((always_inline)) inline std::uint32_t number_at(const char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  v = (v << 8) & 0x0F0F0F0F0F0F0F0FULL;
  v = (v * 2561) >> 8 & 0x00FF00FF00FF00FFULL;             // 10 * 2^8 + 1
  v = (v * 6553601) >> 16 & 0x0000FFFF0000FFFFULL;         // 100 * 2^16 + 1
  return static_cast<std::uint32_t>((v * 42949672960001ULL) >> 32);  // 10000 * 2^32 + 1
}

// The right ascension; false when out of range.
__attribute__((always_inline)) inline bool read_ra(const char* p, FixedLine& o) noexcept {
  // "hh mm ss" from column 27 as pairs: bytes 0, 3 and 6 of pairs_at.
  const std::uint64_t hms = pairs_at(p + 27);
  o.ra_h = static_cast<std::uint32_t>(hms & 0xFF);
  o.ra_m = static_cast<std::uint32_t>(hms >> 24 & 0xFF);
  o.ra_s = static_cast<std::uint32_t>(hms >> 48 & 0xFF) * 1000 + low4(p + 36) * 100 + two_at(p + 37);
  return (o.ra_h <= 23) & (o.ra_m <= 59) & (o.ra_s <= 59999);
}

// The declination; false when out of range.
__attribute__((always_inline)) inline bool read_dec(const char* p, FixedLine& o) noexcept {
  o.south = p[41] == '-';
  const std::uint64_t dms = pairs_at(p + 42);
  o.dec_d = static_cast<std::uint32_t>(dms & 0xFF);
  o.dec_m = static_cast<std::uint32_t>(dms >> 24 & 0xFF);
  o.dec_s = static_cast<std::uint32_t>(dms >> 48 & 0xFF) * 100 + two_at(p + 51);
  return (o.dec_d <= 89) & (o.dec_m <= 59) & (o.dec_s <= 5999);
}

__attribute__((always_inline)) inline void read_motions(const char* p, FixedLine& o) noexcept {
  o.pm_ra_minus = p[55] == '-';
  const std::uint32_t r = low4(p + 56) * 10000 + two_at(p + 58) * 100 + two_at(p + 60);
  o.pm_ra = o.pm_ra_minus ? -static_cast<std::int32_t>(r) : static_cast<std::int32_t>(r);
  o.pm_dec_minus = p[63] == '-';
  const std::uint32_t d = low4(p + 64) * 1000 + two_at(p + 66) * 10 + low4(p + 68);
  o.pm_dec = o.pm_dec_minus ? -static_cast<std::int32_t>(d) : static_cast<std::int32_t>(d);
}

// read_fixed_line's body, inlined into encode_line as well.
__attribute__((always_inline)) inline bool read_line_into(std::string_view line, FixedLine& o,
                                                          unsigned fields) noexcept {
  if (line.size() < 69) return false;
  const char* p = line.data();
  const bool number = (fields & kFieldNumber) != 0;
  const bool ra = (fields & (kFieldRaDecimal | kFieldRaWhole)) != 0;
  const bool dec = (fields & (kFieldDecDecimal | kFieldDecWhole)) != 0;
  const bool motions = (fields & kFieldMotions) != 0;
  const Bytes16 v16 = load16(p + 16);
  const unsigned d16 = digit_bits(v16);
  if (!has_shape(p, v16, d16, number, ra, dec, motions)) return false;

  o.line = p;
  o.mag_minus = p[19] == '-';
  o.tenths = static_cast<std::int32_t>(((d16 & bit(3)) != 0 ? low4(p + 19) * 100 : 0) +
                                       low4(p + 20) * 10 + low4(p + 22));
  if (number) o.number = number_at(p);
  bool ok = true;
  if (ra) ok = read_ra(p, o);
  if (dec) ok = ok & read_dec(p, o);
  if (motions) read_motions(p, o);
  return ok;
}

}  // namespace

bool read_fixed_line(std::string_view line, FixedLine& o, unsigned fields) noexcept {
  return read_line_into(line, o, fields);
}

namespace {

// The fields by code: the bit of each in the plan's set of fields to
// write, and its size.
struct Slot {
  char code;
  std::uint8_t size;
};
constexpr Slot kSlots[] = {{'n', 4}, {'L', 8}, {'M', 4}, {'m', 2}, {'R', 4}, {'r', 2},
                           {'D', 4}, {'d', 2}, {'P', 8}, {'p', 4}, {'s', 2}};
constexpr unsigned slot_bit(char code) noexcept {
  for (std::size_t k = 0; k < std::size(kSlots); ++k) {
    if (kSlots[k].code == code) return 1u << k;
  }
  return 0;
}
constexpr unsigned kN = slot_bit('n'), kL = slot_bit('L'), kM = slot_bit('M'), kMcode = slot_bit('m'),
                   kR = slot_bit('R'), kRcode = slot_bit('r'), kD = slot_bit('D'),
                   kDcode = slot_bit('d'), kP = slot_bit('P'), kPcode = slot_bit('p'),
                   kS = slot_bit('s');

// The float of every magnitude field without a minus sign by its tenths
// (0 .. 999), as the plain rule forms it: the double of the field, then its
// float. A minus sign sets the sign bit: -(t/10) rounds as t/10 does, and
// "-0.0" is -0.0.
const std::array<std::uint32_t, 1000> kMagFloats = [] {
  std::array<std::uint32_t, 1000> t{};
  for (int k = 0; k < 1000; ++k) {
    t[static_cast<std::size_t>(k)] = float_bits(static_cast<float>(static_cast<double>(k) / 10));
  }
  return t;
}();

}  // namespace

RecordEncoder::RecordEncoder(std::string_view fmtmp) {
  static_assert(std::size(kSlots) == kFieldCodes);
  for (const char c : fmtmp) {
    for (std::size_t k = 0; k < kFieldCodes; ++k) {
      if (kSlots[k].code != c) continue;
      if ((needs_ & (1u << k)) != 0) {
        repeats_.push_back({at_[k], static_cast<std::uint32_t>(length_), kSlots[k].size});
      } else {
        at_[k] = static_cast<std::uint32_t>(length_);
        needs_ |= 1u << k;
      }
      length_ += kSlots[k].size;
    }
  }
}

__attribute__((always_inline)) inline bool RecordEncoder::encode_into(const FixedLine& s, char* out,
                                                                      std::size_t& written,
                                                                      unsigned need) const noexcept {
  const auto at = [&](int k) { return out + at_[static_cast<std::size_t>(k)]; };
  bool ok = true;
  if ((need & kN) != 0) put_u32(at(0), s.number);
  if ((need & kL) != 0) {
    put_u32(at(1), static_cast<std::uint32_t>(whole_units(s.ra_h, s.ra_m, static_cast<double>(s.ra_s) / 1000)));
    const auto d = static_cast<std::uint32_t>(whole_units(s.dec_d, s.dec_m, static_cast<double>(s.dec_s) / 100));
    const std::uint32_t south = 0u - static_cast<std::uint32_t>(s.south);  // all ones or 0
    put_u32(at(1) + 4, (d ^ south) - south);
  }
  if ((need & kM) != 0) {
    put_u32(at(2), kMagFloats[static_cast<std::size_t>(s.tenths)] | sign_bit32(s.mag_minus));
  }
  if ((need & kMcode) != 0) {
    const std::int32_t k = s.mag_minus ? -s.tenths : s.tenths;
    put_u16(at(3), static_cast<std::uint16_t>(kMagCodes[static_cast<std::size_t>(k - kLowestTenths)]));
  }
  if ((need & (kR | kRcode)) != 0) {
    const double x = near_value(s.ra_ms());
    if ((need & kR) != 0) {
      ok = float_is_safe(x) & ok;
      put_u32(at(4), float_bits(static_cast<float>(x)));
    }
    if ((need & kRcode) != 0) {
      std::int64_t code;
      ok = trunc_is_safe(x * RAcon, code) & ok;
      put_u16(at(5), low16(code));
    }
  }
  if ((need & (kD | kDcode)) != 0) {
    const double x = near_value(s.dec_mas());
    if ((need & kD) != 0) {
      ok = float_is_safe(x) & ok;
      put_u32(at(6), float_bits(static_cast<float>(x)) ^ sign_bit32(s.south));
    }
    if ((need & kDcode) != 0) {
      std::int64_t code;
      const double signed_x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^
                                                    static_cast<std::uint64_t>(sign_bit32(s.south)) << 32);
      ok = trunc_is_safe((signed_x + 90) * DECon, code) & ok;
      put_u16(at(7), low16(code));
    }
  }
  if ((need & kP) != 0) {
    // As the plain rule: the double of the field, then its float.
    // The sizes' floats with the fields' signs: -x rounds as x does.
    const double r = static_cast<double>(std::abs(s.pm_ra)) / 10000;
    const double d = static_cast<double>(std::abs(s.pm_dec)) / 1000;
    put_u32(at(8), float_bits(static_cast<float>(r)) ^ sign_bit32(s.pm_ra_minus));
    put_u32(at(8) + 4, float_bits(static_cast<float>(d)) ^ sign_bit32(s.pm_dec_minus));
  }
  if ((need & kPcode) != 0) {
    // The float times 10^4 (10^3) lies within 0.006 of the field's whole
    // number of units, so rounding it gives that number.
    put_u16(at(9), static_cast<std::uint16_t>(s.pm_ra));
    put_u16(at(9) + 2, static_cast<std::uint16_t>(s.pm_dec));
  }
  if ((need & kS) != 0) {
    at(10)[0] = s.line[24];
    at(10)[1] = s.line[25];
  }
  // A code named again: the bytes of its first field.
  for (const Repeat& r : repeats_) std::memmove(out + r.to, out + r.from, r.size);
  written = length_;
  return ok;
}

bool RecordEncoder::encode(const FixedLine& star, char* out, std::size_t& written) const noexcept {
  return encode_into(star, out, written, needs_);
}

RecordEncoder::Encoded RecordEncoder::encode_line(std::string_view line, unsigned fields, char* out,
                                                  std::size_t& written) const noexcept {
  // The star in a local of this call, never stored: both bodies inlined,
  // its members stay in registers between the reading and the encoding.
  const auto encoded = [&](unsigned read, unsigned need) __attribute__((always_inline)) {
    FixedLine star;
    if (!read_line_into(line, star, read)) return Encoded::unshaped;
    return encode_into(star, out, written, need) ? Encoded::done : Encoded::declined;
  };
  // The two formats of most runs, every field and "nmsRD", with their
  // fields and codes as constants: the tests of both fold away.
  constexpr unsigned kEveryField = kN | kL | kM | kMcode | kR | kRcode | kD | kDcode | kP | kPcode | kS;
  constexpr unsigned kNmsRD = kN | kMcode | kS | kR | kD;
  constexpr unsigned kNmsRDFields = kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal;
  if (needs_ == kEveryField && fields == kAllFields) return encoded(kAllFields, kEveryField);
  if (needs_ == kNmsRD && fields == kNmsRDFields) return encoded(kNmsRDFields, kNmsRD);
  return encoded(fields, needs_);
}

}  // namespace vestran::fast
