// Scratch folders for the end-to-end tests, the files they start from (the
// fixtures) and the programs under test as built.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A step of the harness that could not be done (not a failure of the
// program under test): throws std::runtime_error naming it, with errno's
// text when errno is set.
[[noreturn]] void fail(const std::string& what);

// A fresh folder under $TMPDIR (or /tmp), removed with its content when the
// object goes. Set VESTRAN_KEEP_TMP=1 in the environment to keep it (its
// path is then printed) for looking at a failed case by hand.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // path() / name
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const;

  // Copy a file of the fixture folder (VESTRAN_FIXTURES) into the folder,
  // under `as` (default: the fixture's own name). Throws on failure.
  void copy_fixture(std::string_view fixture, std::string_view as = {}) const;
  // Write `bytes` to `name` (created or replaced). Throws on failure.
  void write(std::string_view name, std::string_view bytes) const;
  // The bytes of `name`. Throws when it cannot be read.
  [[nodiscard]] std::string read(std::string_view name) const;
  [[nodiscard]] bool exists(std::string_view name) const;
  // The names in the folder, sorted (no "." or "..").
  [[nodiscard]] std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

// The programs under test, as built.
[[nodiscard]] std::filesystem::path vestran_binary();
[[nodiscard]] std::filesystem::path dump_binary();

// The bytes of a fixture file (tests/fixtures).
[[nodiscard]] std::string fixture_bytes(std::string_view fixture);
// The bytes of any file; throws when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// The size of a file, 0 when it is not there (yet).
[[nodiscard]] std::uintmax_t size_of(const std::filesystem::path& path);
// Wait until the file has grown past `bytes` (a run is writing to it).
// Returned: false when the time is up first.
// The bytes written to `path` so far: the file, or the temporary file a run
// writes it under until it commits, whichever is larger.
std::uintmax_t written_size(const std::filesystem::path& path);
bool wait_for_growth(const std::filesystem::path& path, std::uintmax_t bytes,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace e2e
