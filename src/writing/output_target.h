// Where an output file's bytes go, and what becomes of the file when the run
// commits or gives up. One home for the rules that keep an output whole:
//  - a regular output is written under a temporary name beside it (see
//    temp_file.h) and renamed into place only at commit: a new file, and an
//    existing one that is replaced (a file with more than one name, one whose
//    folder takes no new file for want of permission, or whose extended
//    attributes cannot be given to a new file, is written in place);
//  - appends to an existing file go through O_APPEND, and are cut back to
//    the old length (and count header) when the run gives up;
//  - every regular output is locked (flock, exclusive) until the run ends:
//    an existing file by itself, a new one by its temporary file, whose
//    inode is the file after the rename (a second run creating the same
//    name waits on it, and then finds the file); lock_outputs() takes a
//    run's locks so that no two runs wait on each other, and each name is
//    checked after its lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "base/outcome.h"
#include "base/stop.h"
#include "writing/temp_file.h"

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
  // replacing_in_place, access_in_place).
  using Notify = std::function<void(const Outcome&)>;
  // Looks at the opened file before it is locked; non-zero refuses it.
  using Guard = std::function<int(const struct stat&)>;

  OutputTarget();
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Open `path` without changing anything (a missing file is only noted:
  // its folder is opened for the lock). `readable`: opened for reading too
  // (the count header). Not locked yet: see lock_outputs(). `stop`
  // (nullptr: none) ends the waits of the open and of the lock, and is the
  // writes' (stop()).
  [[nodiscard]] Opened open(const std::string& path, Mode mode, bool readable, const Guard& guard,
                            Stop* stop = nullptr);
  // Open and lock this one output alone (tests, and a run with one output).
  [[nodiscard]] Opened open_locked(const std::string& path, Mode mode, bool readable,
                                   const Guard& guard, const Notify& notify, Stop* stop = nullptr);

  // Make the file ready for the first write: the temporary file (stale ones
  // of killed runs removed first), an in-place file emptied, an appended
  // file's length noted. Returned: false on failure (errno set;
  // temp_failed() tells whether the temporary file could not be made).
  [[nodiscard]] bool start(const Notify& notify);

  // Where the writes go (after start()).
  [[nodiscard]] int fd() const noexcept { return fd_; }
  // The file itself (from open() on; -1 for a new file), for reading its
  // count header.
  [[nodiscard]] int file_fd() const noexcept { return target_; }
  [[nodiscard]] const struct stat& identity() const noexcept { return status_; }
  [[nodiscard]] bool is_regular() const noexcept { return S_ISREG(status_.st_mode); }
  [[nodiscard]] bool is_open() const noexcept { return target_ >= 0 || fresh_; }
  // A file that was not there: made under a temporary name.
  [[nodiscard]] bool is_new() const noexcept { return fresh_; }
  [[nodiscard]] bool append_only() const noexcept { return append_only_; }
  [[nodiscard]] bool temp_failed() const noexcept { return temp_failed_; }
  [[nodiscard]] std::int64_t start_length() const noexcept { return start_length_; }
  [[nodiscard]] int refusal() const noexcept { return refusal_; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] Stop* stop() const noexcept { return stop_; }
  [[nodiscard]] bool stopping() const noexcept { return stop_ != nullptr && stop_->signalled(); }

  // The file now holds `bytes` written since start(), at its end.
  void wrote(std::int64_t bytes) noexcept;

  // Writes at an offset need the descriptor without O_APPEND.
  // Returned: false when it cannot be taken off (errno set).
  [[nodiscard]] bool clear_append() noexcept;
  // The first bytes of an appended file before the run (its count header),
  // put back when the run gives up.
  void keep_head(const unsigned char* bytes, std::size_t n) noexcept;
  // Bytes were written over the head kept.
  void head_rewritten() noexcept { head_dirty_ = true; }

  // The run commits: a temporary file takes the file's name. Everything is
  // closed but the lock, which release() gives back (after every output of
  // the run is committed). Returned: ok, or how it failed (errno in `error`).
  [[nodiscard]] Committed commit(int& error) noexcept;
  // The run gives up: put the file back as far as that can be done, close.
  Left abandon() noexcept;
  void release() noexcept { close_all(); }

  // For lock_outputs(): the lock's descriptor (-1: nothing to lock) and its
  // identity, the lock taken without waiting (false: held by another run,
  // or errno), waited for, given back; whether the name still refers to
  // what was opened; open again after it moved.
  [[nodiscard]] int lock_fd() const noexcept { return lock_fd_; }
  [[nodiscard]] const struct stat& lock_identity() const noexcept { return lock_status_; }
  [[nodiscard]] bool still_named();
  // A new file's name claimed under its folder's brief lock (see
  // claim_new_name): its temporary file made and locked, or the name found
  // there, or another run's live temporary file of it in `busy_fd`.
  [[nodiscard]] Claim claim(int& busy_fd);
  // Give a claim back: the temporary file removed, its lock with it.
  void drop_claim() noexcept;
  [[nodiscard]] Opened reopen();
  // Said once per output however often it waits.
  void say_waiting(const Notify& notify);
  void say_no_lock(const Notify& notify, int error);

 private:
  friend void abandon_all_outputs() noexcept;
  Opened open_once();
  void close_all() noexcept;
  bool make_temp(const Notify& notify);

  std::string path_;
  std::string real_path_;  // path_ with every symbolic link resolved
  std::string temp_path_;
  std::string dir_, base_;  // where the temporary file goes, and for what name
  Mode mode_ = Mode::replace;
  bool readable_ = false;
  Guard guard_;
  int target_ = -1;   // the file itself
  int lock_fd_ = -1;  // what holds the lock: the file, or a new file's temporary file
  int dir_fd_ = -1;   // a new file's folder, locked briefly by claim()
  int temp_ = -1;     // the temporary file
  int fd_ = -1;       // where the writes go
  struct stat status_ = {};
  struct stat lock_status_ = {};
  bool fresh_ = false;    // not there at open: made under a temporary name
  bool created_ = false;  // made at its name by this run (through a dangling link)
  bool started_ = false;
  bool in_place_ = false;   // an existing file written in place (replacing)
  bool truncated_ = false;  // emptied to be written in place
  bool temp_failed_ = false;
  bool append_only_ = false;
  bool waited_ = false;  // the wait for the lock has been reported
  bool write_out_early_ = false;  // see wrote()
  std::int64_t written_out_ = 0;  // write-out to disk started up to here
  std::int64_t start_length_ = 0;
  unsigned char head_[4] = {};
  std::size_t head_size_ = 0;
  bool head_dirty_ = false;
  int refusal_ = 0;
  int errno_ = 0;
  int claim_error_ = 0;  // why a new file's temporary file could not be made
  Stop* stop_ = nullptr;
  // Every live target, for abandon_all_outputs().
  OutputTarget* prev_ = nullptr;
  OutputTarget* next_ = nullptr;
};

// Memory ran out: every output of the process is put back as after a failed
// run, allocating nothing. No output commits after this.
void abandon_all_outputs() noexcept;

}  // namespace vestran
