/*
 * Sorts a line by shape, then by magnitude, and calls decode_fields only when both tests pass.
 */
#include "rules/line_classifier.h"

#include "base/settings.h"

namespace vestran {

LineClassifier::LineClassifier(const RunSettings& settings, unsigned fields) noexcept
    : dLow_(settings.dLow), dHigh_(settings.dHigh), fields_(fields) {}

LineClass LineClassifier::classify(std::string_view line, StarRecord& star) const noexcept {
  if (!is_star_line(line)) return LineClass::skipped;
  star.br = magnitude_of(line);
  // With dLow 9 and dHigh 5, 9.0 goes on and 5.0 is outside.
  if (!in_window(star.br, dLow_, dHigh_)) return LineClass::outside;
  decode_fields(line, star, fields_);
  return LineClass::selected;
}

}  // namespace vestran
