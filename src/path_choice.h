// The one seam between the plain rules and the fast layer: the catalogue
// reader, the conversion loop and the text writer take their getaline, line
// classifier and text formatter from here. A build with VESTRAN_PLAIN_PATH defined runs every line through the
// code of record instead (CMake option VESTRAN_PLAIN_PATH; the test
// plain_vs_fast_run compares the two programs' outputs byte for byte).
#pragma once

#include <cstddef>

#include "block_reader.h"
#include "line_classifier.h"
#include "text_line.h"

#ifndef VESTRAN_PLAIN_PATH
#include "fast/fast_line_classifier.h"
#include "fast/fast_text_line.h"
#include "fast/indexed_reader.h"
#endif

namespace vestran::chosen {

#ifdef VESTRAN_PLAIN_PATH
using LineReader = BlockReader;
using LineClassifier = vestran::LineClassifier;
inline std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  return vestran::format_text_line(star, out);
}
#else
using LineReader = fast::IndexedReader;
using LineClassifier = fast::LineClassifier;
inline std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  return fast::format_text_line(star, out);
}
#endif

}  // namespace vestran::chosen
