// FAST LAYER. getaline of block_reader.h from an index of the block: one
// vectorised pass (line_scan.h) lists the line feeds, form feeds and zero
// bytes of each piece of it, so that a line without a form feed or a zero
// byte is a view of the block, found without looking at its bytes again.
// Everything else (form feeds, zero bytes, long lines, the end of the input)
// takes the plain byte-by-byte reading of BlockReader. The same lines as
// BlockReader::getaline (tests/unit/catalogue_reader_test.cpp, reader
// property tests; tests/unit/differential_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "block_reader.h"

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
    return next_line();
  }

 private:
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
};

}  // namespace vestran::fast
