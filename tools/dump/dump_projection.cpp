#include "dump_projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vestran::dump {

PlanePoint hammer(double ra_h, double dec_deg) noexcept {
  constexpr double kRad = std::numbers::pi / 180.0;
  const double sqrt2 = std::sqrt(2.0);
  // Longitude on the map: 0 h in the middle, east (growing right ascension)
  // to the left, in (-180, 180] degrees.
  double lon = std::fmod(-ra_h * 15.0, 360.0);
  if (lon <= -180) lon += 360;
  if (lon > 180) lon -= 360;
  const double lam = lon * kRad, phi = dec_deg * kRad;
  const double z = std::sqrt(1 + std::cos(phi) * std::cos(lam / 2));
  return {2 * sqrt2 * std::cos(phi) * std::sin(lam / 2) / z, sqrt2 * std::sin(phi) / z};
}

MapFrame::MapFrame(int w) {
  width = w;
  font = std::max(9.0, std::round(w / 90.0));
  const double margin_x = 3.5 * font, top = 2.6 * font, bottom = 5.6 * font;
  const double sqrt2 = std::sqrt(2.0);
  // An even number of pixels: the 2:1 ellipse's radii are then whole.
  rx = 2 * std::floor((width - 2 * margin_x) / 4);
  scale = rx / (2 * sqrt2);
  ry = scale * sqrt2;
  cx = width / 2;
  cy = top + ry;
  height = std::round(2 * ry + top + bottom);
}

}  // namespace vestran::dump
