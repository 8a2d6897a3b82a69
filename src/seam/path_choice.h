// The one seam between the plain rules and the fast layer: the catalogue
// reader, the conversion loop and the writers take their getaline, line
// classifier, text formatter, record encoder and gzip decoder from here, the
// loop its counting of lines outside the window, and the writers the digits
// of a selected line (SelectedLine; fast/fast_star_line.h, always compiled,
// used only here).
// A build with VESTRAN_PLAIN_PATH defined runs every line through the
// code of record instead (CMake option VESTRAN_PLAIN_PATH; the test
// plain_vs_fast_run compares the two programs' outputs byte for byte).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "fast/fast_star_line.h"
#include "gzip/inflater.h"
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

// The record's plan, made once for a run, and the outputs of a line's
// digits (only for digits that read_fixed_line gave: never on the plain
// path).
using RecordEncoder = fast::RecordEncoder;
using FixedLine = fast::FixedLine;
inline bool encode(const RecordEncoder& encoder, const FixedLine& digits, char* out,
                   std::size_t& written) noexcept {
  return encoder.encode(digits, out, written);
}
inline std::size_t text_line(const FixedLine& digits, char* out) noexcept {
  return fast::text_line(digits, out);
}

// A selected line on its way to the outputs, read once for both: its digits
// where it has the catalogue's own shape (read_fixed_line), and its
// StarRecord, decoded by the plain rules only when an output needs it. One
// for the run, kept from star to star: read_fixed_line sets every member of
// the field groups it is asked for, the only ones the writers then read (a
// FixedLine made afresh for every star cost a 64-byte clearing each).
class SelectedLine {
 public:
  // `fields`: the StarFields the outputs show (fields_needed).
  explicit SelectedLine(unsigned fields) noexcept : fields_(fields) {}
  // Where the classifier puts the magnitude of each line it looks at.
  [[nodiscard]] StarRecord& classified() noexcept { return star_; }
  // The line the classifier selected (valid while it is written).
  SelectedLine& take(std::string_view line) noexcept {
    line_ = line;
    shaped_ = false;
    decoded_ = false;
    return *this;
  }
  // Read its digits, for the outputs that can use them.
  void read_digits() noexcept { shaped_ = chosen::read_fixed_line(line_, fixed_, fields_); }
  [[nodiscard]] std::string_view line() const noexcept { return line_; }
  [[nodiscard]] unsigned fields() const noexcept { return fields_; }
  // Its digits, or nullptr: not read, or not of the shape.
  [[nodiscard]] const FixedLine* digits() const noexcept { return shaped_ ? &fixed_ : nullptr; }
  // Its star by the plain rules (br as the classifier set it).
  [[nodiscard]] const StarRecord& star() noexcept {
    if (!decoded_) decode_fields(line_, star_, fields_);
    decoded_ = true;
    return star_;
  }

 private:
  std::string_view line_;
  unsigned fields_;
  bool shaped_ = false;
  bool decoded_ = false;
  StarRecord star_;
  FixedLine fixed_;
};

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

// The gzip decoder: ISA-L (the fast layer's, about three times as fast as
// zlib on a gzip -9 file of the catalogue's size, bench/run.sh) before
// zlib; the plain build the other way round. Null when the build has
// neither or none of their libraries opens: gzip input is then refused.
inline std::unique_ptr<Inflater> make_inflater() {
#ifdef VESTRAN_PLAIN_PATH
  constexpr InflaterKind kFirst = InflaterKind::zlib, kThen = InflaterKind::isal;
#else
  constexpr InflaterKind kFirst = InflaterKind::isal, kThen = InflaterKind::zlib;
#endif
  if (auto inflater = vestran::make_inflater(kFirst)) return inflater;
  return vestran::make_inflater(kThen);
}

}  // namespace vestran::chosen
