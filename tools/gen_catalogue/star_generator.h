// The invented star lines of gen_catalogue (tools/gen_catalogue/main.cpp):
// the random numbers and one star line of the PPM fixed-column layout.
//
// The same seed gives the same bytes on every machine: the generator is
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
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gen {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr std::size_t kLineWidth = 131;
constexpr u64 kLargestNumber = 9999999;  // what 7 columns hold

// ---------------------------------------------------------------------------
// Random numbers

inline u64 splitmix64(u64& state) noexcept {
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


// `decimals` digits; `units` counts the last decimal. The sign is kept
// separately so that a negative zero can be written.
struct Signed {
  bool minus = false;
  u32 units = 0;
};

class Generator {
 public:
  // bright_draws: parts per million of the non-edge stars drawn from the
  // bright part of the distribution; kDefaultBrightness for the default mix.
  static constexpr u64 kDefaultBrightness = UINT64_MAX;
  Generator(u64 seed, u64 bright_draws) noexcept;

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


}  // namespace gen
