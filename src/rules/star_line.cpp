/*
 * Turns the fixed columns of a star line into a StarRecord, decoding just what the outputs use.
 * fields_needed maps the run's settings to a mask of StarFields bits, and decode_fields parses the
 * columns behind those bits. The magnitude has no bit and comes from magnitude_of, so a caller has
 * to store br separately.
 */
#include "rules/star_line.h"

#include "base/settings.h"
#include "rules/numeric.h"

namespace vestran {

unsigned fields_needed(const RunSettings& settings) noexcept {
  unsigned fields = kNoFields;
  if (settings.iBIN) {
    for (const char code : settings.fmtmp) {
      switch (code) {
        case 'n': fields |= kFieldNumber; break;
        case 'L': fields |= kFieldRaWhole | kFieldDecWhole; break;
        // Float and 16-bit code are both encoded from dra, so neither needs Lra.
        case 'R': case 'r': fields |= kFieldRaDecimal; break;
        case 'D': case 'd': fields |= kFieldDecDecimal; break;
        case 'P': case 'p': fields |= kFieldMotions; break;
        case 's': fields |= kFieldSpectral; break;
        default: break;  // M, m: br, always decoded
      }
    }
  }
  // Adds to the binary file's bits, so that one decode serves both outputs.
  if (settings.iTEX && !settings.iCOM) {
    fields |= kFieldNumber | kFieldSpectral | kFieldRaDecimal | kFieldDecDecimal | kFieldMotions;
  }
  return fields;
}

double magnitude_of(std::string_view line) noexcept {
  return parse_atof(column_text(line, kMagnitude));
}

void decode_fields(std::string_view line, StarRecord& star, unsigned fields) noexcept {
  const auto real = [line](Column column) { return parse_atof(column_text(line, column)); };
  if (fields & kFieldNumber) star.Lppm = low32(parse_atol(column_text(line, kNumber)));
  if (fields & kFieldSpectral) decode_spectral(line, star);
  // Either form needs all three columns, so they are parsed once and shared.
  if (fields & (kFieldRaDecimal | kFieldRaWhole)) {
    const double h = real(kRaHours), m = real(kRaMinutes), sec = real(kRaSeconds);
    if (fields & kFieldRaDecimal) star.dra = sexagesimal_decimal(h, m, sec);
    if (fields & kFieldRaWhole) star.Lra = sexagesimal_whole(h, m, sec);
  }
  if (fields & (kFieldDecDecimal | kFieldDecWhole)) {
    // The sign stands in its own column and the degrees are unsigned, so
    // that "-00 30 00.00" comes out negative.
    const bool south = line.size() > kDecSign && line[kDecSign] == '-';
    const double d = real(kDecDegrees), m = real(kDecMinutes), sec = real(kDecSeconds);
    if (fields & kFieldDecDecimal) {
      const double dec = sexagesimal_decimal(d, m, sec);
      star.dec = south ? -dec : dec;
    }
    if (fields & kFieldDecWhole) {
      const std::int32_t whole = sexagesimal_whole(d, m, sec);
      // Negated as unsigned, since plain -whole would overflow for INT32_MIN; "-00 30 00.00" gives
      // -1800000 here and -0.5 in dec.
      star.Ldec = south ? negated32(whole) : whole;
    }
  }
  if (fields & kFieldMotions) {
    star.rpm = to_float(real(kPmRa));
    star.dpm = to_float(real(kPmDec));
  }
}

}  // namespace vestran
