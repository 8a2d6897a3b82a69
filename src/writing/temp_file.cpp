#include "writing/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace vestran {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kLetterCount = sizeof kLetters - 1;
// Names tried before a folder full of clashes is given up on.
constexpr int kTempTries = 100;

bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// kTempRandomChars letters from the system's random source; where it has
// none, the clock and the process id (the exclusive create keeps even a
// guessed name safe, and a clash only costs another try).
std::string random_letters() {
  unsigned char bytes[kTempRandomChars];
  ssize_t got = -1;
  do {
    got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    auto seed = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(getpid()) << 32);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string out;
  for (const unsigned char b : bytes) out += kLetters[b % kLetterCount];
  return out;
}

}  // namespace

std::string temp_name(std::string_view base, std::string_view random) {
  const std::size_t room = kNameMax - 2 - kTempMark.size() - random.size();
  std::string name = ".";
  name += base.substr(0, room);
  name += '.';
  name += kTempMark;
  name += random;
  return name;
}

bool is_temp_name_of(std::string_view entry, std::string_view base) noexcept {
  const std::size_t room = kNameMax - 2 - kTempMark.size() - kTempRandomChars;
  const std::string_view kept = base.substr(0, room);
  const std::size_t mark = kept.size() + 2;  // where the mark begins
  if (entry.size() != mark + kTempMark.size() + kTempRandomChars) return false;
  if (entry[0] != '.' || entry.substr(1, kept.size()) != kept || entry[kept.size() + 1] != '.' ||
      entry.substr(mark, kTempMark.size()) != kTempMark) {
    return false;
  }
  for (const char c : entry.substr(mark + kTempMark.size())) {
    if (!is_letter(c)) return false;
  }
  return true;
}

void split_path(const std::string& path, std::string& dir, std::string& base) {
  const std::size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

int make_temp_file(const std::string& dir, const std::string& base, mode_t mode,
                   std::string& path) {
  for (int tries = 0; tries < kTempTries; ++tries) {
    std::string name = dir + "/" + temp_name(base, random_letters());
    const int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return -1;
    }
    // Locked at once: the lock tells a later run that its creator lives.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    path = std::move(name);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

namespace {

// The folder's lock, held for a few system calls: never while waiting for
// anything else. A folder that cannot be locked (a file system without
// locks) is used unlocked.
class FolderLock {
 public:
  explicit FolderLock(int dir_fd) noexcept : fd_(dir_fd) {
    if (fd_ < 0) return;
    int r;
    while ((r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held_ = r == 0;
  }
  ~FolderLock() {
    if (held_) (void)flock(fd_, LOCK_UN);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
  bool held_ = false;
};

// The temporary files of `base` in the folder `dfd`: those whose creator is
// gone (a regular file of this user that no one holds locked) removed; the
// first live one opened and returned when `live` is asked for (else -1).
int sweep_temp_files(int dfd, const std::string& base, bool live) noexcept {
  // A descriptor of its own: one duplicated from `dfd` would share its
  // reading position, and a later sweep through `dfd` would start at the
  // end of the folder and see nothing.
  const int own = openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* d = fdopendir(own);
  if (d == nullptr) {
    ::close(own);
    return -1;
  }
  int busy = -1;
  while (const dirent* e = readdir(d)) {
    if (!is_temp_name_of(e->d_name, base)) continue;
    const int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st, now;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
          (void)unlinkat(dfd, e->d_name, 0);
        }
      } else if (errno == EWOULDBLOCK && live && busy < 0) {
        busy = fd;
        continue;
      }
    }
    ::close(fd);
  }
  closedir(d);
  return busy;
}

}  // namespace

int make_replacement_temp(const std::string& dir, const std::string& base, mode_t mode,
                          std::string& path) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int fd;
  {
    const FolderLock lock(dfd);
    if (dfd >= 0) (void)sweep_temp_files(dfd, base, false);
    fd = make_temp_file(dir, base, mode, path);
  }
  const int error = errno;
  if (dfd >= 0) ::close(dfd);
  errno = error;
  return fd;
}

Claim claim_new_name(int dir_fd, const std::string& dir, const std::string& base, mode_t mode,
                     int& fd, std::string& path, int& busy_fd) {
  fd = busy_fd = -1;
  const FolderLock lock(dir_fd);
  struct stat st;
  if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return Claim::exists;
  }
  busy_fd = sweep_temp_files(dir_fd, base, true);
  if (busy_fd >= 0) return Claim::busy;
  fd = make_temp_file(dir, base, mode, path);
  return fd >= 0 ? Claim::claimed : Claim::failed;
}

namespace {

// The names of the extended attributes of `fd` (NUL-separated), or false
// with errno set. A file system without them has none.
bool attribute_names(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) {
        names.clear();
        return true;
      }
      return false;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: ask again
  }
}

bool has_name(const std::vector<char>& names, const char* name) {
  for (std::size_t i = 0; i < names.size(); i += std::strlen(names.data() + i) + 1) {
    if (std::strcmp(names.data() + i, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool copy_access(int from, int to, mode_t mode) {
  std::vector<char> theirs, ours;
  if (!attribute_names(from, theirs) || !attribute_names(to, ours)) return false;
  for (std::size_t i = 0; i < ours.size(); i += std::strlen(ours.data() + i) + 1) {
    const char* name = ours.data() + i;
    if (!has_name(theirs, name) && fremovexattr(to, name) != 0 && errno != ENODATA) return false;
  }
  if (fchmod(to, mode) != 0) return false;
  std::vector<char> value;
  for (std::size_t i = 0; i < theirs.size(); i += std::strlen(theirs.data() + i) + 1) {
    const char* name = theirs.data() + i;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    size = size == 0 ? 0 : fgetxattr(from, name, value.data(), value.size());
    if (size < 0) return false;
    if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
  }
  return true;
}

}  // namespace vestran
