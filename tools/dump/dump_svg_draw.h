// The pieces of the sky map as SVG text: the colours, the number formats
// of the document, the grid and its labels, the great circles, text on a
// halo, the dots and the legend. Each appends to the document it is given;
// the order of the layers is the map's (dump_svg.cpp).
#pragma once

#include <string>

#include "dump_density.h"
#include "dump_projection.h"

namespace vestran::dump {

// The colours of the map.
inline constexpr const char* kBackground = "#0b1020";
inline constexpr const char* kSkyFill = "#121d3a";
inline constexpr const char* kGrid = "#6a8bbb";
inline constexpr const char* kLabel = "#c3d3e8";
inline constexpr const char* kDensity = "#8fb3ff";
inline constexpr const char* kStar = "#ffffff";
inline constexpr const char* kGalactic = "#e0a060";
inline constexpr const char* kEcliptic = "#d0d070";

// Pixel coordinates with one decimal ("-0" as "0", no ".0"), the same in
// every locale.
void put(std::string& out, double v);
// An opacity with two decimals, enough to keep the shades apart.
void put_opacity(std::string& out, double v);

// The width of the map's lines: 1 pixel per 1200 of width, at least 1.
[[nodiscard]] double stroke_width(const MapFrame& f);

// A <text> element at (x, y) with the given text-anchor.
void text_at(std::string& out, double x, double y, const char* anchor, const std::string& text);
// The text elements of `body` twice, in a group `id`: first as a dark halo,
// then the text itself, so that it reads on dots and shades alike.
void with_halo(std::string& svg, const MapFrame& f, const std::string& id, const std::string& body);

// A <circle> element, and the radius of a star's dot: 0.7 pixels per 1000
// of width at the limit to 5 pixels 8 magnitudes brighter.
void circle(std::string& svg, double x, double y, double r);
[[nodiscard]] double dot_radius(const MapFrame& f, double mag_limit, double mag);

// The grid of every hour of right ascension and every 30 degrees of
// declination; its labels (the hours along the equator, the declinations
// outside the ellipse), to be drawn on a halo.
void grid(std::string& svg, const MapFrame& f);
[[nodiscard]] std::string grid_labels(const MapFrame& f);

// The great circles a map draws.
struct GreatCircles {
  bool galactic = false, ecliptic = false;
};
// The galactic equator and the ecliptic, each when asked for.
void great_circles(std::string& svg, const MapFrame& f, GreatCircles which);

// Below the sky: dot sizes against magnitude on the left (when there are
// dots, mag_limit the faintest), density shades against stars per square
// degree on the right (when there are shades), the lines drawn; its labels
// on a halo.
void legend(std::string& svg, const MapFrame& f, double mag_limit, bool dots, GreatCircles lines,
            const DensityGrid::Shades& shades);

}  // namespace vestran::dump
