#include "star_generator.h"

#include <cstring>
#include <string_view>

namespace gen {
namespace {

// ---------------------------------------------------------------------------
// Writing digits into a line

// Right-aligned unsigned integer in `width` columns, padded with `pad`.
// Digits that do not fit are dropped from the left; callers stay in range.
void put_uint(char* at, std::size_t width, u64 value, char pad) noexcept {
  std::size_t i = width;
  do {
    at[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i != 0);
  while (i != 0) at[--i] = pad;
}

void put_text(char* at, std::string_view text) noexcept {
  std::memcpy(at, text.data(), text.size());
}

// A signed value with one digit before the point: sign, digit, '.', then
void put_signed(char* at, Signed v, std::size_t decimals) noexcept {
  u64 scale = 1;
  for (std::size_t i = 0; i < decimals; ++i) scale *= 10;
  at[0] = v.minus ? '-' : '+';
  at[1] = static_cast<char>('0' + (v.units / scale) % 10);
  at[2] = '.';
  put_uint(at + 3, decimals, v.units % scale, '0');
}

// Magnitude in tenths, -1.5 .. 13.9, as " 9.2", "12.3", "-1.5", "-0.4".
void put_magnitude(char* at, int tenths) noexcept {
  const bool minus = tenths < 0;
  const auto a = static_cast<u32>(minus ? -tenths : tenths);
  const u32 whole = a / 10;
  at[0] = whole >= 10 ? static_cast<char>('0' + whole / 10 % 10) : (minus ? '-' : ' ');
  at[1] = static_cast<char>('0' + whole % 10);
  at[2] = '.';
  at[3] = static_cast<char>('0' + a % 10);
}

// Right ascension in milliseconds of time as "hh mm ss.sss".
void put_ra(char* at, u32 ms) noexcept {
  put_uint(at, 2, ms / 3600000, '0');
  put_uint(at + 3, 2, ms / 60000 % 60, '0');
  put_uint(at + 6, 2, ms / 1000 % 60, '0');
  at[8] = '.';
  put_uint(at + 9, 3, ms % 1000, '0');
}

// Declination in hundredths of an arcsecond as "+dd mm ss.ss".
void put_dec(char* at, bool south, u32 centi) noexcept {
  at[0] = south ? '-' : '+';
  put_uint(at + 1, 2, centi / 360000, '0');
  put_uint(at + 4, 2, centi / 6000 % 60, '0');
  put_uint(at + 7, 2, centi / 100 % 60, '0');
  at[9] = '.';
  put_uint(at + 10, 2, centi % 100, '0');
}

// Epoch in hundredths of a year as "1950.12".
void put_epoch(char* at, u32 hundredths) noexcept {
  put_uint(at, 4, hundredths / 100, '0');
  at[4] = '.';
  put_uint(at + 5, 2, hundredths % 100, '0');
}

// ---------------------------------------------------------------------------
// The stars

constexpr u32 kFullCircleMs = 24u * 3600u * 1000u;  // RA, milliseconds of time
constexpr u32 kQuarterCenti = 90u * 3600u * 100u;   // 90 degrees in 0.01 arcsec

// Stars written at the edge values of the columns: they come at fixed places
// in every thousand, eight of them within the first 300 so that a small
// catalogue has them all.
struct EdgeStar {
  u32 ra_ms;
  bool south;
  u32 dec_centi;
};
constexpr std::array<u32, 8> kEdgePlaces = {7, 41, 89, 130, 173, 218, 256, 299};
constexpr std::array<u32, 4> kEdgeRa = {0, 12 * 3600000u, 18 * 3600000u, kFullCircleMs - 1};
struct EdgeDec {
  bool south;
  u32 centi;
};
constexpr std::array<EdgeDec, 4> kEdgeDec = {{
    {true, 0},                      // -00 00 00.00
    {false, 29},                    // +00 00 00.29
    {true, 30 * 6000},              // -00 30 00.00
    {false, kQuarterCenti - 1},     // +89 59 59.99
}};
// Spectral classes of a magnitude-limited catalogue, per mille, with the
// subclass digits each one favours (drawn uniformly from the string).
struct SpectralClass {
  char letter;
  u32 weight;
  std::string_view subclasses;
  int bv_zero;   // B-V of subclass 0, hundredths
  int bv_step;   // B-V change per subclass, hundredths
  u32 bare;      // per mille written without a subclass digit ("M ")
};
constexpr std::array<SpectralClass, 7> kClasses = {{
    {'O', 5, "56789", -33, 0, 0},
    {'B', 95, "0123568899", -30, 3, 0},
    {'A', 210, "0000123557", 0, 3, 0},
    {'F', 150, "0002355788", 30, 3, 0},
    {'G', 160, "0000255588", 58, 2, 0},
    {'K', 280, "0000012235", 81, 7, 30},
    {'M', 50, "0011223345", 145, 5, 250},
}};
constexpr u32 kUnknownType = 50;  // per mille with a blank spectral type

}  // namespace

Generator::Generator(u64 seed, u64 bright_draws) noexcept : rng_(seed), bright_draws_(bright_draws) {
  edge_at_.fill(-1);
  for (std::size_t k = 0; k < kEdgePlaces.size(); ++k) {
    edge_at_[kEdgePlaces[k]] = static_cast<int>(k);
  }
}

// Tenths of a magnitude: mostly 6..11 with the peak near 9, some brighter
// than 6 and a few of the very brightest.
int Generator::magnitude() noexcept {
  // The default mix, per mille: 7 very bright, 140 of 1.6 .. 5.9, the rest
  // fainter; with --bright-percent the same shapes, per million.
  const bool by_default = bright_draws_ == kDefaultBrightness;
  const u32 kind = rng_.below(by_default ? 1000 : 1000000);
  const u64 very_bright = by_default ? 7 : bright_draws_ * 7 / 147;
  const u64 bright = by_default ? 147 : bright_draws_;
  if (kind < very_bright) return rng_.between(-15, 15);
  if (kind < bright) {  // 1.6 .. 5.9, more of them towards the faint end
    const int a = rng_.between(16, 59), b = rng_.between(16, 59);
    return a > b ? a : b;
  }
  return 58 + static_cast<int>(rng_.below(22) + rng_.below(22) + rng_.below(22));  // 5.8 .. 12.1
}

// Declination over the whole sky, as many stars per square degree near the
// poles as at the equator: the density of |dec| follows cos(dec), here its
// rational approximation 4(1-u^2)/(4+u^2) with u = dec/90 degrees, taken in
// arcminutes by rejection. Returned signed, 0.01 arcsec, |dec| < 90 degrees.
u32 Generator::declination() noexcept {
  constexpr u64 d = 90 * 60;  // arcminutes
  for (;;) {
    const u32 centi = rng_.below(kQuarterCenti);  // |dec|
    const u64 a = centi / 6000;
    const u64 numerator = 4 * (d * d - a * a);
    const u64 denominator = 4 * d * d + a * a;
    if ((rng_.next() >> 32) * denominator < numerator << 32) return centi;
  }
}

// Proper motion in declination, mas per year.
Signed Generator::pm_dec() noexcept {
  const u32 kind = rng_.below(1000);
  if (kind < 50) return {false, 0};
  if (kind < 53) return {true, 0};  // written "-0.000"
  Signed v{rng_.below(2) != 0, 0};
  if (kind < 940) {
    v.units = rng_.mostly_small(60);
  } else if (kind < 998) {
    v.units = 60 + rng_.mostly_small(800);
  } else {
    v.units = 500 + rng_.below(2500);
  }
  if (v.units == 0) v.minus = false;
  return v;
}

// Proper motion in right ascension, 0.0001 seconds of time per year; the
// same motion on the sky takes more seconds of time near the poles.
Signed Generator::pm_ra(u32 dec_centi) noexcept {
  const u32 kind = rng_.below(1000);
  if (kind < 50) return {false, 0};
  if (kind < 53) return {true, 0};  // written "-0.0000"
  Signed v{rng_.below(2) != 0, 0};
  if (kind < 940) {
    v.units = rng_.mostly_small(40);
  } else if (kind < 998) {
    v.units = 40 + rng_.mostly_small(600);
  } else {
    v.units = 300 + rng_.below(2000);
  }
  const u32 degrees = dec_centi / 360000;
  if (degrees >= 85) {
    v.units *= 12;
  } else if (degrees >= 75) {
    v.units *= 4;
  } else if (degrees >= 60) {
    v.units *= 2;
  }
  if (v.units > 99999) v.units = 99999;
  if (v.units == 0) v.minus = false;
  return v;
}

void Generator::star(u64 index, char* line) noexcept {
  std::memset(line, ' ', kLineWidth);
  const int edge = edge_at_[index % 1000];

  // Position and brightness.
  int mag;
  u32 ra_ms;
  bool south;
  u32 dec_centi;
  if (edge >= 0) {
    const auto k = static_cast<std::size_t>(edge);
    mag = 60;
    ra_ms = kEdgeRa[k % 4];
    south = kEdgeDec[(k + k / 4) % 4].south;
    dec_centi = kEdgeDec[(k + k / 4) % 4].centi;
  } else {
    mag = magnitude();
    ra_ms = rng_.below(kFullCircleMs);
    if (rng_.chance(15)) {  // a band just south of the equator
      south = true;
      dec_centi = 1 + rng_.below(360000 - 1);
    } else {
      dec_centi = declination();
      south = rng_.below(2) != 0;
    }
  }
  Signed pmra = pm_ra(dec_centi);
  Signed pmde = pm_dec();
  if (edge == 0) {
    pmra = {true, 0};
    pmde = {true, 0};
  } else if (edge == 1) {
    pmra = {false, 0};
    pmde = {false, 0};
  }
  const u32 dec_degrees = dec_centi / 360000;

  put_uint(line, 7, (index - 1) % kLargestNumber + 1, ' ');

  // Cross-identification: zone of declination and a running number in it.
  if (!rng_.chance(150)) {
    const char* prefix = !south || dec_degrees < 22 ? "BD" : dec_degrees < 52 ? "CD" : "CP";
    put_text(line + 8, prefix);
    line[10] = south ? '-' : '+';
    put_uint(line + 11, 2, dec_degrees, '0');
    put_uint(line + 14, 4, 1 + rng_.below(4999), ' ');
  }

  put_magnitude(line + 19, mag);

  const SpectralClass* cls = nullptr;
  int subclass = 5;
  u32 pick = rng_.below(1000);
  if (pick >= kUnknownType) {
    pick -= kUnknownType;
    for (const SpectralClass& c : kClasses) {
      if (pick < c.weight) {
        cls = &c;
        break;
      }
      pick -= c.weight;
    }
    if (cls == nullptr) cls = &kClasses.back();
    line[24] = cls->letter;
    const char digit = cls->subclasses[rng_.below(static_cast<u32>(cls->subclasses.size()))];
    if (rng_.below(1000) >= cls->bare) {
      line[25] = digit;
      subclass = digit - '0';
    }
  }

  put_ra(line + 27, ra_ms);
  put_dec(line + 41, south, dec_centi);
  put_signed(line + 55, pmra, 4);
  put_signed(line + 63, pmde, 3);

  // Observations and mean errors: brighter stars are better measured.
  const bool bright = mag <= 85;
  put_uint(line + 70, 2, static_cast<u64>(rng_.between(2, bright ? 40 : 18)), ' ');
  put_uint(line + 73, 2, static_cast<u64>(rng_.between(1, bright ? 12 : 6)), ' ');
  const int worse = bright ? 0 : 15;
  put_uint(line + 76, 2, static_cast<u64>(rng_.between(4, 25 + worse)), ' ');
  put_uint(line + 79, 2, static_cast<u64>(rng_.between(4, 25 + worse)), ' ');
  put_uint(line + 82, 2, static_cast<u64>(rng_.between(1, 20 + 2 * worse)), ' ');
  put_uint(line + 85, 2, static_cast<u64>(rng_.between(1, 20 + 2 * worse)), ' ');
  const u32 epoch = 192500 + rng_.below(4000);
  put_epoch(line + 88, epoch);
  put_epoch(line + 96, epoch + rng_.below(201) - 100);

  if (rng_.chance(40)) line[104] = 'D';
  if (rng_.chance(20)) line[105] = 'V';
  if (rng_.chance(10)) line[106] = 'P';
  if (rng_.chance(30)) line[107] = '*';

  const u32 hd = mag <= 85 ? 920 : mag <= 95 ? 500 : 30;
  if (rng_.chance(hd)) {
    put_text(line + 109, "HD");
    put_uint(line + 111, 6, 1 + rng_.below(299999), ' ');
  }

  if (cls != nullptr) {
    const int bv = cls->bv_zero + cls->bv_step * subclass + rng_.between(-8, 8);
    put_signed(line + 118, {bv < 0, static_cast<u32>(bv < 0 ? -bv : bv)}, 2);
  }

  line[124] = 'Z';
  const u32 zone = (south ? 89 - dec_degrees : 90 + dec_degrees) * 4 + ra_ms / (6 * 3600000);
  put_uint(line + 125, 3, zone, '0');

  u32 sum = 0;
  for (std::size_t i = 0; i < 129; ++i) sum += static_cast<unsigned char>(line[i]);
  put_uint(line + 129, 2, sum % 100, '0');
}

}  // namespace gen
