// The density layer of the sky map: the stars too faint (or too many) for a
// dot, counted in cells of the projected image, smoothed, and drawn in a few
// distinct shades of stars per square degree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vestran::dump {

// The cells and their counts; the caller places a star by its pixel.
class DensityGrid {
 public:
  static constexpr int kShades = 6;

  // width x height pixels; the ellipse (cx, cy, rx, ry) is the sky, whose
  // 41253 square degrees it holds with equal area everywhere (Hammer-Aitoff).
  DensityGrid(double width, double height, double cx, double cy, double rx, double ry);
  void add(double px, double py) noexcept;
  [[nodiscard]] std::int64_t stars() const noexcept { return stars_; }

  // The shades: the path of each (cells of one shade; one row's run of
  // equal cells is one rectangle) and the stars per square degree where
  // each shade begins; empty when no star was counted.
  struct Shades {
    std::vector<std::string> paths;  // kShades, index 0 the faintest
    std::vector<double> from;        // stars per square degree, kShades
  };
  [[nodiscard]] Shades shades() const;
  // The opacity a shade is drawn with: distinct, 0.10 to 0.80.
  [[nodiscard]] static double opacity(int shade) noexcept;

 private:
  [[nodiscard]] bool inside(int col, int row) const noexcept;
  int cell_;
  int cols_, rows_;
  double cx_, cy_, rx_, ry_;
  double deg2_per_cell_;
  std::vector<std::uint32_t> count_;
  std::int64_t stars_ = 0;
};

}  // namespace vestran::dump
