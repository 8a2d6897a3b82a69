// The star line: the fixed columns of a catalogue line, the StarRecord they
// decode into, and the plain decoding of each field (the code of record; the
// fast field readers in fast/ give the same values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vestran {

struct RunSettings;

// The decoded values of one selected catalogue line.
struct StarRecord {
  std::int32_t Lppm = 0;  // catalogue (PPM) number
  double br = 0;          // magnitude, as the catalogue gives it
  char chname[3] = {};    // spectral type: the two catalogue characters and a zero
  double dra = 0;         // right ascension, decimal hours
  std::int32_t Lra = 0;   // right ascension, milliseconds of time
  double dec = 0;         // declination, decimal degrees, negative south
  std::int32_t Ldec = 0;  // declination, milliarcseconds, negative south
  float rpm = 0;          // proper motion in right ascension, seconds of time per year
  float dpm = 0;          // proper motion in declination, arcseconds per year
};

// A star line has more than 32 characters and does not begin with "N".
inline constexpr std::size_t kShortestStarLine = 33;
[[nodiscard]] inline bool is_star_line(std::string_view line) noexcept {
  return line.size() >= kShortestStarLine && line[0] != 'N';
}

// The fixed columns of a star line: zero-based offset and width.
struct Column {
  std::size_t offset;
  std::size_t width;
};
inline constexpr Column kNumber{0, 7};
inline constexpr Column kMagnitude{19, 4};
inline constexpr std::size_t kSpectralType = 24;  // two characters
inline constexpr Column kRaHours{27, 2};
inline constexpr Column kRaMinutes{30, 2};
inline constexpr Column kRaSeconds{33, 6};
inline constexpr std::size_t kDecSign = 41;
inline constexpr Column kDecDegrees{42, 2};
inline constexpr Column kDecMinutes{45, 2};
inline constexpr Column kDecSeconds{48, 5};
inline constexpr Column kPmRa{55, 7};
inline constexpr Column kPmDec{63, 6};

// The bytes of a column; what lies past the end of the line is missing,
// which converts exactly as blanks would.
[[nodiscard]] inline std::string_view column_text(std::string_view line, Column column) noexcept {
  if (column.offset >= line.size()) return {};
  return line.substr(column.offset, column.width);
}

// The groups of StarRecord fields a run can observe. A run decodes only
// those its outputs show; the others keep whatever they held.
enum StarFields : unsigned {
  kNoFields = 0,
  kFieldNumber = 1u << 0,      // Lppm
  kFieldSpectral = 1u << 1,    // chname
  kFieldRaDecimal = 1u << 2,   // dra
  kFieldRaWhole = 1u << 3,     // Lra
  kFieldDecDecimal = 1u << 4,  // dec
  kFieldDecWhole = 1u << 5,    // Ldec
  kFieldMotions = 1u << 6,     // rpm, dpm
  kAllFields = (1u << 7) - 1,
};

// The fields a run observes: those of the binary codes in fmtmp when the
// binary file is written, and those of the formatted text line when the text
// file is written without copying (a copied line needs none). br is always
// decoded (the window needs it).
[[nodiscard]] unsigned fields_needed(const RunSettings& settings) noexcept;

// The magnitude of a star line, columns 19 to 22, by atof.
[[nodiscard]] double magnitude_of(std::string_view line) noexcept;

// Decode the fields named by `fields` (StarFields bits) of a star line;
// br is not touched (see magnitude_of).
// Notes: each field is read by atof (atol for the number) over its columns;
//   columns past the end of a short star line (33 to 68 characters) read as
//   blanks: such fields decode as 0 and a missing declination sign counts as
//   north. dra and Lra follow sexagesimal_decimal and sexagesimal_whole.
//   A "-" in the sign column negates Ldec after truncation and dec after
//   rounding to double, so "-00 00 00.00" gives dec -0.0 and Ldec 0.
void decode_fields(std::string_view line, StarRecord& star, unsigned fields) noexcept;

// The spectral type: the two characters of its columns (blanks past the end).
inline void decode_spectral(std::string_view line, StarRecord& star) noexcept {
  star.chname[0] = line.size() > kSpectralType ? line[kSpectralType] : ' ';
  star.chname[1] = line.size() > kSpectralType + 1 ? line[kSpectralType + 1] : ' ';
  star.chname[2] = '\0';
}

// A south declination: Ldec negated as 32-bit two's complement (the low bits
// of the negation).
[[nodiscard]] inline std::int32_t negated32(std::int32_t whole) noexcept {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(whole));
}

}  // namespace vestran
