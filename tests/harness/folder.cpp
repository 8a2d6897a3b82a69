/*
 * Gives a test a temporary folder that goes away with its TempDir object unless VESTRAN_KEEP_TMP
 * is set, along with file helpers and ways to watch an output grow. Failures to create the folder
 * or to write or open a file throw through fail(), while the size functions count what they cannot
 * measure as 0. That lets wait_for_growth() poll a path before the file exists.
 */
#include "folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#if !defined(VESTRAN_FIXTURES) || !defined(VESTRAN_BIN) || !defined(VESTRAN_DUMP_BIN)
#error "VESTRAN_FIXTURES, VESTRAN_BIN and VESTRAN_DUMP_BIN must be defined by the build"
#endif

namespace e2e {
namespace fs = std::filesystem;

// Adds the system's reason only if errno is set, so callers clear errno first where an old value
// could mislead.
void fail(const std::string& what) {
  throw std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vestran-cli-XXXXXX";
  // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  errno = 0;
  if (mkdtemp(buf.data()) == nullptr) fail("mkdtemp " + templ);
  path_ = buf.data();
}

TempDir::~TempDir() {
  const char* keep = std::getenv("VESTRAN_KEEP_TMP");
  if (keep && *keep && std::string_view(keep) != "0") {
    std::fprintf(stderr, "kept %s\n", path_.c_str());
    return;
  }
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // A case may leave a file without write permission on the folder; give it back.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view name) const { return path_ / std::string(name); }

void TempDir::copy_fixture(std::string_view fixture, std::string_view as) const {
  write(as.empty() ? fixture : as, fixture_bytes(fixture));
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  const fs::path p = *this / name;
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only then.
  f.close();
  errno = 0;
  if (!f) fail("cannot write " + p.string());
}

std::string TempDir::read(std::string_view name) const { return read_file(*this / name); }

bool TempDir::exists(std::string_view name) const {
  std::error_code ec;
  // The link itself counts, so a dangling symbolic link exists here.
  return fs::exists(fs::symlink_status(*this / name, ec));
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  errno = 0;
  if (!f) fail("cannot read " + path.string());
  std::ostringstream s;
  // An empty file sets the failbit of `s`, but str() still returns an empty string.
  s << f.rdbuf();
  return s.str();
}

fs::path vestran_binary() { return VESTRAN_BIN; }
fs::path dump_binary() { return VESTRAN_DUMP_BIN; }

std::string fixture_bytes(std::string_view fixture) {
  return read_file(fs::path(VESTRAN_FIXTURES) / std::string(fixture));
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

std::uintmax_t written_size(const fs::path& path) {
  std::uintmax_t size = size_of(path);
  // The file a run writes under a temporary name until it commits.
  const std::string prefix = "." + path.filename().string() + ".vestran-";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    // For out.bin the prefix .out.bin.vestran- has 17 characters, so only names of 29 match. The
    // larger size wins, since an older out.bin may still be in place.
    if (name.size() == prefix.size() + 12 && name.starts_with(prefix)) size = std::max(size, size_of(e.path()));
  }
  return size;
}

bool wait_for_growth(const fs::path& path, std::uintmax_t bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Strictly more than `bytes`: with 0 it waits for the first byte.
    if (written_size(path) > bytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace e2e
