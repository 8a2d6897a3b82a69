#include "writing/output_target.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "writing/file_safety.h"
#include "writing/output_locks.h"
#include "writing/temp_file.h"

namespace vestran {
namespace {

// The write-out of a temporary or emptied file is started every this many
// bytes, up to a whole number of mebibytes (whole pages on every page size).
constexpr std::int64_t kWriteOutStep = std::int64_t{4} << 20;
constexpr std::int64_t kWriteOutUnit = std::int64_t{1} << 20;

// Every live target (one thread sets them up; the list is read only by
// abandon_all_outputs, which ends the process).
OutputTarget* g_targets = nullptr;
// Set once memory has run out: nothing commits any more.
std::atomic<bool> g_giving_up{false};

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

void close_quietly(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// rename() that never replaces a file that appeared at `to` meanwhile.
int rename_new(const char* from, const char* to) noexcept {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // A file system without it: a second name, then the first one taken off.
  if (::link(from, to) != 0) return -1;
  (void)::unlink(from);
  return 0;
}

}  // namespace

OutputTarget::OutputTarget() {
  next_ = g_targets;
  if (next_ != nullptr) next_->prev_ = this;
  g_targets = this;
}

OutputTarget::~OutputTarget() {
  if (is_open() || temp_ >= 0) (void)abandon();
  close_all();
  if (prev_ != nullptr) prev_->next_ = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
  if (g_targets == this) g_targets = next_;
}

OutputTarget::Opened OutputTarget::open(const std::string& path, Mode mode, bool readable,
                                        const Guard& guard, Stop* stop) {
  stop_ = stop;
  path_ = path;
  mode_ = mode;
  readable_ = readable;
  guard_ = guard;
  return open_once();
}

OutputTarget::Opened OutputTarget::open_locked(const std::string& path, Mode mode, bool readable,
                                               const Guard& guard, const Notify& notify,
                                               Stop* stop) {
  const Opened o = open(path, mode, readable, guard, stop);
  if (o != Opened::ok) return o;
  OutputTarget* one[] = {this};
  return lock_outputs(one, notify).opened;
}

OutputTarget::Opened OutputTarget::open_once() {
  close_all();
  fresh_ = created_ = false;
  status_ = lock_status_ = {};
  const int access =
      (readable_ ? O_RDWR : O_WRONLY) | O_CLOEXEC | (mode_ == Mode::append ? O_APPEND : 0);
  for (;;) {
    if (stopping()) return Opened::stopped;
    int fd = ::open(path_.c_str(), access);
    if (fd < 0 && errno == ENOENT) {
      struct stat link;
      if (lstat(path_.c_str(), &link) != 0 && errno == ENOENT) {
        // Not there: made under a temporary name in its folder, which holds
        // the lock until then.
        split_path(path_, dir_, base_);
        dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd_ < 0 || fstat(dir_fd_, &lock_status_) != 0) {
          errno_ = errno;
          close_all();
          return Opened::failed;
        }
        // Its lock is its own temporary file's, made by claim().
        fresh_ = true;
        claim_error_ = 0;
        status_.st_mode = S_IFREG | 0666;
        return Opened::ok;
      }
      // A symbolic link to a file that is not there: made through it, in place.
      fd = ::open(path_.c_str(), access | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) fd = ::open(path_.c_str(), access | O_CREAT, 0666);
      created_ = fd >= 0;
    }
    if (fd < 0) {
      // Opening a FIFO waits for its reader; a stop signal ends the wait.
      if (errno == EINTR) continue;
      errno_ = errno;
      return Opened::failed;
    }
    target_ = fd;
    break;
  }
  if (fstat(target_, &status_) != 0) {
    errno_ = errno;
    close_all();
    return Opened::failed;
  }
  if (created_ && !(S_ISREG(status_.st_mode) && status_.st_size == 0)) created_ = false;
  if (created_) real_path_ = resolved(path_);
  if (guard_ && (refusal_ = guard_(status_)) != 0) {
    (void)abandon();
    return Opened::refused;
  }
  if (S_ISREG(status_.st_mode)) {  // devices and FIFOs are not locked
    // The lock on a second descriptor of the same open file: the first one
    // can then be closed at commit, where NFS reports a late write error,
    // with the lock still held.
    lock_fd_ = fcntl(target_, F_DUPFD_CLOEXEC, 3);
    if (lock_fd_ < 0) {
      errno_ = errno;
      close_all();
      return Opened::failed;
    }
    lock_status_ = status_;
  }
  return Opened::ok;
}

bool OutputTarget::still_named() {
  struct stat now;
  if (fresh_) return lstat(path_.c_str(), &now) != 0 && errno == ENOENT;
  if (lock_fd_ < 0) return true;
  if (stat(path_.c_str(), &now) != 0 || !same_file(now, status_)) {
    created_ = false;  // that file is not ours to remove
    return false;
  }
  status_ = now;
  if (created_ && status_.st_size != 0) created_ = false;  // another run wrote it first
  real_path_ = resolved(path_);
  split_path(real_path_, dir_, base_);
  if (mode_ == Mode::append) {
    // An append-only file (chattr +a) refuses to have O_APPEND taken off.
    const int flags = fcntl(target_, F_GETFL);
    if (flags >= 0 && fcntl(target_, F_SETFL, flags & ~O_APPEND) != 0) {
      append_only_ = errno == EPERM;
    } else if (flags >= 0) {
      (void)fcntl(target_, F_SETFL, flags);
    }
  }
  return true;
}

OutputTarget::Opened OutputTarget::reopen() { return open_once(); }

void OutputTarget::say_waiting(const Notify& notify) {
  if (notify && !waited_) notify({Outcome::Kind::waiting_for_lock, path_});
  waited_ = true;
}

void OutputTarget::say_no_lock(const Notify& notify, int error) {
  if (notify) notify({Outcome::Kind::cannot_lock, path_, error});
}

Claim OutputTarget::claim(int& busy_fd) {
  claim_error_ = 0;
  int fd = -1;
  std::string path;
  const Claim c = claim_new_name(dir_fd_, dir_, base_, 0666, fd, path, busy_fd);
  if (c == Claim::failed) claim_error_ = errno;  // told by start(), in the run's order
  if (c != Claim::claimed) return c;
  // The lock on a second descriptor, as for an existing file: it outlives
  // the close of the temporary file at commit, and after the rename it is
  // the lock of the file under its name.
  lock_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lock_fd_ < 0 || fstat(fd, &lock_status_) != 0) {
    claim_error_ = errno;
    ::close(fd);
    ::unlink(path.c_str());
    close_quietly(lock_fd_);
    return Claim::failed;
  }
  temp_ = fd;
  temp_path_ = std::move(path);
  return c;
}

void OutputTarget::drop_claim() noexcept {
  if (temp_ >= 0) ::unlink(temp_path_.c_str());
  close_quietly(temp_);
  close_quietly(lock_fd_);
  lock_status_ = {};
}

bool OutputTarget::make_temp(const Notify& notify) {
  if (fresh_) {
    // Claimed while the run's locks were taken; claimed here by a caller
    // that took none.
    if (temp_ < 0 && claim_error_ == 0) {
      int busy = -1;
      if (claim(busy) != Claim::claimed && claim_error_ == 0) claim_error_ = EEXIST;
      if (busy >= 0) ::close(busy);
    }
    errno = claim_error_;
    return temp_ >= 0;
  }
  const int fd = make_replacement_temp(dir_, base_, 0600, temp_path_);
  if (fd < 0) return false;
  temp_ = fd;
  // The new file takes the old one's owner (where allowed), mode bits and
  // extended attributes, ACLs included; where these cannot all be given to
  // it, the file is written in place rather than with other access.
  (void)!fchown(fd, status_.st_uid, status_.st_gid);
  if (!copy_access(target_, fd, status_.st_mode & 07777)) {
    const int error = errno;
    close_quietly(temp_);
    ::unlink(temp_path_.c_str());
    if (notify) notify({Outcome::Kind::access_in_place, path_, error});
    errno = 0;
    return false;
  }
  return true;
}

bool OutputTarget::start(const Notify& notify) {
  started_ = true;
  fd_ = target_;
  if (!is_regular()) return true;
  struct stat now;
  if (!fresh_ && fstat(target_, &now) == 0) status_ = now;
  if (mode_ == Mode::append && !fresh_) {
    start_length_ = status_.st_size;
    return true;
  }
  start_length_ = 0;
  if (created_) return true;  // written in place, removed on failure
  if (fresh_ || status_.st_nlink == 1) {
    if (make_temp(notify)) {
      fd_ = temp_;
      write_out_early_ = !fresh_;
      return true;
    }
    if (errno != 0) {
      // Only a folder that takes no new file for want of permission lets
      // an existing file be replaced in place; anything else (a full disk,
      // no inode left, a name too long) fails before any output is touched.
      temp_failed_ = !fresh_;
      if (fresh_ || (errno != EACCES && errno != EPERM)) return false;
      if (notify) notify({Outcome::Kind::replacing_in_place, path_, errno});
    }
  }
  // In place: the other names of the file see the new content too.
  in_place_ = true;
  if (status_.st_size == 0) return true;
  write_out_early_ = true;
  if (ftruncate(target_, 0) != 0) return false;
  truncated_ = true;
  return true;
}

void OutputTarget::wrote(std::int64_t bytes) noexcept {
  // A file renamed over another, or emptied and written again, is written
  // out to disk by ext4 at the rename or the close; with online discard the
  // old file's blocks are then discarded behind those writes in the
  // device's queue, and a run that wrote 16 MB waited some 10 ms at its end
  // for it. Starting the write-out as the bytes come spreads it over the
  // run. Advice only: the file's content is the same whether it is taken or
  // not.
  if (!write_out_early_) return;
#ifdef SYNC_FILE_RANGE_WRITE
  if (bytes - written_out_ < kWriteOutStep) return;
  const std::int64_t to = bytes / kWriteOutUnit * kWriteOutUnit;
  (void)sync_file_range(fd_, written_out_, to - written_out_, SYNC_FILE_RANGE_WRITE);
  written_out_ = to;
#endif
}

bool OutputTarget::clear_append() noexcept {
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  return (flags & O_APPEND) == 0 || fcntl(fd_, F_SETFL, flags & ~O_APPEND) == 0;
}

void OutputTarget::keep_head(const unsigned char* bytes, std::size_t n) noexcept {
  head_size_ = std::min(n, sizeof head_);
  std::memcpy(head_, bytes, head_size_);
}

OutputTarget::Committed OutputTarget::commit(int& error) noexcept {
  error = 0;
  if (g_giving_up.load()) {
    error = ENOMEM;
    (void)abandon();
    return Committed::put_back;
  }
  if (temp_ >= 0) {
    // Some file systems (NFS) report a failed write only when it is closed.
    if (::close(temp_) != 0 && errno != EINTR) error = errno;
    temp_ = -1;
    if (error == 0) {
      const int r = fresh_ ? rename_new(temp_path_.c_str(), path_.c_str())
                           : std::rename(temp_path_.c_str(), real_path_.c_str());
      if (r != 0) error = errno;
    }
    if (error == 0) {
      fresh_ = false;
      started_ = false;
      close_quietly(target_);
      fd_ = -1;
      return Committed::ok;
    }
    ::unlink(temp_path_.c_str());
    close_all();
    return Committed::put_back;
  }
  started_ = false;
  created_ = false;
  if (target_ >= 0 && ::close(target_) != 0 && errno != EINTR) error = errno;
  target_ = -1;
  fd_ = -1;
  return error == 0 ? Committed::ok : Committed::closed_late;
}

OutputTarget::Left OutputTarget::abandon() noexcept {
  Left left = Left::as_it_was;
  if (temp_ >= 0) {
    ::close(temp_);
    temp_ = -1;
    ::unlink(temp_path_.c_str());
  } else if (created_) {
    // Still locked: no other run has touched it.
    if (target_ >= 0) ::unlink(real_path_.c_str());
  } else if (started_ && target_ >= 0 && is_regular()) {
    struct stat now;
    if (mode_ == Mode::append) {
      if (ftruncate(target_, static_cast<off_t>(start_length_)) != 0) left = Left::delivered;
      if (head_dirty_ && head_size_ > 0 && pwrite(target_, head_, head_size_, 0) != static_cast<ssize_t>(head_size_)) {
        left = Left::delivered;
      }
    } else if (in_place_) {
      // Cut back to nothing: an empty file is then as it was, another one
      // emptied. A file of the kernel (/proc, /sys) takes no truncation:
      // what reached it is what it holds.
      const bool cut = ftruncate(target_, 0) == 0 && fstat(target_, &now) == 0 && now.st_size == 0;
      left = !cut ? Left::delivered : truncated_ ? Left::emptied : Left::as_it_was;
    }
  } else if (started_ && target_ >= 0) {
    left = Left::delivered;
  }
  started_ = false;
  close_all();
  return left;
}

void OutputTarget::close_all() noexcept {
  if (temp_ >= 0) ::unlink(temp_path_.c_str());
  close_quietly(temp_);
  close_quietly(target_);
  close_quietly(lock_fd_);
  close_quietly(dir_fd_);
  fd_ = -1;
  fresh_ = false;
}

void abandon_all_outputs() noexcept {
  if (g_giving_up.exchange(true)) return;
  for (OutputTarget* t = g_targets; t != nullptr; t = t->next_) (void)t->abandon();
}

}  // namespace vestran
