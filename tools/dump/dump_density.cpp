#include "dump_density.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vestran::dump {
namespace {

// The whole sky in square degrees: 4 pi steradians.
const double kSkyDeg2 = 4 * std::numbers::pi * (180 / std::numbers::pi) * (180 / std::numbers::pi);
// Cells per map width: at 1200 pixels a cell is 10 pixels, about 3 by 3
// degrees near the centre, so that a catalogue of 400,000 stars counts
// some 40 in a cell of average density (about 16 % counting noise), before
// the smoothing.
constexpr int kCellsAcross = 120;
// The scale runs between these percentiles of the occupied cells' log density.
constexpr double kLowPercentile = 0.05, kHighPercentile = 0.95;

}  // namespace

DensityGrid::DensityGrid(double width, double height, double cx, double cy, double rx, double ry)
    : cell_(std::max(2, static_cast<int>(std::lround(width / kCellsAcross)))),
      cols_(static_cast<int>(width) / cell_ + 1),
      rows_(static_cast<int>(height) / cell_ + 1),
      cx_(cx), cy_(cy), rx_(rx), ry_(ry),
      deg2_per_cell_(kSkyDeg2 / (std::numbers::pi * rx * ry) * cell_ * cell_),
      count_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0) {}

void DensityGrid::add(double px, double py) noexcept {
  const int c = std::clamp(static_cast<int>(px / cell_), 0, cols_ - 1);
  const int r = std::clamp(static_cast<int>(py / cell_), 0, rows_ - 1);
  std::uint32_t& n = count_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
  if (n < UINT32_MAX) ++n;
  ++stars_;
}

// A cell that reaches into the sky's ellipse (the clip path hides the rest
// of it): the point of the cell nearest the centre lies in the ellipse. A
// star is always drawn on the sky, so the cell it falls in always counts.
bool DensityGrid::inside(int col, int row) const noexcept {
  auto nearest = [](double from, double to, double centre, double radius) {
    return (std::clamp(centre, from, to) - centre) / radius;
  };
  const double x = nearest(col * cell_, (col + 1) * cell_, cx_, rx_);
  const double y = nearest(row * cell_, (row + 1) * cell_, cy_, ry_);
  return x * x + y * y <= 1;
}

double DensityGrid::opacity(int shade) noexcept { return 0.10 + 0.70 * shade / (kShades - 1); }

DensityGrid::Shades DensityGrid::shades() const {
  Shades out;
  if (stars_ == 0) return out;
  // Smoothed with the weights 1 2 1 by 1 2 1 over the neighbours in the
  // sky (a cell at the edge is the mean of those it has), so that counting
  // noise does not hide a band or a cluster a few cells wide.
  auto at = [&](int c, int r) { return count_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)]; };
  std::vector<double> density(count_.size(), 0);
  std::vector<double> logs;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      if (!inside(c, r)) continue;
      double sum = 0, weight = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int cc = c + dc, rr = r + dr;
          if (cc < 0 || rr < 0 || cc >= cols_ || rr >= rows_ || !inside(cc, rr)) continue;
          const double w = (dc == 0 ? 2 : 1) * (dr == 0 ? 2 : 1);
          sum += w * at(cc, rr);
          weight += w;
        }
      }
      const double d = sum / weight / deg2_per_cell_;
      density[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)] = d;
      if (d > 0) logs.push_back(std::log10(d));
    }
  }
  // The scale: from the 5th to the 95th percentile of the occupied cells'
  // log density, so that neither a few empty corners nor one dense
  // cluster sets it.
  if (logs.empty()) return out;
  std::sort(logs.begin(), logs.end());
  auto percentile = [&](double p) { return logs[static_cast<std::size_t>(p * static_cast<double>(logs.size() - 1))]; };
  const double lo = percentile(kLowPercentile);
  double hi = percentile(kHighPercentile);
  if (hi - lo < 0.1) hi = lo + 0.1;  // a flat sky: the scale spans a factor 1.26
  const double step = (hi - lo) / (kShades - 1);
  out.paths.assign(kShades, std::string());
  for (int k = 0; k < kShades; ++k) out.from.push_back(std::pow(10.0, lo + (k - 0.5) * step));
  out.from[0] = 0;
  auto shade = [&](int c, int r) {
    const double d = density[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
    if (d <= 0) return -1;
    return std::clamp(static_cast<int>(std::lround((std::log10(d) - lo) / step)), 0, kShades - 1);
  };
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_;) {
      const int level = shade(c, r);
      int end = c + 1;
      while (end < cols_ && shade(end, r) == level) ++end;
      if (level >= 0) {
        std::string& d = out.paths[static_cast<std::size_t>(level)];
        d += "M" + std::to_string(c * cell_) + " " + std::to_string(r * cell_) + "h" + std::to_string((end - c) * cell_) +
             "v" + std::to_string(cell_) + "h-" + std::to_string((end - c) * cell_) + "z";
      }
      c = end;
    }
  }
  return out;
}

}  // namespace vestran::dump
