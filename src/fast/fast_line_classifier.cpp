// FAST LAYER: see fast_line_classifier.h.
#include "fast/fast_line_classifier.h"

#include "base/settings.h"

namespace vestran::fast {

LineClassifier::LineClassifier(const RunSettings& settings, unsigned fields) noexcept
    : dLow_(settings.dLow), dHigh_(settings.dHigh), fields_(fields) {
  // The value of a field of tenths t is t / 10 rounded once (the one
  // correctly rounded division of the atof conversion).
  for (std::size_t t = 0; t < kTenthsValues; ++t) {
    const double m = static_cast<double>(t) / 10;
    tenths_[t] = m;
    in_window_[t] = vestran::in_window(m, dLow_, dHigh_);
    in_window_negative_[t] = vestran::in_window(-m, dLow_, dHigh_);
  }
}

}  // namespace vestran::fast
