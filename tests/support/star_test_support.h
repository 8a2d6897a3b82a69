// What the unit tests call beside the program's own interface: the whole
// plain decoding of a line, and the plain classifier for one line.
#pragma once

#include <string_view>

#include "base/settings.h"
#include "rules/line_classifier.h"
#include "rules/star_line.h"

namespace vestran {

// Every field of a star line by the plain rules, br included.
inline void decode_star(std::string_view line, StarRecord& star, unsigned fields = kAllFields) noexcept {
  star.br = magnitude_of(line);
  decode_fields(line, star, fields);
}

// The plain classifier's verdict on one line, every field decoded.
inline LineClass classify_line(std::string_view line, const RunSettings& settings,
                               StarRecord& star) noexcept {
  return LineClassifier(settings).classify(line, star);
}

}  // namespace vestran
