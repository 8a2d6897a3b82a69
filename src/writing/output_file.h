// A buffered output file: large block writes, every failure remembered, and
// the file put back on failure (see OutputTarget for where the bytes go).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "writing/output_target.h"

namespace vestran {

class OutputFile {
 public:
  // Writes go out in blocks of kBufferSize bytes that end on a multiple of
  // kBufferSize in the file: whole pages, which the kernel takes in large
  // folios (an unaligned block costs a fifth more of its time in the page
  // cache). A reservation may run past the block by up to kMaxReserve bytes.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  static constexpr std::size_t kMaxReserve = 32 * 1024;
  using Mode = OutputTarget::Mode;
  using Opened = OutputTarget::Opened;
  using Left = OutputTarget::Left;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Open `path` without changing it yet (see OutputTarget::open); locked
  // with the run's other outputs by lock_outputs(), or here when `notify`
  // is given. The caller checks identity() and then calls start(). With a
  // `stop`, a write to an output that can block (a FIFO, a terminal) waits
  // through stop->wait_for_room, and gives up (EINTR) when it says so.
  [[nodiscard]] Opened open(const std::string& path, Mode mode, bool readable,
                            const OutputTarget::Guard& guard,
                            const OutputTarget::Notify* notify = nullptr, Stop* stop = nullptr);
  // Ready for the first write (see OutputTarget::start).
  [[nodiscard]] bool start(const OutputTarget::Notify& notify);
  // Why start() failed with `error` (its errno), as the standard-error line
  // tells it: the system's error, and a detail when no temporary file could
  // be made. A folder of the kernel's (/proc, /sys) says that a new name in
  // it does not exist: it takes no new files, which is what is told then.
  struct StartFailure {
    int error = 0;
    std::string detail;
  };
  [[nodiscard]] StartFailure start_failure(int error) const;

  [[nodiscard]] const struct stat& identity() const noexcept { return target_.identity(); }
  [[nodiscard]] bool is_regular() const noexcept { return target_.is_regular(); }
  [[nodiscard]] const OutputTarget& target() const noexcept { return target_; }
  [[nodiscard]] OutputTarget& target() noexcept { return target_; }
  [[nodiscard]] int descriptor() const noexcept { return target_.file_fd(); }

  // Room for at least n bytes at the end of the buffer (n <= kBufferSize;
  // up to kMaxReserve without a short write); write into it, then commit
  // what was written.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (kBufferSize + kMaxReserve - used_ < n) flush_buffer();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) {
    used_ += n;
    if (used_ >= block_end_) write_blocks();
  }
  void write(std::string_view bytes);
  void write_zeros(std::int64_t count);

  // Write out what the buffer holds (failures are remembered, see failed()).
  void flush() { flush_buffer(); }

  // Write `bytes` at `offset` (the count header), after the buffer is flushed.
  void write_at(std::int64_t offset, std::string_view bytes);

  enum class Closed {
    ok,
    write_failed,  // a write (or the replacement) failed: `left` says what the file holds
    close_failed,  // written in place, then the close reported the error
  };
  // Flush and hand the file over (see OutputTarget::commit); error_number()
  // says why it failed. The lock stays until release().
  [[nodiscard]] Closed close(Left& left);
  void release() noexcept { target_.release(); }
  // Put the file back (after a failed write) and close it.
  Left rollback() noexcept;

  [[nodiscard]] bool failed() const noexcept { return errno_ != 0; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  [[nodiscard]] bool is_open() const noexcept { return target_.is_open(); }
  // Bytes that reached the file since start(), and the line feeds among them
  // (counted only when count_lines() was asked for).
  [[nodiscard]] std::int64_t delivered() const noexcept { return delivered_; }
  [[nodiscard]] std::int64_t delivered_lines() const noexcept { return lines_; }
  void count_lines() noexcept { count_lines_ = true; }

 private:
  void flush_buffer();
  // Write the buffer's whole blocks; the bytes after them move to its start.
  void write_blocks();
  bool write_all(const char* p, std::size_t n);
  // The next block end, as a count of the buffer's bytes.
  void aim() noexcept {
    // The run's first byte goes at the old length of an appended file, else at 0.
    const std::int64_t at = target_.start_length() + delivered_;
    constexpr auto kBlock = static_cast<std::int64_t>(kBufferSize);
    block_end_ = kBufferSize - static_cast<std::size_t>(at % kBlock);
  }

  OutputTarget target_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t block_end_ = kBufferSize;  // used_ stays below it between calls
  int errno_ = 0;
  std::int64_t delivered_ = 0;
  std::int64_t lines_ = 0;
  bool count_lines_ = false;
};

}  // namespace vestran
