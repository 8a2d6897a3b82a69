// Every refusal that protects a file: an output that is the catalogue, two
// outputs that are one file, an append with a count header that would damage
// its file, and the same questions asked again of the opened descriptors
// (a name may be changed to point elsewhere between the check and the open).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "outcome.h"
#include "settings.h"

namespace vestran {

// Identity of a file: same device and inode means the same file, whatever
// the path (another name, a hard link, a symbolic link).
[[nodiscard]] inline bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two output names would end up as the same file: by identity when
// both exist, otherwise by their absolute, symlink-free paths.
[[nodiscard]] bool same_output_target(const std::string& a, const std::string& b);

// What is known, before any output is opened, of the file a run appends to
// with a count header.
struct AppendPlan {
  bool exists = false;      // the file is there (and was checked)
  struct stat status = {};  // its identity and size at the check
  std::int32_t count = 0;   // the count found in its header
};

// Check that an existing file can be appended to with a count header: at
// least 4 bytes, and its size equal to 4 + iHbytes + count * record_length.
// A file that does not exist is fine (it will be created with its header);
// so is one that cannot be opened for reading or is no regular file (the
// open for writing reports what is wrong with it).
// Returned: ok, or the refusal; plan filled for the set-up.
Outcome check_append_target(const RunSettings& settings, std::int64_t record_length,
                            AppendPlan& plan);

// Everything that would make an output destroy the catalogue or the other
// output, or an append damage its file, checked before any output is opened.
// Given: settings.tfile already chosen when the text file is on.
Outcome check_outputs(const RunSettings& settings, const struct stat& catalogue,
                      std::int64_t record_length, AppendPlan& plan);

// The catalogue check again, on an output just opened: `refusal` when
// `opened` is a regular file that is the catalogue.
Outcome check_opened_output(const struct stat& opened, const struct stat& catalogue,
                            Outcome::Kind refusal, const std::string& name);

// The append plan again, on the binary file just opened for an append with a
// count header. A regular file must still be the one checked, with the same
// size; one that was not there and is empty now is made as new.
// Returned: ok, with starts_new telling whether the header is to be written,
//   or append_changed.
Outcome check_opened_append(const AppendPlan& plan, const struct stat& opened,
                            const std::string& name, bool& starts_new);

}  // namespace vestran
