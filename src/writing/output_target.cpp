#include "writing/output_target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "writing/file_safety.h"

namespace vestran {
namespace {

// Tries before giving up on a name that keeps being given to other files
// while this run waits for their locks.
constexpr int kOpenTries = 100;

// The write-out of a replacement is started every this many bytes, up to a
// whole number of mebibytes (whole pages on every page size).
constexpr std::int64_t kWriteOutStep = std::int64_t{4} << 20;
constexpr std::int64_t kWriteOutUnit = std::int64_t{1} << 20;

std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

void close_quietly(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

OutputTarget::~OutputTarget() {
  if (target_ >= 0 || temp_ >= 0) (void)abandon();
}

OutputTarget::Opened OutputTarget::open(const std::string& path, Mode mode, bool readable,
                                        const Guard& guard, const Notify& notify, Stop* stop) {
  stop_ = stop;
  const auto stopping = [stop] { return stop != nullptr && stop->signalled(); };
  path_ = path;
  mode_ = mode;
  const int access =
      (readable ? O_RDWR : O_WRONLY) | O_CLOEXEC | (mode == Mode::append ? O_APPEND : 0);
  for (int attempt = 0;; ++attempt) {
    if (stopping()) return Opened::stopped;
    created_ = false;
    bool maybe_created = false;
    int fd = ::open(path.c_str(), access);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), access | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        created_ = true;
      } else if (errno == EEXIST) {
        // A symbolic link to a file that is not there: created through it.
        fd = ::open(path.c_str(), access | O_CREAT, 0666);
        maybe_created = true;
      }
    }
    if (fd < 0) {
      // Opening a FIFO waits for its reader; a stop signal ends the wait.
      if (errno == EINTR) {
        if (stopping()) return Opened::stopped;
        continue;
      }
      errno_ = errno;
      return Opened::failed;
    }
    target_ = fd;
    if (fstat(fd, &status_) != 0) {
      errno_ = errno;
      close_all();
      return Opened::failed;
    }
    if (maybe_created && S_ISREG(status_.st_mode) && status_.st_size == 0) created_ = true;
    if (created_) real_path_ = resolved(path_);
    if (guard && (refusal_ = guard(status_)) != 0) {
      (void)abandon();
      return Opened::refused;
    }
    if (!S_ISREG(status_.st_mode)) return Opened::ok;  // devices and FIFOs are not locked
    if (!lock(notify)) {
      const bool stopped = stopping();
      close_all();  // nothing of it was touched: it is another run's now
      if (stopped) return Opened::stopped;
      return Opened::failed;
    }
    // While this run waited, another may have put a new file under the
    // name (a replacement) or removed it (a failed run): start again.
    struct stat now;
    if (stat(path.c_str(), &now) != 0 || !same_file(now, status_)) {
      if (created_) created_ = false;  // that file is not ours to remove
      close_all();
      if (attempt + 1 >= kOpenTries) {
        errno_ = EAGAIN;
        return Opened::failed;
      }
      continue;
    }
    status_ = now;
    if (created_ && status_.st_size != 0) created_ = false;  // another run wrote it first
    real_path_ = resolved(path_);
    if (mode == Mode::append) {
      // An append-only file (chattr +a) refuses to have O_APPEND taken off.
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0) {
        append_only_ = errno == EPERM;
      } else if (flags >= 0) {
        (void)fcntl(fd, F_SETFL, flags);
      }
    }
    return Opened::ok;
  }
}

bool OutputTarget::lock(const Notify& notify) {
  if (flock(target_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    // Said once, however many files the name is given to while this run waits.
    if (notify && !waited_) notify({Outcome::Kind::waiting_for_lock, path_});
    waited_ = true;
    for (;;) {
      if (flock(target_, LOCK_EX) == 0) return true;
      if (errno != EINTR) break;
      if (stop_ != nullptr && stop_->signalled()) {
        errno_ = EINTR;
        return false;
      }
    }
  }
  // Some file systems (network ones) have no locks: the file is written all
  // the same.
  if (notify) notify({Outcome::Kind::cannot_lock, path_, errno});
  return true;
}

bool OutputTarget::make_temp() {
  const std::size_t slash = real_path_.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : real_path_.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? real_path_ : real_path_.substr(slash + 1);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Any spread of names will do: the exclusive create makes each one safe.
  auto seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^
              static_cast<unsigned long>(std::time(nullptr));
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = dir + "/." + base + ".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return false;
    }
    // The new file takes the old one's owner (where allowed) and mode bits.
    (void)!fchown(fd, status_.st_uid, status_.st_gid);
    (void)!fchmod(fd, status_.st_mode & 07777);
    temp_ = fd;
    temp_path_ = std::move(name);
    return true;
  }
  errno = EEXIST;
  return false;
}

bool OutputTarget::start(const Notify& notify) {
  started_ = true;
  fd_ = target_;
  if (!is_regular()) return true;
  struct stat now;
  if (fstat(target_, &now) == 0) status_ = now;
  if (mode_ == Mode::append) {
    start_length_ = status_.st_size;
    return true;
  }
  start_length_ = 0;
  if (created_) return true;  // written in place, removed on failure
  if (status_.st_nlink == 1) {
    if (make_temp()) {
      fd_ = temp_;
      write_out_early_ = true;
      return true;
    }
    // Only a folder that takes no new file (permissions) makes the file be
    // replaced in place; a full disk must not cost the old content.
    if (errno != EACCES && errno != EPERM) return false;
    if (notify) notify({Outcome::Kind::replacing_in_place, path_, errno});
  }
  // In place: the other names of the file see the new content too.
  if (status_.st_size == 0) return true;
  write_out_early_ = true;
  return ftruncate(target_, 0) == 0;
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

OutputTarget::Committed OutputTarget::commit(int& error) noexcept {
  error = 0;
  if (temp_ >= 0) {
    if (::close(temp_) != 0 && errno != EINTR) error = errno;
    temp_ = -1;
    if (error == 0 && std::rename(temp_path_.c_str(), real_path_.c_str()) != 0) error = errno;
    close_all();  // the lock goes last, after the rename
    if (error == 0) return Committed::ok;
    ::unlink(temp_path_.c_str());
    return Committed::put_back;
  }
  // Some file systems (NFS) report a failed write only when it is closed.
  if (target_ >= 0 && ::close(target_) != 0 && errno != EINTR) error = errno;
  target_ = -1;
  close_all();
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
    if (mode_ == Mode::append) {
      if (ftruncate(target_, static_cast<off_t>(start_length_)) != 0) left = Left::delivered;
    } else if (status_.st_size != 0) {
      (void)!ftruncate(target_, 0);
      left = Left::emptied;
    }
  } else if (started_ && target_ >= 0) {
    left = Left::delivered;
  }
  close_all();
  return left;
}

void OutputTarget::close_all() noexcept {
  close_quietly(temp_);
  close_quietly(target_);
  fd_ = -1;
}

}  // namespace vestran
