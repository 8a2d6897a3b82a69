// FAST LAYER. The line classifier of line_classifier.h for a whole run: a
// magnitude field of the common shape (" 9.2", "12.3", "-1.5") is tested
// against a table of the window made for its 1099 values, so a line outside
// the window costs no conversion at all; a selected line is decoded by the
// fixed-shape readers. Same outcome and same values as vestran::LineClassifier
// for every field in `fields` (tests/fast/differential_test.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fast/fixed_fields.h"
#include "fast/line_scan.h"
#include "rules/line_classifier.h"

namespace vestran::fast {

class LineClassifier {
 public:
  explicit LineClassifier(const RunSettings& settings, unsigned fields = kAllFields) noexcept;

  [[nodiscard]] LineClass classify(std::string_view line, StarRecord& star) const noexcept {
    if (!is_star_line(line)) return LineClass::skipped;
    std::uint64_t tenths;
    bool negative;
    if (read_fixed<Lead::sign_or_digit, 1, 1>(
            reinterpret_cast<const unsigned char*>(line.data()) + kMagnitude.offset, tenths, negative)) {
      const auto t = static_cast<std::size_t>(tenths);  // 0 .. 999
      if (!(negative ? in_window_negative_[t] : in_window_[t])) return LineClass::outside;
      // As atof: the significand over ten, one correctly rounded division,
      // done once for each value when the classifier was made.
      star.br = negative ? -tenths_[t] : tenths_[t];
    } else {
      star.br = magnitude_of(line);
      if (!vestran::in_window(star.br, dLow_, dHigh_)) return LineClass::outside;
    }
    if (fields_ != kNoFields) fast::decode_fields(line, star, fields_);
    return LineClass::selected;
  }

  // The window's tables, for the lines counted in one loop
  // (detail::outside_window says `outside` exactly where classify does).
  [[nodiscard]] detail::MagnitudeWindow window() const noexcept {
    return {in_window_.data(), in_window_negative_.data()};
  }

 private:
  static constexpr std::size_t kTenthsValues = 1000;  // "0.0" .. "99.9" (and "-99.9")
  double dLow_;
  double dHigh_;
  unsigned fields_;
  std::array<bool, kTenthsValues> in_window_{};           // +t / 10 in the window
  std::array<bool, kTenthsValues> in_window_negative_{};  // -t / 10 in the window
  std::array<double, kTenthsValues> tenths_{};            // t / 10
};

}  // namespace vestran::fast
