#include "dump_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace vestran::dump {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;
const double kSqrt2 = std::sqrt(2.0);

// The colours of the map.
constexpr const char* kBackground = "#0b1020";
constexpr const char* kSkyFill = "#121d3a";
constexpr const char* kGrid = "#6a8bbb";
constexpr const char* kLabel = "#a9bdd6";
constexpr const char* kDensity = "#8fb3ff";
constexpr const char* kStar = "#ffffff";
constexpr int kShades = 6;

// Pixel coordinates with one decimal, the same in every locale.
void put(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.remove_suffix(2);
  if (s == "-0") s = "0";
  out += s;
}

// The pixel frame of the map.
struct Frame {
  double width, height, cx, cy, rx, ry, scale, font;

  explicit Frame(int w) {
    width = w;
    font = std::max(9.0, std::round(w / 100.0));
    const double margin_x = 3.5 * font, margin_y = 1.5 * font;
    rx = (width - 2 * margin_x) / 2;
    scale = rx / (2 * kSqrt2);
    ry = scale * kSqrt2;
    cx = width / 2;
    cy = margin_y + ry;
    height = std::round(2 * ry + 2 * margin_y);
  }
  [[nodiscard]] double px(PlanePoint p) const noexcept { return cx + p.x * scale; }
  [[nodiscard]] double py(PlanePoint p) const noexcept { return cy - p.y * scale; }
};

bool on_sky(const Star& s) {
  return std::isfinite(s.ra_h) && std::isfinite(s.dec_deg) && s.dec_deg >= -90 && s.dec_deg <= 90;
}

void line_to(std::string& d, const Frame& f, PlanePoint p, bool first) {
  d += first ? 'M' : 'L';
  put(d, f.px(p));
  d += ' ';
  put(d, f.py(p));
}

void grid(std::string& svg, const Frame& f) {
  std::string d;
  // Meridians: every hour; 12 h is the ellipse's edge, drawn with it.
  for (int h = 0; h < 24; ++h) {
    if (h == 12) continue;
    for (int dec = -90; dec <= 90; dec += 3) line_to(d, f, hammer(h, dec), dec == -90);
  }
  // Parallels: every 30 degrees; the poles are points.
  for (int dec = -60; dec <= 60; dec += 30) {
    for (int step = 0; step <= 120; ++step) {
      // From 12 h on the left (east) through 0 h to 12 h on the right.
      const double ra = step <= 60 ? 12.0 - step * 0.2 : 24.0 - (step - 60) * 0.2;
      line_to(d, f, hammer(step == 0 ? 12.0 - 1e-9 : ra, dec), step == 0);
    }
  }
  svg += "<path id=\"grid\" fill=\"none\" stroke=\"";
  svg += kGrid;
  svg += "\" stroke-width=\"";
  put(svg, std::max(1.0, f.width / 1200));
  svg += "\" d=\"" + d + "\"/>\n";
}

void labels(std::string& svg, const Frame& f) {
  svg += "<g id=\"labels\" fill=\"";
  svg += kLabel;
  svg += "\" font-family=\"sans-serif\" font-size=\"";
  put(svg, f.font);
  svg += "\">\n";
  // Hours along the equator, just below it, every 2 h; 12 h at both edges.
  for (int h = 0; h < 24; h += 2) {
    for (const double ra : h == 12 ? std::vector<double>{12.0 - 1e-9, 12.0 + 1e-9} : std::vector<double>{double(h)}) {
      const PlanePoint p = hammer(ra, 0);
      const double x = f.px(p);
      const char* anchor = h != 12 ? "middle" : x < f.cx ? "end" : "start";
      svg += "<text x=\"";
      put(svg, h == 12 ? x + (x < f.cx ? -0.3 : 0.3) * f.font : x);
      svg += "\" y=\"";
      put(svg, f.py(p) + 1.2 * f.font);
      svg += "\" text-anchor=\"";
      svg += anchor;
      svg += "\">" + std::to_string(h) + "h</text>\n";
    }
  }
  // Declinations at the left end of each parallel, outside the ellipse.
  for (int dec = -60; dec <= 60; dec += 30) {
    const PlanePoint p = hammer(12.0 - 1e-9, dec);
    svg += "<text x=\"";
    put(svg, f.px(p) - 0.4 * f.font);
    svg += "\" y=\"";
    put(svg, f.py(p) + 0.35 * f.font);
    svg += "\" text-anchor=\"end\">";
    svg += (dec > 0 ? "+" : "") + std::to_string(dec) + "\xC2\xB0</text>\n";  // UTF-8 degree sign
  }
  svg += "</g>\n";
}

// The stars of the density layer, counted in square cells of the image and
// drawn as one path per shade (opacity 0.1 for one star to 0.5 for the
// fullest cell, on a logarithmic scale), runs of equal cells along a row
// joined into one rectangle.
void density_layer(std::string& svg, const Frame& f, const std::vector<const Star*>& stars) {
  if (stars.empty()) return;
  const int cell = std::max(2, static_cast<int>(std::lround(f.width / 300)));
  const int cols = static_cast<int>(f.width) / cell + 1, rows = static_cast<int>(f.height) / cell + 1;
  std::vector<std::uint32_t> count(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
  for (const Star* s : stars) {
    const PlanePoint p = hammer(s->ra_h, s->dec_deg);
    const int c = std::clamp(static_cast<int>(f.px(p) / cell), 0, cols - 1);
    const int r = std::clamp(static_cast<int>(f.py(p) / cell), 0, rows - 1);
    ++count[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
  }
  // Shades on a logarithmic scale from one star to the fullest cell.
  const std::uint32_t fullest = *std::max_element(count.begin(), count.end());
  const double log_full = std::log(static_cast<double>(fullest));
  auto shade = [&](std::uint32_t n) {
    if (n == 0) return 0;
    if (fullest <= 1) return kShades;
    return 1 + static_cast<int>(std::lround((kShades - 1) * std::log(static_cast<double>(n)) / log_full));
  };
  std::vector<std::string> paths(kShades + 1);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols;) {
      const int level = shade(count[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)]);
      int end = c + 1;
      while (end < cols &&
             shade(count[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(end)]) == level) {
        ++end;
      }
      if (level > 0) {
        std::string& d = paths[static_cast<std::size_t>(level)];
        d += "M" + std::to_string(c * cell) + " " + std::to_string(r * cell) + "h" + std::to_string((end - c) * cell) +
             "v" + std::to_string(cell) + "h-" + std::to_string((end - c) * cell) + "z";
      }
      c = end;
    }
  }
  svg += "<g id=\"density\" fill=\"";
  svg += kDensity;
  svg += "\">\n";
  for (int level = 1; level <= kShades; ++level) {
    if (paths[static_cast<std::size_t>(level)].empty()) continue;
    svg += "<path fill-opacity=\"";
    put(svg, 0.1 + 0.4 * (level - 1) / (kShades - 1));  // one decimal is enough
    svg += "\" d=\"" + paths[static_cast<std::size_t>(level)] + "\"/>\n";
  }
  svg += "</g>\n";
}

}  // namespace

PlanePoint hammer(double ra_h, double dec_deg) noexcept {
  // Longitude on the map: 0 h in the middle, east (growing right ascension)
  // to the left, in (-180, 180] degrees.
  double lon = std::fmod(-ra_h * 15.0, 360.0);
  if (lon <= -180) lon += 360;
  if (lon > 180) lon -= 360;
  const double lam = lon * kRad, phi = dec_deg * kRad;
  const double z = std::sqrt(1 + std::cos(phi) * std::cos(lam / 2));
  return {2 * kSqrt2 * std::cos(phi) * std::sin(lam / 2) / z, kSqrt2 * std::sin(phi) / z};
}

SkyMap sky_map_svg(const SkyFile& sky, const SvgOptions& o) {
  const Frame f(o.width);
  SkyMap map;
  std::vector<const Star*> dots, faint;
  const bool has_mag = sky.sources.mag >= 0;
  for (const Star& s : sky.stars) {
    if (!on_sky(s)) {
      ++map.off_map;
    } else if (has_mag && s.mag <= o.mag_limit) {
      dots.push_back(&s);
    } else {
      faint.push_back(&s);
    }
  }
  map.dots = static_cast<std::int64_t>(dots.size());
  map.density = static_cast<std::int64_t>(faint.size());
  // Faint first, so that a bright star's dot lies on top.
  std::stable_sort(dots.begin(), dots.end(), [](const Star* a, const Star* b) { return a->mag > b->mag; });

  std::string& svg = map.svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
  put(svg, f.width);
  svg += "\" height=\"";
  put(svg, f.height);
  svg += "\" viewBox=\"0 0 ";
  put(svg, f.width);
  svg += ' ';
  put(svg, f.height);
  svg += "\">\n<title>Sky map: " + std::to_string(sky.star_count) + " stars, " + std::to_string(map.dots) +
         " dots";
  if (has_mag) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, o.mag_limit);
    svg += " to magnitude " + std::string(buf, r.ptr);
  }
  svg += ", " + std::to_string(map.density) + " in the density layer</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"";
  svg += kBackground;
  svg += "\"/>\n<ellipse id=\"sky\" cx=\"";
  put(svg, f.cx);
  svg += "\" cy=\"";
  put(svg, f.cy);
  svg += "\" rx=\"";
  put(svg, f.rx);
  svg += "\" ry=\"";
  put(svg, f.ry);
  svg += "\" fill=\"";
  svg += kSkyFill;
  svg += "\" stroke=\"";
  svg += kGrid;
  svg += "\" stroke-width=\"";
  put(svg, std::max(1.0, f.width / 1200));
  svg += "\"/>\n";
  density_layer(svg, f, faint);
  grid(svg, f);
  labels(svg, f);
  svg += "<g id=\"stars\" fill=\"";
  svg += kStar;
  svg += "\">\n";
  const double unit = f.width / 1000;
  for (const Star* s : dots) {
    const PlanePoint p = hammer(s->ra_h, s->dec_deg);
    // Radius 0.7 units at the limit to 5 units 8 magnitudes brighter, as a
    // power of the flux: r = 0.7 x 10^(0.1067 (limit - mag)).
    const double steps = std::clamp(o.mag_limit - s->mag, 0.0, 8.0);
    svg += "<circle cx=\"";
    put(svg, f.px(p));
    svg += "\" cy=\"";
    put(svg, f.py(p));
    svg += "\" r=\"";
    put(svg, std::max(0.1, unit * 0.7 * std::pow(5.0 / 0.7, steps / 8.0)));
    svg += "\"/>\n";
  }
  svg += "</g>\n</svg>\n";
  return map;
}

}  // namespace vestran::dump
