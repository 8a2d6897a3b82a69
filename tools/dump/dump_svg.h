// vestran-dump --svg: an all-sky map of a file's stars in the Hammer-Aitoff
// equal-area projection, as one SVG 1.1 document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dump_density.h"
#include "dump_projection.h"
#include "dump_sky.h"

namespace vestran::dump {

struct SvgOptions {
  double mag_limit = 6.5;        // stars at or above this brightness are dots
  int width = 1200;              // pixels; the height follows (about width / 2)
  std::int64_t max_dots = 50000; // at most this many dots, the brightest
  bool galactic = false;         // draw the galactic equator
  bool ecliptic = false;         // draw the ecliptic
};

inline constexpr int kMinSvgWidth = 200;
inline constexpr int kMaxSvgWidth = 20000;
// About 45 bytes a dot at the largest width: with the rest of the map, any
// input gives at most about 25 MB.
inline constexpr std::int64_t kMaxSvgDots = 500000;

struct SkyMap {
  std::string svg;
  std::int64_t dots = 0;        // stars drawn as dots
  std::int64_t density = 0;     // stars counted in the density layer
  std::int64_t off_map = 0;     // stars without a valid position, not drawn
};

// The map, built one star at a time in memory bounded by the options (the
// dots kept, at most max_dots, and the density cells): a dark sky inside the
// projection's ellipse (its element has id="sky"); the density layer (the
// stars fainter than the limit, those beyond the brightest max_dots, or all
// stars when the format has no magnitude, counted in cells, smoothed, and
// drawn inside the ellipse in six distinct shades of stars per square
// degree between the 5th and 95th percentiles of the occupied cells); a grid
// of every hour of right ascension and every 30 degrees of declination;
// optionally the galactic equator and the ecliptic; one white dot per star
// kept, its area growing with brightness (the radius from 0.7 to 5 pixels
// per 1000 of width, a power of the flux, over the 8 magnitudes above the
// limit), the brightest drawn last; the grid's labels over the dots, on a
// dark halo; the title; and a legend of dot sizes and density shades.
// Stars whose position is not a number or lies outside -90 to +90 degrees
// are left off. The same input gives the same bytes.
class SkyMapBuilder {
 public:
  SkyMapBuilder(const SvgOptions& options, bool has_mag);
  void add(const Star& star);
  [[nodiscard]] SkyMap finish(std::int64_t star_count);

 private:
  struct Dot {
    double mag, ra_h, dec_deg;
    std::int64_t index;
  };
  void to_density(const Dot& d);
  [[nodiscard]] std::string title(std::int64_t star_count) const;
  void draw_dots(std::string& svg) const;
  SvgOptions o_;
  bool has_mag_;
  MapFrame f_;
  DensityGrid density_;
  std::vector<Dot> dots_;  // a heap, the faintest on top
  bool capped_ = false;    // a star bright enough for a dot went to the density layer
  std::int64_t off_map_ = 0;
};

}  // namespace vestran::dump
