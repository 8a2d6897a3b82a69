// FAST LAYER. getaline of block_reader.h from an index of the block: one
// vectorised pass (line_scan.h) lists the line feeds, form feeds and zero
// bytes of each piece of it, so that a line without a form feed or a zero
// byte is a view of the block, found without looking at its bytes again.
// Everything else (form feeds, zero bytes, long lines, the end of the input)
// takes the plain byte-by-byte reading of BlockReader. With the index used
// up, a line is first looked for on its own (detail::find_line), and the
// lines a run only counts are consumed in one loop (skip_outside). The same
// lines as
// BlockReader::getaline (tests/reading/catalogue_reader_test.cpp, reader
// property tests; tests/fast/differential_test.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fast/line_scan.h"
#include "rules/block_reader.h"

namespace vestran::fast {

class IndexedReader : public BlockReader {
 public:
  explicit IndexedReader(std::size_t block_size);

  void attach(ByteSource* source) noexcept;

  int getaline() {
    // The common case, kept inline: the next line feed is known from the
    // index, and no form feed or zero byte lies before it.
    while (lf_next_ != lf_count_) {
      const std::size_t lf = index_base_ + lf_[lf_next_];
      if (lf < pos_) {  // taken as data after a form feed
        ++lf_next_;
        continue;
      }
      if (lf > view_until_ || lf - pos_ >= kLineCapacity) break;
      ++lf_next_;
      const char* p = block_.get() + pos_;
      const std::size_t length = lf - pos_;
      pos_ = lf + 1;
      line_ = std::string_view(p, length);
      return length == 0 ? 1 : static_cast<signed char>(p[0]);
    }
    // With the index used up, the next line found on its own.
    if (lf_next_ == lf_count_) {
      detail::FoundLine found;
      if (detail::find_line(block_.get(), pos_, end_, guess_, found)) {
        guess_ = found.length;
        pos_ = found.next;
        index_from_here();
        line_ = std::string_view(block_.get() + found.text, found.length);
        return found.length == 0 ? 1 : static_cast<signed char>(line_[0]);
      }
    }
    return next_line();
  }

  // Consume, in one loop, the lines ahead that getaline would return as
  // views of the block and that lie outside the magnitude window (as
  // detail::outside_window), at most `most` of them. Nothing else changes:
  // the next getaline returns the first line not consumed, as if getaline
  // had been called for each consumed line. Returned: the number consumed.
  long skip_outside(detail::MagnitudeWindow window, long most) noexcept {
    // In locals: the members would be stored and loaded again around every
    // look at the line's bytes, which may alias them.
    const char* const block = block_.get();
    const std::uint32_t* const lf_at = lf_.get() + lf_next_;
    const std::size_t lines = std::min<std::size_t>(lf_count_ - lf_next_, static_cast<std::size_t>(most));
    const std::size_t base = index_base_, view_until = view_until_;
    std::size_t pos = pos_;
    std::size_t n = 0;
    for (; n < lines; ++n) {
      const std::size_t lf = base + lf_at[n];
      if (lf < pos || lf > view_until || lf - pos >= kLineCapacity) break;
      if (!detail::outside_window(block + pos, lf - pos, window)) break;
      pos = lf + 1;
    }
    lf_next_ += n;
    pos_ = pos;
    long done = static_cast<long>(n);
    if (lf_next_ == lf_count_ && done < most) {
      // The index is used up: on with the line finder.
      done += detail::skip_outside(block, pos_, end_, window, most - done);
      index_from_here();
    }
    return done;
  }

 private:
  // After lines were taken past the indexed piece: the index goes on from
  // the next line (nothing before it is needed again).
  void index_from_here() noexcept {
    if (pos_ > indexed_) {
      indexed_ = pos_;
      forget_index();
    }
  }
  void block_emptied() noexcept override;
  void forget_index() noexcept;
  void fill();
  bool index_more() noexcept;
  int next_line();
  int form_feed_line(std::size_t lf);

  // The index of one piece of the block, [index_base_, indexed_): the offsets
  // from index_base_ of its line feeds (those before lf_next_ are used) and
  // of its form feeds and zero bytes (those before ff_or_zero_next_ lie
  // behind pos_).
  static constexpr std::size_t kIndexChunk = 8192;
  std::unique_ptr<std::uint32_t[]> lf_;
  std::unique_ptr<std::uint32_t[]> ff_or_zero_;
  std::size_t lf_next_ = 0;
  std::size_t lf_count_ = 0;
  std::size_t ff_or_zero_next_ = 0;
  std::size_t ff_or_zero_count_ = 0;
  std::size_t index_base_ = 0;
  std::size_t indexed_ = 0;
  // No form feed and no zero byte in [pos_, view_until_): a line ending
  // there is a plain view of the block.
  std::size_t view_until_ = 0;
  // The length of the line find_line found last: the guess for the next.
  std::size_t guess_ = 0;
};

}  // namespace vestran::fast
