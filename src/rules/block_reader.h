// getaline over a buffered block of a byte source, the code of record of
// what a catalogue line is. fast/indexed_reader.h finds the same lines
// faster, on this class's block.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "rules/byte_source.h"

namespace vestran {

class BlockReader {
 public:
  static constexpr std::size_t kLineCapacity = 640;  // a line keeps at most 639 characters

  // Given: block_size  bytes read at a time (1 .. 2^31)
  explicit BlockReader(std::size_t block_size);
  virtual ~BlockReader() = default;
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Read from `source` (not owned; nullptr: no input) from its start.
  void attach(ByteSource* source) noexcept;
  // Read no more from the source (it is about to go); what was read, the
  // error state among it, stays.
  void detach() noexcept { source_ = nullptr; }

  // Read the next line.
  // Returned: 0 at the end of the input or after a read error, otherwise
  //   non-zero (the line's first byte as a signed char, 1 for an empty line).
  //   A last line without a line feed comes back with 0 and is still a line.
  // Notes: a line ends at a line feed, which is not part of it; a carriage
  //   return before it stays in the line, and 0x1A is an ordinary byte. A form
  //   feed is dropped and the byte after it is taken in its place whatever it
  //   is (a form feed before a line feed joins two lines). A line longer than
  //   639 characters keeps its first 639; the rest is skipped. A zero byte
  //   ends the line's text (the bytes up to its line feed are still read).
  int getaline();

  // The current line, valid until the next getaline.
  [[nodiscard]] std::string_view line() const noexcept { return line_; }
  [[nodiscard]] bool read_error() const noexcept { return error_; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }

 protected:
  // The block is empty and is about to be read from its start again.
  virtual void block_emptied() noexcept {}
  // Read more bytes into the block behind end_.
  void read_more();
  // The next byte of the input, -1 at its end (or after a read error).
  int next_char();
  // The line given as `length` bytes at `text`, cut to 639 characters and at
  // its first zero byte. Returned: as getaline for a line with a line feed.
  int finish_line(const char* text, std::size_t length);

  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_;
  std::size_t pos_ = 0;  // next byte to read in the block
  std::size_t end_ = 0;  // end of the bytes read into the block
  bool at_end_ = false;
  bool error_ = false;
  int errno_ = 0;
  // A line put together from pieces; on the heap, so that what getaline
  // reads for every line stays in one or two cache lines.
  std::unique_ptr<char[]> line_buf_;
  std::string_view line_;
};

}  // namespace vestran
