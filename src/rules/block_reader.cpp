/*
 * Splits a byte source into lines while holding one block of it in memory. getaline pulls bytes
 * through next_char, which refills the block only when it is used up, and finish_line sets the
 * view that line() returns. End and error both stick: after either, read_more leaves the source
 * alone until attach clears them.
 */
#include "rules/block_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vestran {

// The clamp is repeated because block_ is declared, and so initialised, before capacity_.
BlockReader::BlockReader(std::size_t block_size)
    : block_(new char[std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)]),
      capacity_(std::clamp<std::size_t>(block_size, 1, std::size_t{1} << 31)),
      line_buf_(new char[kLineCapacity]()) {}

void BlockReader::attach(ByteSource* source) noexcept {
  source_ = source;
  pos_ = end_ = 0;
  at_end_ = error_ = false;
  errno_ = 0;
  line_ = {};
}

void BlockReader::read_more() {
  if (at_end_ || error_ || source_ == nullptr) {
    at_end_ = at_end_ || source_ == nullptr;
    return;
  }
  // Needs end_ below capacity_: a request for 0 bytes could return 0, which is taken as the end.
  const long got = source_->read(block_.get() + end_, capacity_ - end_);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
  } else if (got == 0) {
    at_end_ = true;
  } else {
    error_ = true;
    errno_ = errno;
  }
}

int BlockReader::next_char() {
  if (pos_ == end_) {
    pos_ = end_ = 0;
    block_emptied();
    read_more();
    if (pos_ == end_) return -1;
  }
  // Unsigned, so that byte 0xFF gives 255 and not the -1 of the end.
  return static_cast<unsigned char>(block_[pos_++]);
}

int BlockReader::finish_line(const char* text, std::size_t length) {
  length = std::min(length, kLineCapacity - 1);
  if (const void* zero = std::memchr(text, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
  }
  line_ = std::string_view(text, length);
  return length == 0 ? 1 : static_cast<signed char>(text[0]);
}

int BlockReader::getaline() {
  std::size_t n = 0;
  for (;;) {
    int c = next_char();
    if (c == '\n') return finish_line(line_buf_.get(), n);
    if (c < 0) break;
    if (c == '\f') {
      c = next_char();  // taken whatever it is, even a line feed
      if (c < 0) break;
    }
    if (n < kLineCapacity - 1) line_buf_[n++] = static_cast<char>(c);
  }
  finish_line(line_buf_.get(), n);
  return 0;
}

}  // namespace vestran
