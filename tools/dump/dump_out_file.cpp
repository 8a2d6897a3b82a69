/*
 * Writes content to standard output or through a temporary file beside the target, and tells
 * whether output and input are one file. For a named path, the temporary's name sits in a static
 * buffer shared with the signal handler, which is installed before mkstemp and acts on the name
 * once the flag is set. Mode, content and close must all succeed before the rename.
 */
#include "dump_out_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/shown_name.h"
#include "dump_sky.h"

namespace vestran::dump {
namespace {

// The temporary file while it is written, for the signal handler to remove.
char g_temp_path[4096];
volatile std::sig_atomic_t g_have_temp = 0;

extern "C" void remove_temp_and_die(int sig) {
  if (g_have_temp) ::unlink(g_temp_path);
  // The signal is blocked while its handler runs, so the raised one takes the default action on
  // return and the parent sees a death by signal.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};


}  // namespace

// An output that does not exist yet fails stat, which gives false.
bool same_file(const std::string& out, const std::string& in) {
  struct stat a, b;
  const bool out_ok = out == "-" ? ::fstat(1, &a) == 0 : ::stat(out.c_str(), &a) == 0;
  const bool in_ok = in == "-" ? ::fstat(0, &b) == 0 : ::stat(in.c_str(), &b) == 0;
  // Pipes and terminals are no files to overwrite.
  return out_ok && in_ok && S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool write_whole_file(const std::string& path, std::string_view content, int err_fd) {
  auto fail = [&](const char* what, int err) {
    write_all(err_fd, "vestran-dump: cannot " + std::string(what) + " " + vestran::escaped_name(path) + ": " + std::strerror(err) + "\n");
    return false;
  };
  if (path == "-") {
    if (write_all(1, content)) return true;
    write_all(err_fd, std::string("vestran-dump: write error on standard output: ") + std::strerror(errno) + "\n");
    return false;
  }
  if (path.size() + 8 > sizeof g_temp_path) return fail("write", ENAMETOOLONG);

  std::memcpy(g_temp_path, path.c_str(), path.size());
  // Seven characters and the terminating null: the longest path accepted has 4088 bytes.
  std::memcpy(g_temp_path + path.size(), ".XXXXXX", 8);
  struct sigaction old[std::size(kSignals)];
  struct sigaction act {};
  act.sa_handler = remove_temp_and_die;
  sigemptyset(&act.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &act, &old[i]);
  auto restore = [&] {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old[i], nullptr);
  };

  const int fd = ::mkstemp(g_temp_path);
  if (fd < 0) {
    // Saved first, since the sigaction calls in restore() may change errno.
    const int err = errno;
    restore();
    return fail("create a file beside", err);
  }
  g_have_temp = 1;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int err = 0;
  // mkstemp creates the file with mode 0600; a umask of 022 makes it 0644 here.
  if (::fchmod(fd, 0666 & ~mask) != 0 || !write_all(fd, content)) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(g_temp_path, path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(g_temp_path);
  g_have_temp = 0;
  restore();
  return err == 0 || fail("write", err);
}

}  // namespace vestran::dump
