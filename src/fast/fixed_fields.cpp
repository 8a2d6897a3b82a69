// FAST LAYER: see fixed_fields.h.
#include "fast/fixed_fields.h"

#include <array>
#include <cmath>

#include "fast/soft_shortcuts.h"

namespace vestran::fast {

// Takes blanks followed by digits to the end of the field in one pass. A short line, an all-blank
// field, a sign or a blank after a digit goes to the general parse instead, so "  12 34" is not
// read here.
std::int32_t number_field(std::string_view line) noexcept {
  if (line.size() >= kNumber.width) {
    const char* p = line.data();
    std::size_t i = 0;
    while (i < kNumber.width && p[i] == ' ') ++i;
    if (i < kNumber.width) {
      bool ok = true;
      std::uint32_t v = 0;
      for (; i < kNumber.width; ++i) {
        const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - 48u;
        // Unsigned, so a character below '0' wraps to a huge value and the single test d <= 9
        // rejects both sides.
        ok &= d <= 9;
        // A bad character spoils v, but unsigned wrap is harmless and ok then discards the result.
        v = v * 10 + d;
      }
      if (ok) return static_cast<std::int32_t>(v);  // at most 9999999
    }
  }
  return low32(parse_atol(column_text(line, kNumber)));
}

namespace {
// Filled with the same extended division that sixtieth falls back on, so a lookup and a division
// agree bit for bit.
const std::array<ext, 100> kSixtieths = [] {
  std::array<ext, 100> t{};
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<ext>(k) / 60;
  return t;
}();
}  // namespace

ext sixtieth(double m) noexcept {
  // A negative zero is no table value: -0/60 is -0.
  if (m >= 0 && m < 100) {
    // The range test comes first because converting a NaN or an out-of-range double to an integer
    // is undefined. A fraction fails the next comparison: 12.5 becomes 12 and is divided instead.
    const auto k = static_cast<std::size_t>(m);
    if (static_cast<double>(k) == m && !std::signbit(m)) return kSixtieths[k];
  }
  return static_cast<ext>(m) / 60;
}

namespace {
#if VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
// The software type: its shortcuts inline, the plain sums out of line.
[[gnu::noinline]] double decimal_rule(double h, double m, double s) noexcept {
  return sexagesimal_decimal_from_sixtieth(sixtieth(m), h, s);
}
[[gnu::noinline]] std::int32_t whole_rule(double h, double m, double s) noexcept {
  return sexagesimal_whole(h, m, s);
}
inline double decimal(double h, double m, double s) noexcept {
  // The shortcut returns false when it declines, and d is used only on true.
  if (double d; soft::sexagesimal_decimal(h, m, s, d)) return d;
  return decimal_rule(h, m, s);
}
inline std::int32_t whole(double h, double m, double s) noexcept {
  if (std::int32_t w; soft::sexagesimal_whole(h, m, s, w)) return w;
  return whole_rule(h, m, s);
}
#else
inline double decimal(double h, double m, double s) noexcept {
  return sexagesimal_decimal_from_sixtieth(sixtieth(m), h, s);
}
inline std::int32_t whole(double h, double m, double s) noexcept { return sexagesimal_whole(h, m, s); }
#endif
}  // namespace

// Fields not asked for keep whatever star held before.
void decode_fields(std::string_view line, StarRecord& star, unsigned fields) noexcept {
  if (fields & kFieldNumber) star.Lppm = number_field(line);
  if (fields & kFieldSpectral) decode_spectral(line, star);
  if (fields & (kFieldRaDecimal | kFieldRaWhole)) {
    const double h = two_digits(line, kRaHours);
    const double m = two_digits(line, kRaMinutes);
    const double sec = ra_seconds(line);
    if (fields & kFieldRaDecimal) star.dra = decimal(h, m, sec);
    if (fields & kFieldRaWhole) star.Lra = whole(h, m, sec);
  }
  if (fields & (kFieldDecDecimal | kFieldDecWhole)) {
    // The sign is kept apart from the degrees because "-00" would lose it as a number: 00 30 00
    // south is computed as 0.5, then negated to -0.5.
    const bool south = line.size() > kDecSign && line[kDecSign] == '-';
    const double d = two_digits(line, kDecDegrees);
    const double m = two_digits(line, kDecMinutes);
    const double sec = dec_seconds(line);
    if (fields & kFieldDecDecimal) {
      const double dec = decimal(d, m, sec);
      star.dec = south ? -dec : dec;
    }
    if (fields & kFieldDecWhole) {
      const std::int32_t w = whole(d, m, sec);
      star.Ldec = south ? negated32(w) : w;
    }
  }
  if (fields & kFieldMotions) {
    star.rpm = to_float(pm_ra(line));
    star.dpm = to_float(pm_dec(line));
  }
}

}  // namespace vestran::fast
