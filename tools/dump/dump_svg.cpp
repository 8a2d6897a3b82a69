#include "dump_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "dump_svg_draw.h"

namespace vestran::dump {
namespace {

bool on_sky(const Star& s) {
  return std::isfinite(s.ra_h) && std::isfinite(s.dec_deg) && s.dec_deg >= -90 && s.dec_deg <= 90;
}

// The document up to its layers: the XML declaration, the <svg> element,
// the title, the clip path of the sky, the background and the sky's
// ellipse.
void document_head(std::string& svg, const MapFrame& f, const std::string& title) {
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
  put(svg, f.width);
  svg += "\" height=\"";
  put(svg, f.height);
  svg += "\" viewBox=\"0 0 ";
  put(svg, f.width);
  svg += ' ';
  put(svg, f.height);
  svg += "\">\n<title>" + title + "</title>\n";
  std::string ellipse = "cx=\"";
  put(ellipse, f.cx);
  ellipse += "\" cy=\"";
  put(ellipse, f.cy);
  ellipse += "\" rx=\"";
  put(ellipse, f.rx);
  ellipse += "\" ry=\"";
  put(ellipse, f.ry);
  ellipse += "\"";
  svg += "<defs><clipPath id=\"inside-sky\"><ellipse " + ellipse + "/></clipPath></defs>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"";
  svg += kBackground;
  svg += "\"/>\n<ellipse id=\"sky\" " + ellipse + " fill=\"";
  svg += kSkyFill;
  svg += "\" stroke=\"";
  svg += kGrid;
  svg += "\" stroke-width=\"";
  put(svg, stroke_width(f));
  svg += "\"/>\n";
}

// The density layer, clipped to the sky: one path per shade that has cells.
void density_layer(std::string& svg, const DensityGrid::Shades& shades) {
  if (shades.paths.empty()) return;
  svg += "<g id=\"density\" fill=\"";
  svg += kDensity;
  svg += "\" clip-path=\"url(#inside-sky)\">\n";
  for (int k = 0; k < DensityGrid::kShades; ++k) {
    if (shades.paths[static_cast<std::size_t>(k)].empty()) continue;
    svg += "<path fill-opacity=\"";
    put_opacity(svg, DensityGrid::opacity(k));
    svg += "\" d=\"" + shades.paths[static_cast<std::size_t>(k)] + "\"/>\n";
  }
  svg += "</g>\n";
}

}  // namespace

SkyMapBuilder::SkyMapBuilder(const SvgOptions& options, bool has_mag)
    : o_(options), has_mag_(has_mag), f_(options.width), density_(f_.width, f_.height, f_.cx, f_.cy, f_.rx, f_.ry) {}

namespace {
// The dot heap's order: a before b when a is brighter (equal magnitudes in
// record order), so that the faintest kept is on top.
template <class D>
bool brighter(const D& a, const D& b) {
  return a.mag < b.mag || (a.mag == b.mag && a.index < b.index);
}
}  // namespace

void SkyMapBuilder::to_density(const Dot& d) {
  const PlanePoint p = hammer(d.ra_h, d.dec_deg);
  density_.add(f_.px(p), f_.py(p));
}

void SkyMapBuilder::add(const Star& s) {
  if (!on_sky(s)) {
    ++off_map_;
    return;
  }
  const Dot d{s.mag, s.ra_h, s.dec_deg, s.index};
  if (!has_mag_ || !(s.mag <= o_.mag_limit) || o_.max_dots <= 0) {
    to_density(d);
    return;
  }
  if (static_cast<std::int64_t>(dots_.size()) == o_.max_dots) {
    capped_ = true;
    if (!brighter(d, dots_.front())) {
      to_density(d);
      return;
    }
    std::pop_heap(dots_.begin(), dots_.end(), brighter<Dot>);
    to_density(dots_.back());
    dots_.pop_back();
  }
  dots_.push_back(d);
  std::push_heap(dots_.begin(), dots_.end(), brighter<Dot>);
}

std::string SkyMapBuilder::title(std::int64_t star_count) const {
  std::string title = "Sky map: " + std::to_string(star_count) + " stars, " + std::to_string(dots_.size()) + " dots";
  if (has_mag_) {
    // Capped, the dots reach only as faint as the faintest one kept.
    const double limit = capped_ && !dots_.empty() ? dots_.front().mag : o_.mag_limit;
    char buf[32];
    // A float magnitude shown as the catalogue gives it, to 0.01.
    const auto r = capped_ ? std::to_chars(buf, buf + sizeof buf, limit, std::chars_format::fixed, 2)
                           : std::to_chars(buf, buf + sizeof buf, limit);
    title += (capped_ ? ", the brightest, to magnitude " : " to magnitude ") + std::string(buf, r.ptr);
  }
  title += ", " + std::to_string(density_.stars()) + " in the density layer";
  return title;
}

void SkyMapBuilder::draw_dots(std::string& svg) const {
  svg += "<g id=\"stars\" fill=\"";
  svg += kStar;
  svg += "\">\n";
  for (const Dot& d : dots_) {
    const PlanePoint p = hammer(d.ra_h, d.dec_deg);
    circle(svg, f_.px(p), f_.py(p), dot_radius(f_, o_.mag_limit, d.mag));
  }
  svg += "</g>\n";
}

SkyMap SkyMapBuilder::finish(std::int64_t star_count) {
  const MapFrame& f = f_;
  SkyMap map;
  map.off_map = off_map_;
  map.dots = static_cast<std::int64_t>(dots_.size());
  map.density = density_.stars();
  // Faint first, so that a bright star's dot lies on top. Capped, the
  // faintest kept then leads, as the title needs it.
  std::sort(dots_.begin(), dots_.end(), [](const Dot& a, const Dot& b) { return brighter(b, a); });
  const std::string title = this->title(star_count);

  std::string& svg = map.svg;
  document_head(svg, f, title);
  const DensityGrid::Shades shades = density_.shades();
  density_layer(svg, shades);
  grid(svg, f);
  great_circles(svg, f, {o_.galactic, o_.ecliptic});
  draw_dots(svg);
  with_halo(svg, f, "labels", grid_labels(f));
  std::string heading;
  text_at(heading, f.cx, 1.6 * f.font, "middle", title.substr(std::string("Sky map: ").size()));
  with_halo(svg, f, "heading", heading);
  legend(svg, f, o_.mag_limit, has_mag_ && o_.max_dots > 0, {o_.galactic, o_.ecliptic}, shades);
  svg += "</svg>\n";
  return map;
}

}  // namespace vestran::dump
