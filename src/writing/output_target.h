// Where an output file's bytes go, and what becomes of the file when the run
// succeeds or fails. One home for the rules that keep an output whole:
//  - every regular output is locked (flock, exclusive) from its opening to
//    the end of the run, so that concurrent runs on one file take turns;
//  - an existing regular file that is replaced is written under a temporary
//    name beside it and renamed over it only on success (a file with more
//    than one name, or one whose folder takes no new file, is written in
//    place);
//  - appends go through O_APPEND;
//  - on failure a file the run created is removed, a temporary file is
//    removed, an appended file is cut back to its old length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "base/outcome.h"
#include "base/stop.h"

namespace vestran {

class OutputTarget {
 public:
  enum class Mode { replace, append };
  enum class Opened {
    ok,
    failed,   // error_number() says why
    refused,  // the guard refused the file: refusal() is its answer
    stopped,  // a stop signal came while the open or the lock waited
  };
  using Left = Outcome::Left;
  enum class Committed {
    ok,
    put_back,     // failed before the file took the new content: left as it was
    closed_late,  // written in place, then the close reported the error
  };
  // Takes the notes for standard error (waiting_for_lock, cannot_lock,
  // replacing_in_place).
  using Notify = std::function<void(const Outcome&)>;
  // Looks at the opened file before it is locked; non-zero refuses it.
  using Guard = std::function<int(const struct stat&)>;

  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Open `path` (created when missing), without changing its content, and
  // lock it when it is a regular file. A run waiting for the lock says so
  // once through `notify`; a file that cannot be locked is used unlocked,
  // with a note. `readable`: opened for reading too (the count header).
  // `stop` (nullptr: none) ends the waits of the open and of the lock, and
  // is the writes' (stop()).
  [[nodiscard]] Opened open(const std::string& path, Mode mode, bool readable, const Guard& guard,
                            const Notify& notify, Stop* stop = nullptr);
  // Make the file ready for the first write: the temporary file of a
  // replacement, an in-place file emptied, an appended file's length noted.
  // Returned: false on failure (errno set).
  [[nodiscard]] bool start(const Notify& notify);

  // Where the writes go (after start()).
  [[nodiscard]] int fd() const noexcept { return fd_; }
  // The file itself (from open() on), for reading its count header.
  [[nodiscard]] int file_fd() const noexcept { return target_; }
  [[nodiscard]] const struct stat& identity() const noexcept { return status_; }
  [[nodiscard]] bool is_regular() const noexcept { return S_ISREG(status_.st_mode); }
  [[nodiscard]] bool is_open() const noexcept { return target_ >= 0; }
  [[nodiscard]] bool append_only() const noexcept { return append_only_; }
  [[nodiscard]] std::int64_t start_length() const noexcept { return start_length_; }
  [[nodiscard]] int refusal() const noexcept { return refusal_; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  [[nodiscard]] Stop* stop() const noexcept { return stop_; }

  // The file now holds `bytes` written since start(), at its end.
  void wrote(std::int64_t bytes) noexcept;

  // Writes at an offset need the descriptor without O_APPEND.
  // Returned: false when it cannot be taken off (errno set).
  [[nodiscard]] bool clear_append() noexcept;

  // The run succeeded: a temporary file takes the file's name; everything
  // is closed and the lock released. Returned: ok, or how it failed (errno
  // in `error`).
  [[nodiscard]] Committed commit(int& error) noexcept;
  // The run failed: put the file back as far as that can be done, close.
  Left abandon() noexcept;

 private:
  void close_all() noexcept;
  bool lock(const Notify& notify);
  bool make_temp();

  std::string path_;
  std::string real_path_;  // path_ with every symbolic link resolved
  std::string temp_path_;
  Mode mode_ = Mode::replace;
  int target_ = -1;  // the file itself (holds the lock)
  int temp_ = -1;    // the temporary file of a replacement
  int fd_ = -1;      // where the writes go
  struct stat status_ = {};
  bool created_ = false;   // made by this run
  bool started_ = false;
  bool append_only_ = false;
  bool waited_ = false;  // the wait for the lock has been reported
  bool write_out_early_ = false;  // see wrote()
  std::int64_t written_out_ = 0;  // write-out to disk started up to here
  std::int64_t start_length_ = 0;
  int refusal_ = 0;
  int errno_ = 0;
  Stop* stop_ = nullptr;
};

}  // namespace vestran
