// The plane of the sky map: the Hammer-Aitoff equal-area projection and the
// pixel frame the map is drawn in.
#pragma once

namespace vestran::dump {

// The Hammer-Aitoff projection of a right ascension (hours) and declination
// (degrees) onto the plane, centred on 0 h with right ascension growing to
// the left as on a sky chart: x in [-2 sqrt 2, 2 sqrt 2] (negative east, to
// the left), y in [-sqrt 2, sqrt 2] (positive north, up).
struct PlanePoint {
  double x, y;
};
[[nodiscard]] PlanePoint hammer(double ra_h, double dec_deg) noexcept;

// The pixel frame of the map: the title above the sky's ellipse, the
// legend below it.
struct MapFrame {
  double width, height, cx, cy, rx, ry, scale, font;
  explicit MapFrame(int w);
  [[nodiscard]] double px(PlanePoint p) const noexcept { return cx + p.x * scale; }
  [[nodiscard]] double py(PlanePoint p) const noexcept { return cy - p.y * scale; }
};

}  // namespace vestran::dump
