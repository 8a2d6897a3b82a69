// The one seam between the plain rules and the fast layer: the catalogue
// reader, the conversion loop and the writers take their getaline, line
// classifier, text formatter and record encoder from here, and the loop its
// counting of lines outside the window and its outputs of selected lines
// from their digits (fast/fast_star_line.h, always compiled, used only here).
// A build with VESTRAN_PLAIN_PATH defined runs every line through the
// code of record instead (CMake option VESTRAN_PLAIN_PATH; the test
// plain_vs_fast_run compares the two programs' outputs byte for byte).
#pragma once

#include <cstddef>

#include <string_view>

#include "fast/fast_star_line.h"
#include "rules/block_reader.h"
#include "rules/line_classifier.h"
#include "rules/record_encoding.h"
#include "rules/text_line.h"

#ifndef VESTRAN_PLAIN_PATH
#include "fast/fast_line_classifier.h"
#include "fast/fast_text_line.h"
#include "fast/indexed_reader.h"
#include "fast/soft_shortcuts.h"
#endif

namespace vestran::chosen {

#ifdef VESTRAN_PLAIN_PATH
using LineReader = BlockReader;
using LineClassifier = vestran::LineClassifier;
inline std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  return vestran::format_text_line(star, out);
}
// Lines outside the window counted in one loop: none (every line is read
// and classified on its own).
inline long skip_outside(LineReader&, const LineClassifier&, long) noexcept { return 0; }
// The outputs of selected lines from their digits: never (decoded, encoded
// and formatted by the plain rules).
inline bool read_fixed_line(std::string_view, fast::FixedLine&, unsigned) noexcept { return false; }
inline fast::RecordEncoder::Encoded encode_line(const fast::RecordEncoder&, std::string_view, unsigned,
                                                char*, std::size_t&) noexcept {
  return fast::RecordEncoder::Encoded::unshaped;
}
#else
using LineReader = fast::IndexedReader;
using LineClassifier = fast::LineClassifier;
inline std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  return fast::format_text_line(star, out);
}
inline long skip_outside(LineReader& reader, const LineClassifier& classifier, long most) noexcept {
  return reader.skip_outside(classifier.window(), most);
}
inline bool read_fixed_line(std::string_view line, fast::FixedLine& out, unsigned fields) noexcept {
  return fast::read_fixed_line(line, out, fields);
}
inline fast::RecordEncoder::Encoded encode_line(const fast::RecordEncoder& encoder, std::string_view line,
                                                unsigned fields, char* out, std::size_t& written) noexcept {
  return encoder.encode_line(line, fields, out, written);
}
#endif

// The binary record: with the software extended type, its 16-bit codes
// through the fast layer's shortcuts.
#if !defined(VESTRAN_PLAIN_PATH) && VESTRAN_SOFT_EXTENDED && VESTRAN_SOFT_FAST_PATHS
inline std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept {
  return encode_fields_with<fast::soft::Codes>(fmtmp, star, out);
}
#else
inline std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept {
  return vestran::encode_fields(fmtmp, star, out);
}
#endif

}  // namespace vestran::chosen
