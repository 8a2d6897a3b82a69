// A buffered output file on a descriptor: large block writes, every failure
// remembered, and a way back to the length the file had when the run began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vestran {

class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  enum class Mode { replace, append };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Open `path` for writing without changing it yet (no truncation). The
  // caller checks identity() and then calls start().
  // Returned: false when it cannot be opened (errno set).
  [[nodiscard]] bool open(const std::string& path);
  // Replace: empty the file. Append: position at its end. Remembers the
  // length the file has afterwards, for rollback().
  [[nodiscard]] bool start(Mode mode);

  [[nodiscard]] const struct stat& identity() const noexcept { return status_; }
  [[nodiscard]] bool is_regular() const noexcept { return S_ISREG(status_.st_mode); }

  // Room for at least n bytes at the end of the buffer (n <= kBufferSize);
  // write into it, then commit what was written.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (kBufferSize - used_ < n) flush_buffer();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) noexcept { used_ += n; }
  void write(std::string_view bytes);
  void write_zeros(std::int64_t count);

  // Write out what the buffer holds (failures are remembered, see failed()).
  void flush() { flush_buffer(); }

  // Write `bytes` at `offset` (the count header), after the buffer is flushed.
  void write_at(std::int64_t offset, std::string_view bytes);

  // Flush and close. Returned: false when anything written since open failed.
  [[nodiscard]] bool close();
  // Give the file back the length it had at start() and close it (after a
  // failed write, so that an appended file is as it was before the run).
  void rollback() noexcept;

  [[nodiscard]] bool failed() const noexcept { return errno_ != 0; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }

 private:
  void flush_buffer();
  bool write_all(const char* p, std::size_t n);

  int fd_ = -1;
  struct stat status_ = {};
  std::int64_t start_length_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int errno_ = 0;
};

}  // namespace vestran
