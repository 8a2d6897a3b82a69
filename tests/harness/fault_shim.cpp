// A fault injector for the fault tests, loaded into vestran with LD_PRELOAD.
// The program has no test-only switches: the tests break its I/O from
// outside instead. One fault per run, chosen by the environment:
//
//   FAULT_SHIM_PATH   absolute path of the file whose I/O fails (matched by
//                     the path a descriptor is open on, so the file may be
//                     created by the run itself); a "*" or "?" in its last
//                     part makes it a pattern (fnmatch), for a file whose
//                     name the run chooses (a temporary file beside an output)
//   FAULT_SHIM_OP     read | write | pwrite: which calls fail
//   FAULT_SHIM_AFTER  bytes that pass before the fault (default 0); the call
//                     that crosses the mark is cut short at it, the next one fails
//   FAULT_SHIM_ERRNO  the error (default EIO for read, ENOSPC otherwise)
//
// The calls pass through to the kernel with syscall(2), so nothing here
// depends on the order in which the libraries were loaded (AddressSanitizer
// included).

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class Op { none, read, write, pwrite, getrandom };

struct Fault {
  bool ready = false;
  Op op = Op::none;
  const char* path = nullptr;
  unsigned long long after = 0;
  unsigned long long passed = 0;
  int error = 0;
};

Fault g_fault;

const Fault& fault() {
  if (!g_fault.ready) {
    g_fault.ready = true;
    const char* op = std::getenv("FAULT_SHIM_OP");
    g_fault.path = std::getenv("FAULT_SHIM_PATH");
    if (op != nullptr && g_fault.path != nullptr) {
      if (std::strcmp(op, "read") == 0) g_fault.op = Op::read;
      if (std::strcmp(op, "write") == 0) g_fault.op = Op::write;
      if (std::strcmp(op, "pwrite") == 0) g_fault.op = Op::pwrite;
      if (std::strcmp(op, "getrandom") == 0) g_fault.op = Op::getrandom;
    }
    if (const char* a = std::getenv("FAULT_SHIM_AFTER")) g_fault.after = std::strtoull(a, nullptr, 10);
    const char* e = std::getenv("FAULT_SHIM_ERRNO");
    g_fault.error = e != nullptr ? std::atoi(e) : (g_fault.op == Op::read ? EIO : ENOSPC);
  }
  return g_fault;
}

// Whether `target` is the temporary file the program writes `path` under
// until it commits: "DIR/.NAME.vestran-" and 12 letters or digits.
bool is_temp_of(const char* target, const char* path) {
  constexpr const char kMark[] = "vestran-";
  constexpr std::size_t kMarkSize = sizeof kMark - 1;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  const std::size_t dir = static_cast<std::size_t>(slash - path) + 1;
  const std::size_t name = std::strlen(slash + 1);
  const std::size_t mark = dir + name + 2;
  if (std::strlen(target) != mark + kMarkSize + 12 || std::strncmp(target, path, dir) != 0 ||
      target[dir] != '.' || std::strncmp(target + dir + 1, slash + 1, name) != 0 ||
      target[dir + 1 + name] != '.' || std::strncmp(target + mark, kMark, kMarkSize) != 0) {
    return false;
  }
  for (const char* c = target + mark + kMarkSize; *c != '\0'; ++c) {
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
  }
  return true;
}

// Whether `fd` is open on the chosen file (or on its temporary file).
bool targeted(int fd) {
  char link[64];
  char target[PATH_MAX];
  std::strcpy(link, "/proc/self/fd/");
  char digits[16];
  int n = 0;
  for (unsigned v = static_cast<unsigned>(fd);; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
    if (v < 10) break;
  }
  std::size_t at = std::strlen(link);
  while (n > 0) link[at++] = digits[--n];
  link[at] = '\0';
  const ssize_t len = readlink(link, target, sizeof target - 1);
  if (len < 0) return false;
  target[len] = '\0';
  return std::strcmp(target, g_fault.path) == 0 || is_temp_of(target, g_fault.path) ||
         (std::strpbrk(g_fault.path, "*?") != nullptr && fnmatch(g_fault.path, target, FNM_PATHNAME) == 0);
}

// How many of `count` bytes may pass on `fd` for `op`; -1: fail the call.
long long allowance(Op op, int fd, std::size_t count) {
  if (fault().op != op || fd < 0 || !targeted(fd)) return static_cast<long long>(count);
  if (g_fault.passed >= g_fault.after) {
    errno = g_fault.error;
    return -1;
  }
  const unsigned long long left = g_fault.after - g_fault.passed;
  return static_cast<long long>(count < left ? count : left);
}

void passed(ssize_t n) {
  if (n > 0) g_fault.passed += static_cast<unsigned long long>(n);
}

}  // namespace

extern "C" {

// FAULT_SHIM_OP=getrandom: the first FAULT_SHIM_AFTER calls (default 1)
// get zero bytes, so that the names made from them can be planted before
// the run; later calls get the system's.
ssize_t getrandom(void* buf, std::size_t count, unsigned flags) {
  static unsigned long long calls = 0;
  if (fault().op == Op::getrandom && calls++ < (g_fault.after == 0 ? 1 : g_fault.after)) {
    std::memset(buf, 0, count);
    return static_cast<ssize_t>(count);
  }
  return static_cast<ssize_t>(syscall(SYS_getrandom, buf, count, flags));
}

ssize_t read(int fd, void* buf, std::size_t count) {
  const long long ok = allowance(Op::read, fd, count);
  if (ok < 0) return -1;
  const auto n = static_cast<ssize_t>(syscall(SYS_read, fd, buf, static_cast<std::size_t>(ok)));
  if (fault().op == Op::read && targeted(fd)) passed(n);
  return n;
}

ssize_t write(int fd, const void* buf, std::size_t count) {
  const long long ok = allowance(Op::write, fd, count);
  if (ok < 0) return -1;
  const auto n = static_cast<ssize_t>(syscall(SYS_write, fd, buf, static_cast<std::size_t>(ok)));
  if (fault().op == Op::write && targeted(fd)) passed(n);
  return n;
}

ssize_t pwrite(int fd, const void* buf, std::size_t count, off_t offset) {
  const long long ok = allowance(Op::pwrite, fd, count);
  if (ok < 0) return -1;
  const auto n = static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buf, static_cast<std::size_t>(ok), offset));
  if (fault().op == Op::pwrite && targeted(fd)) passed(n);
  return n;
}

ssize_t pwrite64(int fd, const void* buf, std::size_t count, off_t offset) { return pwrite(fd, buf, count, offset); }

}  // extern "C"
