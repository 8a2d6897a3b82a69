// vestran-dump --stats: what a selection holds, as plain text for a
// terminal and a script alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dump_sky.h"

namespace vestran::dump {

// The statistics of a file's stars, in this order, one "key: value" line
// each (a quantity the format lacks, or a file without stars, reads "none"):
//   file: NAME / format: FMT / stars: N
//   magnitude: LOW to HIGH              (2 decimals)
//   right ascension: LOW to HIGH h      (6 decimals)
//   right ascension arc: FROM to TO h   the shortest arc holding every star,
//                                       "(across 0 h)" when it passes 0 h
//   declination: LOW to HIGH deg        (6 decimals)
//   magnitude histogram: 0.5 mag bins, from <= mag < to
//     a table "from to stars" and a bar of '#' (40 for the fullest bin),
//     every bin from the faintest to the brightest, empty ones included
//   brightest: K of N stars, brightest first
//     a table "rank index number mag ra_h dec_deg sptype", the spectral type
//     in double quotes (escaped as the dump prints it, and a '"' as \x22)
// Magnitudes outside -50 to +50 and values that are not numbers are left out
// of the histogram and counted on a line of their own.
// The stars are counted one at a time in constant memory (about 4 MB): the
// arc of right ascension from the lowest and highest value in each of
// 262144 equal steps of 24 h, exact when its gap is wider than a step
// (0.33 s of time), as it is unless the stars fill the whole day.
class SkyStats {
 public:
  explicit SkyStats(const Sources& sources);
  void add(const Star& star);
  [[nodiscard]] std::string text(std::string_view label, std::string_view fmt, std::int64_t star_count) const;

 private:
  static constexpr int kBins = 200;        // 0.5 mag from -50 to +50
  static constexpr std::size_t kBrightest = 10;
  static constexpr std::size_t kSteps = 1 << 18;

  // The parts of text(), each appended to t.
  void position_lines(std::string& t) const;
  void histogram_lines(std::string& t, const char* why_none) const;
  void brightest_lines(std::string& t, const char* why_none) const;

  Sources sources_;
  std::int64_t stars_ = 0, with_mag_ = 0, outside_ = 0, not_numbers_ = 0;
  double mag_low_, mag_high_, ra_low_, ra_high_, dec_low_, dec_high_;
  bool ra_in_day_ = true;
  std::int64_t ras_ = 0;
  std::array<std::int64_t, kBins> bins_{};
  std::vector<Star> brightest_;            // at most kBrightest, brightest first
  std::vector<double> step_low_, step_high_;  // per step of right ascension; low > high when empty
};

}  // namespace vestran::dump
