// FAST LAYER: see indexed_reader.h.
#include "fast/indexed_reader.h"

#include <algorithm>
#include <cstring>

#include "fast/line_scan.h"

namespace vestran::fast {

IndexedReader::IndexedReader(std::size_t block_size)
    : BlockReader(block_size),
      lf_(new std::uint32_t[kIndexChunk]),
      ff_or_zero_(new std::uint32_t[kIndexChunk]) {}

void IndexedReader::attach(ByteSource* source) noexcept {
  BlockReader::attach(source);
  indexed_ = 0;
  forget_index();
}

void IndexedReader::forget_index() noexcept {
  view_until_ = 0;
  lf_next_ = lf_count_ = ff_or_zero_next_ = ff_or_zero_count_ = 0;
  index_base_ = indexed_;
}

void IndexedReader::block_emptied() noexcept {
  indexed_ = 0;
  forget_index();
}

// The block changes: what was known of its bytes is forgotten; the caller has
// set indexed_ to where the index goes on (what lies before it holds no line
// feed).
void IndexedReader::fill() {
  forget_index();
  read_more();
}

// A line that holds a form feed, in pieces within the block: each form feed is
// dropped and the byte after it taken whatever it is (a line feed too, which
// then joins the next line to this one). `lf` is the first line feed after
// pos_. A line that runs past the bytes in the block goes byte by byte.
int IndexedReader::form_feed_line(std::size_t lf) {
  const char* const b = block_.get();
  std::size_t n = 0;
  const auto append = [&](const char* from, std::size_t k) {
    k = std::min(k, kLineCapacity - 1 - n);
    std::memcpy(line_buf_.get() + n, from, k);
    n += k;
  };
  std::size_t q = pos_;
  for (;;) {
    if (lf < q) {  // the line feed was taken after a form feed: find the next
      const void* hit = std::memchr(b + q, '\n', end_ - q);
      if (hit == nullptr) return BlockReader::getaline();
      lf = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    }
    const void* hit = std::memchr(b + q, '\f', lf - q);
    if (hit == nullptr) {
      append(b + q, lf - q);
      pos_ = lf + 1;
      return finish_line(line_buf_.get(), n);
    }
    const auto ff = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
    append(b + q, ff - q);
    if (ff + 1 >= end_) return BlockReader::getaline();  // the byte after it is not read yet
    append(b + ff + 1, 1);
    q = ff + 2;
  }
}

// Index the next piece of the block.
// Returned: false when the whole block is indexed.
bool IndexedReader::index_more() noexcept {
  if (indexed_ >= end_) return false;
  const std::size_t to = std::min(end_, indexed_ + kIndexChunk);
  detail::ChunkIndex index{lf_.get(), ff_or_zero_.get()};
  index_chunk(block_.get(), indexed_, to, index);
  index_base_ = indexed_;
  lf_count_ = index.lf_count;
  ff_or_zero_count_ = index.ff_or_zero_count;
  lf_next_ = ff_or_zero_next_ = 0;
  indexed_ = to;
  view_until_ = 0;
  return true;
}

// getaline past its inline case: the index runs out, the line holds a form
// feed or a zero byte or is too long, or the block has to be read on.
int IndexedReader::next_line() {
  line_ = {};
  for (;;) {
    while (lf_next_ != lf_count_ && index_base_ + lf_[lf_next_] < pos_) ++lf_next_;
    if (lf_next_ == lf_count_ && index_more()) continue;
    const std::size_t avail = end_ - pos_;
    const char* p = block_.get() + pos_;
    if (lf_next_ != lf_count_) {
      const std::size_t line_end = index_base_ + lf_[lf_next_];
      const std::size_t length = line_end - pos_;
      // The first form feed or zero byte from pos_ on in this piece.
      while (ff_or_zero_next_ != ff_or_zero_count_ && index_base_ + ff_or_zero_[ff_or_zero_next_] < pos_) {
        ++ff_or_zero_next_;
      }
      const std::size_t next_ff_or_zero =
          ff_or_zero_next_ != ff_or_zero_count_ ? index_base_ + ff_or_zero_[ff_or_zero_next_] : indexed_;
      bool is_view = next_ff_or_zero >= line_end;
      if (pos_ < index_base_) {
        // The line began before this piece: look at that part on its own.
        const std::size_t before = index_base_ - pos_;
        is_view = is_view && std::memchr(p, '\f', before) == nullptr &&
                std::memchr(p, '\0', before) == nullptr;
      } else {
        view_until_ = next_ff_or_zero;
      }
      if (!is_view && std::memchr(p, '\f', length) != nullptr) return form_feed_line(line_end);
      ++lf_next_;
      pos_ = line_end + 1;
      if (!is_view || length >= kLineCapacity) return finish_line(p, length);
      // A view of the line in the block, nothing copied.
      line_ = std::string_view(p, length);
      return length == 0 ? 1 : static_cast<signed char>(p[0]);
    }
    if (at_end_ || error_) {
      // The rest of the input is a last line without a line feed.
      if (avail == 0) return 0;
      if (std::memchr(p, '\f', avail) != nullptr) return BlockReader::getaline();
      pos_ = end_;
      finish_line(p, avail);
      return 0;
    }
    if (avail == capacity_) return BlockReader::getaline();  // a line longer than the block
    // Move the start of the line to the front and read on behind it, so that
    // the line stays one piece of the block.
    std::memmove(block_.get(), p, avail);
    pos_ = 0;
    end_ = indexed_ = avail;  // no line feed in what was moved
    fill();
  }
}

}  // namespace vestran::fast
