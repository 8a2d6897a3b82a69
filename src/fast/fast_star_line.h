// FAST LAYER: the outputs of a selected star line of the catalogue's own
// shape, straight from the integers its digits spell, without the general
// decoding, the extended arithmetic or the general fixed-point printing.
//
// Every function here gives the bytes the plain rules give (classify and
// decode into a StarRecord, encode_fields, format_text_line), or declines
// and leaves the line to them. Declined are every line not of the shape
// below and the few values where the integer shortcut cannot be proved
// equal (a float or a 16-bit code on the edge of a rounding step; a right
// ascension exactly half way between two printed decimals is printed by the
// plain rules in place). The
// differential tests in tests/fast/fast_star_line_test.cpp hold every path
// against the plain rules, exhaustively over the right ascension and
// declination values that take it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vestran::fast {

// A star line of the catalogue's shape, as integers. The shape: at least 69
// characters; number = blanks then at least one digit up to column 6;
// magnitude = [blank|"-"|digit] digit "." digit; hours (or degrees) and
// minutes two digits each; right-ascension seconds "dd.ddd", declination
// seconds "dd.dd"; the motions "[sign]d.dddd" and "[sign]d.ddd" with the
// sign "+", "-" or a blank; hours <= 23, degrees <= 89, minutes <= 59,
// seconds below 60. The declination sign column may hold anything ("-" is
// south, everything else north), as in the plain rule.
struct FixedLine {
  std::uint32_t number = 0;     // Lppm
  std::int32_t tenths = 0;      // the magnitude in tenths, signed
  bool mag_minus = false;       // the magnitude field has a minus sign (also for -0.0)
  std::uint32_t ra_h = 0, ra_m = 0;
  std::uint32_t ra_s = 0;       // seconds of time, thousandths
  std::uint32_t dec_d = 0, dec_m = 0;
  std::uint32_t dec_s = 0;      // arcseconds, hundredths
  bool south = false;
  std::int32_t pm_ra = 0;       // 0.0001 s/yr, signed
  std::int32_t pm_dec = 0;      // 0.001 "/yr, signed
  bool pm_ra_minus = false;     // written with a minus sign (also for zero)
  bool pm_dec_minus = false;
  const char* line = nullptr;   // the line itself (spectral type, motion digits)

  // The exact sexagesimal values in thousandths of a second of time and in
  // milliarcseconds.
  [[nodiscard]] std::uint32_t ra_ms() const noexcept { return ra_h * 3600000 + ra_m * 60000 + ra_s; }
  [[nodiscard]] std::uint32_t dec_mas() const noexcept {
    return dec_d * 3600000 + dec_m * 60000 + dec_s * 10;
  }
};

// Read a line of that shape, the field groups of `fields` (StarFields bits
// of star_line.h; the magnitude always): only their shape is tested
// and only they are set. Returned: false for any other line.
[[nodiscard]] bool read_fixed_line(std::string_view line, FixedLine& out,
                                   unsigned fields = ~0u) noexcept;

// The formatted text line of the star (as format_text_line of its decoded
// StarRecord), read with every field. Given: out with room for 64 bytes.
// Returned: bytes written (never 0: the line is always printed).
[[nodiscard]] std::size_t text_line(const FixedLine& star, char* out) noexcept;

// The binary record of a star read with at least the field groups its
// codes need (fields_needed), by a plan of the format made once: each field
// the format names is computed once per star and stored at its place in
// the record, with no test of the codes per star. Codes outside the table write nothing.
class RecordEncoder {
 public:
  explicit RecordEncoder(std::string_view fmtmp);

  // Given: out with room for fmtmp.size() * 8 bytes.
  // Returned: false when the plain rule has to encode it (a float or a
  //   16-bit code on the edge of a rounding step); else `written` holds the
  //   bytes of the record (the bytes after them in `out` may be changed).
  [[nodiscard]] bool encode(const FixedLine& star, char* out, std::size_t& written) const noexcept;

  // read_fixed_line(line, star, fields) and then encode, in one call, for a
  // run that needs the star for nothing else. Returned: unshaped where
  // read_fixed_line says false (out untouched), declined where encode does,
  // else done with the record in out and its length in `written`.
  enum class Encoded { unshaped, declined, done };
  [[nodiscard]] Encoded encode_line(std::string_view line, unsigned fields, char* out,
                                    std::size_t& written) const noexcept;

 private:
  bool encode_into(const FixedLine& star, char* out, std::size_t& written, unsigned need) const noexcept;
  static constexpr std::size_t kFieldCodes = 11;  // n L M m R r D d P p s
  struct Repeat {
    std::uint32_t from, to;  // offsets in the record
    std::uint32_t size;
  };
  std::array<std::uint32_t, kFieldCodes> at_{};  // where each code's first field goes
  std::vector<Repeat> repeats_;                  // the codes named again
  std::size_t length_ = 0;
  unsigned needs_ = 0;  // the fields to write, one bit per code
};

}  // namespace vestran::fast
