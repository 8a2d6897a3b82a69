#include "dump_svg_draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>
#include <tuple>
#include <vector>

namespace vestran::dump {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// The poles of the two great circles (J2000, degrees): the north galactic
// pole, and the north ecliptic pole (18 h, 90 degrees less the obliquity
// 23.4392911).
constexpr double kGalacticPoleRa = 192.85948, kGalacticPoleDec = 27.12825;
constexpr double kEclipticPoleRa = 270.0, kEclipticPoleDec = 90.0 - 23.4392911;

// A magnitude for a label: one decimal.
std::string one_decimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// A value for a label: up to `digits` significant digits, no exponent.
std::string shown(double v, int digits) {
  char buf[64];
  const int decimals = v <= 0 ? 0 : std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(v))));
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::min(decimals, 6));
  return std::string(buf, r.ptr);
}

void line_to(std::string& d, const MapFrame& f, PlanePoint p, bool first) {
  d += first ? 'M' : 'L';
  put(d, f.px(p));
  d += ' ';
  put(d, f.py(p));
}

// The stroke of a dashed line (the great circles and their keys in the
// legend): ' stroke-width="W" stroke-dasharray="D G"'.
void dashed(std::string& svg, const MapFrame& f) {
  svg += " stroke-width=\"";
  put(svg, 1.5 * stroke_width(f));
  svg += "\" stroke-dasharray=\"";
  put(svg, 6 * stroke_width(f));
  svg += ' ';
  put(svg, 3 * stroke_width(f));
  svg += '"';
}

// The great circle with the given pole, as a path broken where it leaves
// the map at 12 h.
std::string great_circle(const MapFrame& f, double pole_ra_deg, double pole_dec_deg) {
  const double pr = pole_ra_deg * kRad, pd = pole_dec_deg * kRad;
  const double p[3] = {std::cos(pd) * std::cos(pr), std::cos(pd) * std::sin(pr), std::sin(pd)};
  // u: the circle's point on the equator of right ascension (z x p), v = p x u.
  double u[3] = {-p[1], p[0], 0};
  const double n = std::hypot(u[0], u[1]);
  u[0] /= n;
  u[1] /= n;
  const double v[3] = {p[1] * u[2] - p[2] * u[1], p[2] * u[0] - p[0] * u[2], p[0] * u[1] - p[1] * u[0]};
  std::string d;
  double last_x = 0;
  for (int i = 0; i <= 720; ++i) {
    const double t = i * 0.5 * kRad;
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = std::cos(t) * u[k] + std::sin(t) * v[k];
    const double ra_h = std::fmod(std::atan2(q[1], q[0]) / kRad / 15 + 24, 24);
    const double dec = std::asin(std::clamp(q[2], -1.0, 1.0)) / kRad;
    const PlanePoint pt = hammer(ra_h, dec);
    const double x = f.px(pt);
    line_to(d, f, pt, i == 0 || std::abs(x - last_x) > f.rx);
    last_x = x;
  }
  return d;
}

void circle_line(std::string& svg, const MapFrame& f, const char* id, const char* colour, double ra, double dec) {
  svg += "<path id=\"";
  svg += id;
  svg += "\" fill=\"none\" stroke=\"";
  svg += colour;
  svg += '"';
  dashed(svg, f);
  svg += " d=\"" + great_circle(f, ra, dec) + "\"/>\n";
}

// Where the legend's pieces stand: the line of its headings and the row of
// its keys.
struct LegendRows {
  double top, row;
};

// Five dots, from the limit to 8 magnitudes brighter, each with its
// magnitude.
void dot_key(std::string& svg, std::string& labels, const MapFrame& f, double mag_limit, LegendRows at) {
  text_at(labels, f.font, at.top + f.font, "start", "Dots: magnitude");
  svg += "<g fill=\"";
  svg += kStar;
  svg += "\">\n";
  double x = 1.5 * f.font;
  for (int k = 4; k >= 0; --k) {
    const double mag = mag_limit - 2.0 * k;
    const double r = dot_radius(f, mag_limit, mag);
    circle(svg, x + r, at.row - 0.35 * f.font, r);
    text_at(labels, x + 2 * r + 0.3 * f.font, at.row, "start", one_decimal(mag));
    x += 2 * r + 3.6 * f.font;
  }
  svg += "</g>\n";
}

// A swatch of each density shade, with the stars per square degree where
// it begins, against the right edge.
void shade_key(std::string& svg, std::string& labels, const MapFrame& f, const DensityGrid::Shades& shades,
               LegendRows at) {
  const double w = 3.2 * f.font, x0 = f.width - f.font - DensityGrid::kShades * w;
  text_at(labels, x0, at.top + f.font, "start", "Density layer: stars per square degree");
  svg += "<g fill=\"";
  svg += kDensity;
  svg += "\">\n";
  for (int k = 0; k < DensityGrid::kShades; ++k) {
    svg += "<rect x=\"";
    put(svg, x0 + k * w);
    svg += "\" y=\"";
    put(svg, at.top + 1.4 * f.font);
    svg += "\" width=\"";
    put(svg, w - 0.2 * f.font);
    svg += "\" height=\"";
    put(svg, f.font);
    svg += "\" fill-opacity=\"";
    put_opacity(svg, DensityGrid::opacity(k));
    svg += "\"/>\n";
    text_at(labels, x0 + k * w, at.row + 1.2 * f.font, "start",
            (k == 0 ? std::string("&lt; ") + shown(shades.from[1], 2) : shown(shades.from[static_cast<std::size_t>(k)], 2)) +
                (k == DensityGrid::kShades - 1 ? "+" : ""));
  }
  svg += "</g>\n";
}

// A short dashed line and the name of each great circle drawn, from the
// middle of the map.
void line_keys(std::string& svg, std::string& labels, const MapFrame& f, GreatCircles lines, double top) {
  double x = f.width / 2 - 4 * f.font;
  for (const auto& [on, colour, name] : {std::tuple{lines.galactic, kGalactic, "galactic equator"},
                                         std::tuple{lines.ecliptic, kEcliptic, "ecliptic"}}) {
    if (!on) continue;
    svg += "<path fill=\"none\" stroke=\"";
    svg += colour;
    svg += '"';
    dashed(svg, f);
    svg += " d=\"M";
    put(svg, x);
    svg += ' ';
    put(svg, top + 0.65 * f.font);
    svg += "h";
    put(svg, 2 * f.font);
    svg += "\"/>\n";
    text_at(labels, x + 2.4 * f.font, top + f.font, "start", name);
    x += (4 + 0.6 * static_cast<double>(std::string_view(name).size())) * f.font;
  }
}

}  // namespace

void put(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.remove_suffix(2);
  if (s == "-0") s = "0";
  out += s;
}

void put_opacity(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  out.append(buf, r.ptr);
}

double stroke_width(const MapFrame& f) { return std::max(1.0, f.width / 1200); }

void grid(std::string& svg, const MapFrame& f) {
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
  svg += "\" stroke-opacity=\"0.6\" stroke-width=\"";
  put(svg, stroke_width(f));
  svg += "\" d=\"" + d + "\"/>\n";
}

void text_at(std::string& out, double x, double y, const char* anchor, const std::string& text) {
  out += "<text x=\"";
  put(out, x);
  out += "\" y=\"";
  put(out, y);
  out += "\" text-anchor=\"";
  out += anchor;
  out += "\">" + text + "</text>\n";
}

void with_halo(std::string& svg, const MapFrame& f, const std::string& id, const std::string& body) {
  svg += "<g id=\"" + id + "\" font-family=\"sans-serif\" font-size=\"";
  put(svg, f.font);
  svg += "\">\n<g fill=\"";
  svg += kBackground;
  svg += "\" stroke=\"";
  svg += kBackground;
  svg += "\" stroke-width=\"";
  put(svg, f.font / 4);
  svg += "\" stroke-linejoin=\"round\">\n" + body + "</g>\n<g fill=\"";
  svg += kLabel;
  svg += "\">\n" + body + "</g>\n</g>\n";
}

void circle(std::string& svg, double x, double y, double r) {
  svg += "<circle cx=\"";
  put(svg, x);
  svg += "\" cy=\"";
  put(svg, y);
  svg += "\" r=\"";
  put(svg, r);
  svg += "\"/>\n";
}

double dot_radius(const MapFrame& f, double mag_limit, double mag) {
  // Radius 0.7 units at the limit to 5 units 8 magnitudes brighter, as a
  // power of the flux: r = 0.7 x 10^(0.1067 (limit - mag)).
  const double steps = std::clamp(mag_limit - mag, 0.0, 8.0);
  return std::max(0.1, f.width / 1000 * 0.7 * std::pow(5.0 / 0.7, steps / 8.0));
}

std::string grid_labels(const MapFrame& f) {
  std::string t;
  // Hours along the equator, just below it, every 2 h; 12 h at both edges.
  for (int h = 0; h < 24; h += 2) {
    for (const double ra : h == 12 ? std::vector<double>{12.0 - 1e-9, 12.0 + 1e-9} : std::vector<double>{double(h)}) {
      const PlanePoint p = hammer(ra, 0);
      const double x = f.px(p);
      const char* anchor = h != 12 ? "middle" : x < f.cx ? "end" : "start";
      text_at(t, h == 12 ? x + (x < f.cx ? -0.3 : 0.3) * f.font : x, f.py(p) + 1.2 * f.font, anchor,
              std::to_string(h) + "h");
    }
  }
  // Declinations at the left end of each parallel, outside the ellipse.
  for (int dec = -60; dec <= 60; dec += 30) {
    const PlanePoint p = hammer(12.0 - 1e-9, dec);
    text_at(t, f.px(p) - 0.4 * f.font, f.py(p) + 0.35 * f.font, "end",
            (dec > 0 ? "+" : "") + std::to_string(dec) + "\xC2\xB0");  // UTF-8 degree sign
  }
  return t;
}

void great_circles(std::string& svg, const MapFrame& f, GreatCircles which) {
  if (which.galactic) circle_line(svg, f, "galactic-equator", kGalactic, kGalacticPoleRa, kGalacticPoleDec);
  if (which.ecliptic) circle_line(svg, f, "ecliptic", kEcliptic, kEclipticPoleRa, kEclipticPoleDec);
}

void legend(std::string& svg, const MapFrame& f, double mag_limit, bool dots, GreatCircles lines,
            const DensityGrid::Shades& shades) {
  const double top = f.cy + f.ry + 1.2 * f.font;
  const LegendRows at{top, top + 2.2 * f.font};
  std::string labels;
  svg += "<g id=\"legend\">\n";
  if (dots) dot_key(svg, labels, f, mag_limit, at);
  if (!shades.from.empty()) shade_key(svg, labels, f, shades, at);
  line_keys(svg, labels, f, lines, at.top);
  svg += "</g>\n";
  with_halo(svg, f, "legend-labels", labels);
}

}  // namespace vestran::dump
