#include "dump_stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "dump_decode.h"

namespace vestran::dump {
namespace {

constexpr int kBarWidth = 40;   // '#' of the fullest histogram bin
constexpr double kMagEdge = 50; // the histogram holds magnitudes in [-50, 50)
constexpr std::size_t kBrightest = 10;

// v with `decimals` digits after the point, the same in every locale.
std::string fixed(double v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("?");
}

// A column right-aligned in `width`, and at least one blank before it.
std::string pad_left(std::string s, std::size_t width) {
  s.insert(0, s.size() < width ? width - s.size() : 1, ' ');
  return s;
}

std::string sptype_text(const Star& s) {
  char buf[16];
  char* end = put_chars2(buf, s.sptype);
  return "\"" + std::string(buf, end) + "\"";
}

// The shortest arc of right ascension that holds every value: [from, to]
// read eastward, across 0 h when from > to.
struct Arc {
  double from = 0, to = 0;
  bool across_zero = false;
};

Arc ra_arc(std::vector<double> ra) {
  // 24 h (a float rounded up from just below it) is 0 h.
  for (double& h : ra) h = h == 24.0 ? 0.0 : h;
  std::sort(ra.begin(), ra.end());
  Arc arc{ra.front(), ra.back(), false};
  // The largest gap between neighbours is what the arc leaves out; the gap
  // across 0 h (from the last back to the first) wins a tie.
  double widest = 24.0 - ra.back() + ra.front();
  for (std::size_t i = 0; i + 1 < ra.size(); ++i) {
    const double gap = ra[i + 1] - ra[i];
    if (gap > widest) {
      widest = gap;
      arc = Arc{ra[i + 1], ra[i], true};
    }
  }
  return arc;
}

}  // namespace

std::string stats_text(std::string_view label, std::string_view fmt, const SkyFile& sky) {
  std::string t;
  t += "file: " + std::string(label) + "\n";
  t += "format: " + std::string(fmt) + "\n";
  t += "stars: " + std::to_string(sky.star_count) + "\n";
  const bool has_mag = sky.sources.mag >= 0;
  const bool has_pos = sky.sources.has_position();

  // Magnitudes: range, histogram bins of 0.5 (bin k holds k/2 <= mag < (k+1)/2).
  std::vector<const Star*> by_mag;
  std::map<std::int64_t, std::int64_t> bins;
  std::int64_t outside = 0;
  double low = INFINITY, high = -INFINITY;
  for (const Star& s : sky.stars) {
    if (std::isnan(s.mag)) continue;
    by_mag.push_back(&s);
    low = std::min(low, s.mag);
    high = std::max(high, s.mag);
    if (s.mag >= -kMagEdge && s.mag < kMagEdge) {
      ++bins[static_cast<std::int64_t>(std::floor(s.mag * 2))];  // x 2 is exact
    } else {
      ++outside;
    }
  }
  const std::int64_t not_numbers = has_mag ? static_cast<std::int64_t>(sky.stars.size() - by_mag.size()) : 0;
  const char* why_none = !has_mag ? "none (no magnitude in the format)" : "none (no stars)";
  if (!by_mag.empty()) {
    t += "magnitude: " + fixed(low, 2) + " to " + fixed(high, 2) + "\n";
  } else {
    t += std::string("magnitude: ") + why_none + "\n";
  }

  // Positions.
  if (!has_pos) {
    t += "right ascension: none (no right ascension in the format)\n";
    t += "right ascension arc: none (no right ascension in the format)\n";
    t += "declination: none (no declination in the format)\n";
  } else {
    std::vector<double> ra;
    double south = INFINITY, north = -INFINITY;
    for (const Star& s : sky.stars) {
      if (std::isfinite(s.ra_h)) ra.push_back(s.ra_h);
      if (std::isfinite(s.dec_deg)) {
        south = std::min(south, s.dec_deg);
        north = std::max(north, s.dec_deg);
      }
    }
    const bool in_day = std::all_of(ra.begin(), ra.end(), [](double h) { return h >= 0 && h <= 24; });
    if (ra.empty()) {
      t += "right ascension: none (no stars)\n";
      t += "right ascension arc: none (no stars)\n";
    } else {
      const auto [lo, hi] = std::minmax_element(ra.begin(), ra.end());
      t += "right ascension: " + fixed(*lo, 6) + " to " + fixed(*hi, 6) + " h\n";
      if (in_day) {
        const Arc arc = ra_arc(std::move(ra));
        t += "right ascension arc: " + fixed(arc.from, 6) + " to " + fixed(arc.to, 6) + " h" +
             (arc.across_zero ? " (across 0 h)" : "") + "\n";
      } else {
        // Values outside a day (a damaged file) have no arc.
        t += "right ascension arc: none (values outside 0 to 24 h)\n";
      }
    }
    if (south <= north) {
      t += "declination: " + fixed(south, 6) + " to " + fixed(north, 6) + " deg\n";
    } else {
      t += "declination: none (no stars)\n";
    }
  }

  // Histogram.
  if (bins.empty()) {
    t += std::string("magnitude histogram: ") + why_none + "\n";
  } else {
    t += "magnitude histogram: 0.5 mag bins, from <= mag < to\n";
    t += "   from     to    stars\n";
    std::int64_t fullest = 0;
    for (const auto& [bin, n] : bins) fullest = std::max(fullest, n);
    for (std::int64_t k = bins.begin()->first; k <= bins.rbegin()->first; ++k) {
      const auto it = bins.find(k);
      const std::int64_t n = it == bins.end() ? 0 : it->second;
      std::int64_t bar = (n * kBarWidth + fullest / 2) / fullest;
      if (n > 0 && bar == 0) bar = 1;
      t += pad_left(fixed(static_cast<double>(k) / 2, 2), 7) + pad_left(fixed(static_cast<double>(k + 1) / 2, 2), 7) +
           pad_left(std::to_string(n), 9) + (bar > 0 ? "  " + std::string(static_cast<std::size_t>(bar), '#') : "") +
           "\n";
    }
  }
  if (outside > 0) t += "magnitude outside -50 to 50: " + std::to_string(outside) + "\n";
  if (not_numbers > 0) t += "magnitude not a number: " + std::to_string(not_numbers) + "\n";

  // The brightest stars; equal magnitudes in record order.
  if (by_mag.empty()) {
    t += std::string("brightest: ") + why_none + "\n";
    return t;
  }
  const std::size_t k = std::min(kBrightest, by_mag.size());
  std::partial_sort(by_mag.begin(), by_mag.begin() + static_cast<std::ptrdiff_t>(k), by_mag.end(),
                    [](const Star* a, const Star* b) { return a->mag < b->mag || (a->mag == b->mag && a->index < b->index); });
  t += "brightest: " + std::to_string(k) + " of " + std::to_string(by_mag.size()) + " stars, brightest first\n";
  t += "  rank     index   number      mag        ra_h      dec_deg  sptype\n";
  auto or_dash = [](bool has, const std::string& s) { return has ? s : std::string("-"); };
  for (std::size_t i = 0; i < k; ++i) {
    const Star& s = *by_mag[i];
    t += pad_left(std::to_string(i + 1), 6) + pad_left(std::to_string(s.index), 10) +
         pad_left(or_dash(sky.sources.number >= 0, std::to_string(s.number)), 9) + pad_left(fixed(s.mag, 2), 9) +
         pad_left(or_dash(has_pos, fixed(s.ra_h, 6)), 12) + pad_left(or_dash(has_pos, fixed(s.dec_deg, 6)), 13) +
         "  " + or_dash(sky.sources.sptype >= 0, sptype_text(s)) + "\n";
  }
  return t;
}

}  // namespace vestran::dump
