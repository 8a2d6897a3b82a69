// gen_catalogue: writes an invented star catalogue in the PPM fixed-column
// layout, for the sample shipped with vestran, the tests and the benchmarks.
// Every star is made up; nothing here comes from a real catalogue.
//
//   gen_catalogue [--stars N] [--seed S] [--page-lines K] [--bright-percent P] [-o FILE]
//
// --bright-percent P makes about P percent of the star lines (0 <= P <= 100,
// up to four decimals) as bright as magnitude 6.0 or brighter, the share that
// the default window selects; a real catalogue of this size has about 1.5.
// Without it about 15 percent are, so that small samples hold enough bright
// stars for the tests. The share cannot go below about 0.9 percent: the edge
// stars (8 in every 1000) have magnitude 6.0, and a few in a thousand of the
// fainter draws land on 5.8 .. 6.0.
//
// The same arguments give the same bytes on every machine: the generator is
// xoshiro256** seeded by splitmix64, and every number is formatted with
// integer arithmetic (no floating point, no locale, no library distributions).
//
// A star line is 131 characters and CR LF. Zero-based columns:
//     0   7  catalogue number, right-aligned; after 9999999 it starts again at 1
//     7  12  cross-identification " BD+12  345 " (BD/CD/CP by zone) or blanks
//    19   4  visual magnitude " 9.2", "12.3", "-1.5"
//    24   2  spectral type "K0", "M ", or blanks when unknown
//    27  12  right ascension "hh mm ss.sss"
//    41  12  declination "+dd mm ss.ss", the sign in its own column
//    55   7  proper motion in RA, seconds of time per year, "-0.0012"
//    63   6  proper motion in Dec, arcseconds per year, "+0.012"
//    70   2  number of observations
//    73   2  number of source catalogues
//    76   2  mean error of the RA position, 0.01 arcsec
//    79   2  mean error of the Dec position, 0.01 arcsec
//    82   2  mean error of the RA proper motion, mas per year
//    85   2  mean error of the Dec proper motion, mas per year
//    88   7  mean epoch of the RA position "1950.12"
//    96   7  mean epoch of the Dec position
//   104   4  flags: D double, V variable, P poor position, * note (else blank)
//   109   8  HD-style number "HD 12345" right-aligned, or blanks
//   118   5  colour index B-V "+0.65", blank when the spectral type is unknown
//   124   4  plate zone "Z123"
//   129   2  check digits: sum of the bytes in columns 0..128, modulo 100
// Every other column is a blank. The first line is a header beginning with
// "N", which is not a star. Every K-th star line begins with a form feed
// (an extra byte before column 0).

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr std::size_t kLineWidth = 131;
constexpr u64 kLargestNumber = 9999999;         // what 7 columns hold
constexpr u64 kMostStars = 1000000000000ULL;    // keeps the header line short
constexpr std::size_t kBufferSize = 4u << 20;  // output goes out 4 MiB at a time

// ---------------------------------------------------------------------------
// Random numbers

u64 splitmix64(u64& state) noexcept {
  u64 z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

class Rng {
 public:
  explicit Rng(u64 seed) noexcept {
    for (u64& word : s_) word = splitmix64(seed);
  }

  u64 next() noexcept {  // xoshiro256**
    const u64 result = rotl(s_[1] * 5, 7) * 9;
    const u64 t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, bound), bound at most 2^32: the top 32 bits scaled by
  // multiply and shift, which stays inside 64-bit arithmetic.
  u32 below(u32 bound) noexcept { return static_cast<u32>(((next() >> 32) * bound) >> 32); }

  // Uniform in [lo, hi].
  int between(int lo, int hi) noexcept {
    return lo + static_cast<int>(below(static_cast<u32>(hi - lo + 1)));
  }

  // Smaller values more likely: the density falls linearly to zero at bound.
  u32 mostly_small(u32 bound) noexcept {
    const u32 a = below(bound), b = below(bound);
    return a < b ? a : b;
  }

  // True with probability per_mille / 1000.
  bool chance(u32 per_mille) noexcept { return below(1000) < per_mille; }

 private:
  static u64 rotl(u64 x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
  std::array<u64, 4> s_{};
};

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
// `decimals` digits; `units` counts the last decimal. The sign is kept
// separately so that a negative zero can be written.
struct Signed {
  bool minus = false;
  u32 units = 0;
};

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

struct Options {
  u64 stars = 378910;
  u64 seed = 1;
  u64 page_lines = 60;
  bool bright_given = false;
  u64 bright_ppm = 0;  // --bright-percent, in parts per million of the star lines
  std::string output;  // empty or "-": standard output
};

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

class Generator {
 public:
  // bright_draws: parts per million of the non-edge stars drawn from the
  // bright part of the distribution; kDefaultBrightness for the default mix.
  static constexpr u64 kDefaultBrightness = UINT64_MAX;
  Generator(u64 seed, u64 bright_draws) noexcept : rng_(seed), bright_draws_(bright_draws) {
    edge_at_.fill(-1);
    for (std::size_t k = 0; k < kEdgePlaces.size(); ++k) {
      edge_at_[kEdgePlaces[k]] = static_cast<int>(k);
    }
  }

  // One star line of kLineWidth characters (no line end).
  void star(u64 index, char* line) noexcept;

 private:
  int magnitude() noexcept;
  Signed pm_dec() noexcept;
  Signed pm_ra(u32 dec_centi) noexcept;
  u32 declination() noexcept;

  Rng rng_;
  u64 bright_draws_;
  std::array<int, 1000> edge_at_{};
};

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

// ---------------------------------------------------------------------------
// Output

class Output {
 public:
  Output(std::FILE* file, std::string name)
      : file_(file), name_(std::move(name)), buffer_(new char[kBufferSize]) {}

  // Room for one line; what was written before it goes out first if needed.
  char* room(std::size_t n) {
    if (kBufferSize - used_ < n) flush();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) noexcept { used_ += n; }

  void flush() {
    if (used_ != 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) fail();
    used_ = 0;
  }

  void close() {
    flush();
    if (std::fflush(file_) != 0) fail();
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) fail();
  }

  [[noreturn]] void fail() {
    const int e = errno;
    std::fprintf(stderr, "gen_catalogue: cannot write %s: %s\n", name_.c_str(),
                 e != 0 ? std::strerror(e) : "write error");
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    if (!removable_.empty()) std::remove(removable_.c_str());
    std::exit(1);
  }

  void remove_on_failure(std::string path) { removable_ = std::move(path); }

 private:
  std::FILE* file_;
  std::string name_;
  std::string removable_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

constexpr const char* kUsage =
    "usage: gen_catalogue [--stars N] [--seed S] [--page-lines K] [--bright-percent P] [-o FILE]\n";

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

bool parse_u64(const char* text, u64 most, u64& value) {
  if (text == nullptr || *text == '\0') return false;
  u64 v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<u64>(*p - '0');
    if (v > (most - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// A percentage 0 .. 100 with up to four decimals, in parts per million.
bool parse_percent(const char* text, u64& ppm) {
  if (text == nullptr || *text == '\0') return false;
  u64 v = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (*p < '0' || *p > '9' || decimals == 4 || v > 1000000) return false;
    v = v * 10 + static_cast<u64>(*p - '0');
    if (decimals >= 0) ++decimals;
  }
  if (decimals == 0) return false;  // "1." is not a number here
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) v *= 10;
  if (v > 1000000) return false;
  ppm = v;
  return true;
}

// The share of bright draws among the non-edge stars that makes `target` ppm
// of all star lines 6.0 or brighter: target = edge + (1 - edge) x (b + (1 - b) x tail),
// with edge = 8/1000 and tail = 10/10648, the chance that a faint draw
// (58 + three draws of 0 .. 21 tenths) lands on 5.8, 5.9 or 6.0.
u64 bright_draws_for(u64 target) {
  const auto t = static_cast<std::int64_t>(target);
  const std::int64_t num = (t - 8000) * 1000 * 10648 - std::int64_t{992} * 1000000 * 10;
  const std::int64_t den = std::int64_t{992} * 10638;
  if (num <= 0) return 0;
  return std::min<u64>(1000000, static_cast<u64>((num + den / 2) / den));
}

Options parse_arguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (arg == "--stars") {
      ok = ok && parse_u64(value, kMostStars, o.stars);
    } else if (arg == "--seed") {
      ok = ok && parse_u64(value, UINT64_MAX, o.seed);
    } else if (arg == "--page-lines") {
      ok = ok && parse_u64(value, kMostStars, o.page_lines);
    } else if (arg == "--bright-percent") {
      ok = ok && parse_percent(value, o.bright_ppm);
      o.bright_given = true;
    } else if (arg == "-o") {
      ok = ok && *value != '\0';
      if (ok) o.output = value;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      ok = false;
    }
    if (!ok) usage();
    ++i;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_arguments(argc, argv);

  const bool to_stdout = options.output.empty() || options.output == "-";
  // A half-written catalogue is removed after a write error, but only a plain
  // file of our own: never a device, a FIFO or what a symbolic link names.
  bool removable = false;
  if (!to_stdout) {
    std::error_code ec;
    const auto kind = std::filesystem::symlink_status(options.output, ec).type();
    using std::filesystem::file_type;
    removable = kind == file_type::not_found || kind == file_type::regular;
  }
  std::FILE* file = to_stdout ? stdout : std::fopen(options.output.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "gen_catalogue: cannot create %s: %s\n", options.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  Output out(file, to_stdout ? std::string("standard output") : options.output);
  if (removable) out.remove_on_failure(options.output);

  {
    char* line = out.room(kLineWidth + 2);
    std::memset(line, ' ', kLineWidth);
    char text[kLineWidth + 1];
    char bright[40] = "";
    if (options.bright_given) {
      std::snprintf(bright, sizeof bright, " --bright-percent %llu.%04llu",
                    static_cast<unsigned long long>(options.bright_ppm / 10000),
                    static_cast<unsigned long long>(options.bright_ppm % 10000));
    }
    const int n = std::snprintf(
        text, sizeof text,
        "N   PPM layout, invented stars for testing; "
        "gen_catalogue --stars %llu --seed %llu --page-lines %llu%s",
        static_cast<unsigned long long>(options.stars),
        static_cast<unsigned long long>(options.seed),
        static_cast<unsigned long long>(options.page_lines), bright);
    // snprintf stops at the buffer, and the line is cut at its width.
    const std::size_t len = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kLineWidth);
    std::memcpy(line, text, len);
    line[kLineWidth] = '\r';
    line[kLineWidth + 1] = '\n';
    out.commit(kLineWidth + 2);
  }

  Generator gen(options.seed, options.bright_given ? bright_draws_for(options.bright_ppm)
                                                  : Generator::kDefaultBrightness);
  for (u64 i = 1; i <= options.stars; ++i) {
    const bool page = options.page_lines != 0 && i % options.page_lines == 0;
    char* line = out.room(kLineWidth + 3);
    std::size_t at = 0;
    if (page) line[at++] = '\f';
    gen.star(i, line + at);
    at += kLineWidth;
    line[at++] = '\r';
    line[at++] = '\n';
    out.commit(at);
  }
  out.close();
  return 0;
}
