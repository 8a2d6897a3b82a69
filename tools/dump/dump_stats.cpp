#include "dump_stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dump_decode.h"

namespace vestran::dump {
namespace {

constexpr int kBarWidth = 40;   // '#' of the fullest histogram bin
constexpr double kMagEdge = 50; // the histogram holds magnitudes in [-50, 50)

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
  char* end = put_chars2(buf, s.sptype, true);
  return "\"" + std::string(buf, end) + "\"";
}

bool brighter(const Star& a, const Star& b) { return a.mag < b.mag || (a.mag == b.mag && a.index < b.index); }

// The shortest arc of right ascension that holds every value: [from, to]
// read eastward, across 0 h when from > to.
struct Arc {
  double from = 0, to = 0;
  bool across_zero = false;
};

// The shortest arc of right ascension that holds every value: the largest
// gap between neighbours is what it leaves out, the gap across 0 h (from
// the last back to the first) winning a tie. Inside one step no gap can be
// wider than the step, so the widest lies between steps when it is wider.
Arc arc_of(const std::vector<double>& step_low_, const std::vector<double>& step_high_) {
  double first = INFINITY, last = -INFINITY, prev_high = -INFINITY;
  Arc arc;
  double widest = -1;
  for (std::size_t k = 0; k < step_low_.size(); ++k) {
    if (step_low_[k] > step_high_[k]) continue;
    if (first == INFINITY) first = step_low_[k];
    if (prev_high != -INFINITY) {
      const double gap = step_low_[k] - prev_high;
      if (gap > widest) {
        widest = gap;
        arc = Arc{step_low_[k], prev_high, true};
      }
    }
    prev_high = last = step_high_[k];
  }
  if (24.0 - last + first >= widest) arc = Arc{first, last, false};
  return arc;
}

}  // namespace

SkyStats::SkyStats(const Sources& sources)
    : sources_(sources),
      mag_low_(INFINITY), mag_high_(-INFINITY), ra_low_(INFINITY), ra_high_(-INFINITY),
      dec_low_(INFINITY), dec_high_(-INFINITY),
      step_low_(sources.has_position() ? kSteps : 0, INFINITY),
      step_high_(sources.has_position() ? kSteps : 0, -INFINITY) {}

void SkyStats::add(const Star& s) {
  ++stars_;
  if (!std::isnan(s.mag)) {
    ++with_mag_;
    mag_low_ = std::min(mag_low_, s.mag);
    mag_high_ = std::max(mag_high_, s.mag);
    if (s.mag >= -kMagEdge && s.mag < kMagEdge) {
      ++bins_[static_cast<std::size_t>(std::floor(s.mag * 2) + kMagEdge * 2)];  // x 2 is exact
    } else {
      ++outside_;
    }
    // The brightest so far, brightest first; equal magnitudes in record order.
    if (brightest_.size() < kBrightest || brighter(s, brightest_.back())) {
      const auto at = std::upper_bound(brightest_.begin(), brightest_.end(), s, brighter);
      brightest_.insert(at, s);
      if (brightest_.size() > kBrightest) brightest_.pop_back();
    }
  } else if (sources_.mag >= 0) {
    ++not_numbers_;
  }
  if (!sources_.has_position()) return;
  if (std::isfinite(s.ra_h)) {
    ++ras_;
    ra_low_ = std::min(ra_low_, s.ra_h);
    ra_high_ = std::max(ra_high_, s.ra_h);
    if (s.ra_h >= 0 && s.ra_h <= 24) {
      // 24 h (a float rounded up from just below it) is 0 h.
      const double h = s.ra_h == 24.0 ? 0.0 : s.ra_h;
      const auto k = std::min(kSteps - 1, static_cast<std::size_t>(h / 24.0 * kSteps));
      step_low_[k] = std::min(step_low_[k], h);
      step_high_[k] = std::max(step_high_[k], h);
    } else {
      ra_in_day_ = false;
    }
  }
  if (std::isfinite(s.dec_deg)) {
    dec_low_ = std::min(dec_low_, s.dec_deg);
    dec_high_ = std::max(dec_high_, s.dec_deg);
  }
}

std::string SkyStats::text(std::string_view label, std::string_view fmt, std::int64_t star_count) const {
  std::string t;
  t += "file: " + std::string(label) + "\n";
  t += "format: " + std::string(fmt) + "\n";
  t += "stars: " + std::to_string(star_count) + "\n";
  const char* why_none = sources_.mag < 0 ? "none (no magnitude in the format)" : "none (no stars)";
  if (with_mag_ > 0) {
    t += "magnitude: " + fixed(mag_low_, 2) + " to " + fixed(mag_high_, 2) + "\n";
  } else {
    t += std::string("magnitude: ") + why_none + "\n";
  }
  position_lines(t);
  histogram_lines(t, why_none);
  brightest_lines(t, why_none);
  return t;
}

void SkyStats::position_lines(std::string& t) const {
  if (!sources_.has_position()) {
    t += "right ascension: none (no right ascension in the format)\n";
    t += "right ascension arc: none (no right ascension in the format)\n";
    t += "declination: none (no declination in the format)\n";
    return;
  }
  if (ras_ == 0) {
    t += "right ascension: none (no stars)\n";
    t += "right ascension arc: none (no stars)\n";
  } else {
    t += "right ascension: " + fixed(ra_low_, 6) + " to " + fixed(ra_high_, 6) + " h\n";
    if (ra_in_day_) {
      const Arc arc = arc_of(step_low_, step_high_);
      t += "right ascension arc: " + fixed(arc.from, 6) + " to " + fixed(arc.to, 6) + " h" +
           (arc.across_zero ? " (across 0 h)" : "") + "\n";
    } else {
      // Values outside a day (a damaged file) have no arc.
      t += "right ascension arc: none (values outside 0 to 24 h)\n";
    }
  }
  if (dec_low_ <= dec_high_) {
    t += "declination: " + fixed(dec_low_, 6) + " to " + fixed(dec_high_, 6) + " deg\n";
  } else {
    t += "declination: none (no stars)\n";
  }
}

void SkyStats::histogram_lines(std::string& t, const char* why_none) const {
  // Bin k holds k/2 <= mag < (k+1)/2 (k from -100), every bin from the
  // first to the last that holds a star.
  int lo = 0, hi = -1;
  std::int64_t fullest = 0;
  for (int k = 0; k < kBins; ++k) {
    if (bins_[static_cast<std::size_t>(k)] == 0) continue;
    if (hi < 0) lo = k;
    hi = k;
    fullest = std::max(fullest, bins_[static_cast<std::size_t>(k)]);
  }
  if (hi < 0) {
    t += std::string("magnitude histogram: ") + why_none + "\n";
  } else {
    t += "magnitude histogram: 0.5 mag bins, from <= mag < to\n";
    t += "   from     to    stars\n";
    for (int k = lo; k <= hi; ++k) {
      const std::int64_t n = bins_[static_cast<std::size_t>(k)];
      std::int64_t bar = (n * kBarWidth + fullest / 2) / fullest;
      if (n > 0 && bar == 0) bar = 1;
      const double from = (k - kMagEdge * 2) / 2;
      t += pad_left(fixed(from, 2), 7) + pad_left(fixed(from + 0.5, 2), 7) + pad_left(std::to_string(n), 9) +
           (bar > 0 ? "  " + std::string(static_cast<std::size_t>(bar), '#') : "") + "\n";
    }
  }
  if (outside_ > 0) t += "magnitude outside -50 to 50: " + std::to_string(outside_) + "\n";
  if (not_numbers_ > 0) t += "magnitude not a number: " + std::to_string(not_numbers_) + "\n";
}

void SkyStats::brightest_lines(std::string& t, const char* why_none) const {
  // Equal magnitudes in record order.
  if (brightest_.empty()) {
    t += std::string("brightest: ") + why_none + "\n";
    return;
  }
  t += "brightest: " + std::to_string(brightest_.size()) + " of " + std::to_string(with_mag_) +
       " stars, brightest first\n";
  t += "  rank     index   number      mag        ra_h      dec_deg  sptype\n";
  const bool has_pos = sources_.has_position();
  auto or_dash = [](bool has, const std::string& s) { return has ? s : std::string("-"); };
  for (std::size_t i = 0; i < brightest_.size(); ++i) {
    const Star& s = brightest_[i];
    t += pad_left(std::to_string(i + 1), 6) + pad_left(std::to_string(s.index), 10) +
         pad_left(or_dash(sources_.number >= 0, std::to_string(s.number)), 9) + pad_left(fixed(s.mag, 2), 9) +
         pad_left(or_dash(has_pos, fixed(s.ra_h, 6)), 12) + pad_left(or_dash(has_pos, fixed(s.dec_deg, 6)), 13) +
         "  " + or_dash(sources_.sptype >= 0, sptype_text(s)) + "\n";
  }
}

}  // namespace vestran::dump
