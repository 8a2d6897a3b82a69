// vestran-dump --svg: an all-sky map of a file's stars in the Hammer-Aitoff
// equal-area projection, as one SVG 1.1 document.
#pragma once

#include <cstdint>
#include <string>

#include "dump_sky.h"

namespace vestran::dump {

struct SvgOptions {
  double mag_limit = 6.5;  // stars at or above this brightness are dots
  int width = 1200;        // pixels; the height follows (about width / 2)
};

inline constexpr int kMinSvgWidth = 200;
inline constexpr int kMaxSvgWidth = 20000;

// The Hammer-Aitoff projection of a right ascension (hours) and declination
// (degrees) onto the plane, centred on 0 h with right ascension growing to
// the left as on a sky chart: x in [-2 sqrt 2, 2 sqrt 2] (negative east, to
// the left), y in [-sqrt 2, sqrt 2] (positive north, up).
struct PlanePoint {
  double x, y;
};
[[nodiscard]] PlanePoint hammer(double ra_h, double dec_deg) noexcept;

struct SkyMap {
  std::string svg;
  std::int64_t dots = 0;        // stars drawn as dots
  std::int64_t density = 0;     // stars counted in the density layer
  std::int64_t off_map = 0;     // stars without a valid position, not drawn
};

// The map: a dark sky inside the projection's ellipse (its element has
// id="sky"), a grid of every hour of right ascension and every 30 degrees of
// declination with labels, the density layer (the stars fainter than the
// limit, or all stars when the format has no magnitude, counted in square
// cells and drawn in six shades of a logarithmic scale up to the fullest
// cell), and one white dot per star at or above the limit, its area
// growing with brightness (the radius from 0.7 to 5 pixels per 1000 of
// width, a power of the flux, over the 8 magnitudes above the limit), the
// brightest drawn last.
// Stars whose position is not a number or lies outside -90 to +90 degrees
// are left off. The same input gives the same bytes.
[[nodiscard]] SkyMap sky_map_svg(const SkyFile& sky, const SvgOptions& options);

}  // namespace vestran::dump
