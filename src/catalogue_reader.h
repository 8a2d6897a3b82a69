// The catalogue reader: a source of bytes and getaline over a buffered block
// of them. What a line means is star_line.h's and line_classifier.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace vestran {

// Where the reader's bytes come from: the catalogue file, or any other
// source (memory in tests and fuzzing, a decompressing stream).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Read up to n bytes. Returned: the count read, 0 at the end, -1 on a read
  // error with errno set.
  virtual long read(char* into, std::size_t n) = 0;
  // Whether the last 0 from read() was no real end: a read interrupted to
  // stop the run (SIGINT, SIGTERM).
  [[nodiscard]] virtual bool interrupted() const noexcept { return false; }
};

// Reads a catalogue line by line, one large block at a time.
class CatalogueReader {
 public:
  static constexpr std::size_t kLineCapacity = 640;  // a line keeps at most 639 characters
  static constexpr std::size_t kDefaultBlock = 512 * 1024;

  explicit CatalogueReader(std::size_t block_size = kDefaultBlock);
  ~CatalogueReader();
  CatalogueReader(const CatalogueReader&) = delete;
  CatalogueReader& operator=(const CatalogueReader&) = delete;

  // Whether the run is being stopped (a stop signal arrived); asked when a
  // read is interrupted.
  using StopCheck = bool (*)() noexcept;

  // Open the catalogue for reading. A read interrupted by a signal is
  // retried, unless stop_requested (when given) says the run is stopping:
  // the input then ends there (interrupted()).
  // Returned: false when it cannot be opened or is a directory (errno set).
  [[nodiscard]] bool open(const std::string& path, StopCheck stop_requested = nullptr);
  // Read from a source of bytes instead of a file (tests, fuzzing).
  void attach(std::unique_ptr<ByteSource> source);
  void close() noexcept;

  // Read the next line.
  // Returned: 0 at the end of the input or after a read error, otherwise
  //   non-zero (the line's first byte as a signed char, 1 for an empty line).
  //   A last line without a line feed comes back with 0 and is still a line.
  // Notes: a line ends at a line feed, which is not part of it; a carriage
  //   return before it stays in the line, and 0x1A is an ordinary byte. A form
  //   feed is dropped and the byte after it is taken in its place whatever it
  //   is (a form feed before a line feed joins two lines). A line longer than
  //   639 characters keeps its first 639; the rest is skipped.
  int getaline() {
    // The common case, kept inline: the next line feed is known from the
    // index of the block, and the line holds no form feed and no zero byte.
    while (lf_next_ != lf_count_) {
      const std::size_t lf = index_base_ + lf_[lf_next_];
      if (lf < pos_) {  // taken as data after a form feed
        ++lf_next_;
        continue;
      }
      if (lf > clean_until_ || lf - pos_ >= kLineCapacity) break;
      ++lf_next_;
      const char* p = block_.get() + pos_;
      const std::size_t length = lf - pos_;
      pos_ = lf + 1;
      line_ = std::string_view(p, length);
      return length == 0 ? 1 : static_cast<signed char>(p[0]);
    }
    return next_line();
  }

  // The current line, valid until the next getaline: at most 639 characters,
  // ending before its first zero byte (a zero byte ends a line's text).
  [[nodiscard]] std::string_view line() const noexcept { return line_; }

  [[nodiscard]] bool read_error() const noexcept { return error_; }
  // Whether the input ended because a read was interrupted to stop the run.
  // The line that getaline() returned with 0 is then only the start of a
  // line (or empty), never a complete one.
  [[nodiscard]] bool interrupted() const noexcept { return source_ && source_->interrupted(); }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  // Identity of the opened catalogue file (valid after open).
  [[nodiscard]] const struct stat& file_status() const noexcept { return status_; }

 private:
  void fill();
  void fill_reset() noexcept;
  int next_line();
  bool index_more() noexcept;
  int next_char();
  int slow_line();
  int form_feed_line(std::size_t lf);
  int finish_line(const char* text, std::size_t length);

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool error_ = false;
  int errno_ = 0;
  // The index of one piece of the block, [index_base_, indexed_): the offsets
  // from index_base_ of its line feeds (those before lf_next_ are used) and
  // of its form feeds and zero bytes (those before special_next_ lie behind
  // pos_). Every byte is looked at once, in one vectorised pass.
  static constexpr std::size_t kIndexChunk = 8192;
  std::unique_ptr<std::uint32_t[]> lf_;
  std::unique_ptr<std::uint32_t[]> special_;
  std::size_t lf_next_ = 0;
  std::size_t lf_count_ = 0;
  std::size_t special_next_ = 0;
  std::size_t special_count_ = 0;
  std::size_t index_base_ = 0;
  std::size_t indexed_ = 0;
  // No form feed and no zero byte in [pos_, clean_until_).
  std::size_t clean_until_ = 0;
  char line_buf_[kLineCapacity] = {};
  std::string_view line_;
  struct stat status_ = {};
};

}  // namespace vestran
