/*
 * Tries places for the manual in order and returns the first that is a regular file. The first is
 * built from the running program's folder, read from /proc/self/exe, and normalised as text. If
 * that folder is unknown or leads to no manual, the source tree's copy is tried. The last path is
 * returned unchecked, so it may name no file.
 */
#include "run/manual_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "vestran_paths.h"

namespace vestran {
namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/usr/local/bin/../share/doc/vestran" as "/usr/local/share/doc/vestran":
// "." and ".." taken out by the names alone.
std::string lexically_normal(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A ".." with nothing left to remove is dropped, as at the root: "/a/../../b" gives "/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string_view part : parts) out.append("/").append(part);
  return out.empty() ? "/" : out;
}

// The folder of the running program (symbolic links resolved), or "".
std::string program_folder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long target silently, so a completely filled buffer counts as failure too.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string manual_path() {
  const std::string_view relative = VESTRAN_MANUAL_FROM_PROGRAM;  // "../share/doc/vestran/VESTRAN.TXT"
  if (const std::string folder = program_folder(); !folder.empty()) {
    const std::string beside =
        relative.starts_with('/') ? std::string(relative) : lexically_normal(folder + "/" + std::string(relative));
    if (is_file(beside)) return beside;
  }
  if (is_file(VESTRAN_SOURCE_MANUAL)) return VESTRAN_SOURCE_MANUAL;
  return VESTRAN_CONFIGURED_MANUAL;
}

}  // namespace vestran
