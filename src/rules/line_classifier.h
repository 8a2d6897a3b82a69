// The line classifier, the code of record: is a catalogue line a star line,
// is its magnitude inside the window, and if so its decoded fields.
// fast/fast_line_classifier.h gives the same outcome and values, faster.
#pragma once

#include <string_view>

#include "rules/star_line.h"

namespace vestran {

struct RunSettings;

enum class LineClass {
  skipped,   // not a star line (32 characters or fewer, or begins with "N")
  outside,   // a star line whose magnitude lies outside the window
  selected,  // a star line inside the window; the StarRecord is filled
};

// The magnitude window: a star of magnitude m is selected when
// dHigh < m <= dLow (dLow the faint end, the larger number). Equal limits
// select nothing.
[[nodiscard]] inline bool in_window(double m, double dLow, double dHigh) noexcept {
  return m <= dLow && m > dHigh;
}

class LineClassifier {
 public:
  // Given: settings  dLow, dHigh: selected when dHigh < magnitude <= dLow
  //        fields    the StarFields a selected line decodes (br always)
  explicit LineClassifier(const RunSettings& settings, unsigned fields = kAllFields) noexcept;

  // Classify the line (without its line feed) and, when it is selected,
  // decode the fields.
  // Returned: star  filled for a selected line; for the others only br may
  //   have been set. Only the shape test and the magnitude field are looked
  //   at for lines outside the window.
  [[nodiscard]] LineClass classify(std::string_view line, StarRecord& star) const noexcept;

 private:
  double dLow_;
  double dHigh_;
  unsigned fields_;
};

}  // namespace vestran
