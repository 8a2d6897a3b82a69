// Every refusal that protects a file: an output that is the catalogue, two
// outputs that are one file, an append with a count header that would damage
// its file (or could not have its count rewritten), standard output that is
// the catalogue or an output, and the same questions asked again of the
// opened (and locked) descriptors: a name may be changed to point elsewhere,
// and another run may append, between the check and the open.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  bool stopped = false;     // a stop signal came while waiting for its lock
};

// Check that an existing file can be appended to with a count header: at
// least 4 bytes, its size equal to 4 + iHbytes + count * record_length, and
// not append-only. The file's lock is taken for the check, so that a run
// still writing it is waited for (said once through `notify`), and given
// back after it. A file that does not exist is fine (it will be created with
// its header); so is one that cannot be opened for reading or is no regular
// file (the open for writing reports what is wrong with it).
// Returned: ok, or the refusal; plan filled for the set-up.
Outcome check_append_target(const RunSettings& settings, std::int64_t record_length,
                            AppendPlan& plan,
                            const std::function<void(const Outcome&)>& notify = {});

// The count header of the open regular file `fd` whose status is `st`
// against the run's layout (the figures of check_append_target).
// Returned: ok with `count` set, or the refusal.
Outcome check_counted_file(const RunSettings& settings, std::int64_t record_length, int fd,
                           const struct stat& st, std::int32_t& count);

// Everything that would make an output destroy the catalogue or the other
// output, or an append damage its file, checked before any output is opened.
// Given: settings.tfile already chosen when the text file is on.
Outcome check_outputs(const RunSettings& settings, const struct stat& catalogue,
                      std::int64_t record_length, AppendPlan& plan,
                      const std::function<void(const Outcome&)>& notify = {});

// Standard output `out`, from the names of the command line, before the
// banner: stdout_is_catalogue when it is the catalogue `spfx` (a regular
// file: the banner would land in it and be read back as a line); `divert`
// when it is one of the `outputs` (the messages then go to standard error).
// A character device (a terminal, /dev/null) holds nothing the messages
// could spoil.
Outcome check_standard_output(const std::string& spfx, const std::vector<std::string>& outputs,
                              const struct stat& out, bool& divert);
// The same on an opened output: whether writing it would write over the
// messages.
[[nodiscard]] bool is_standard_output(const struct stat& opened, const struct stat& out) noexcept;

// The catalogue check again, on an output just opened: `refusal` when
// `opened` is a regular file that is the catalogue.
Outcome check_opened_output(const struct stat& opened, const struct stat& catalogue,
                            Outcome::Kind refusal, const std::string& name);

// The append plan again, on the binary file just opened (and locked) for an
// append with a count header, `fd` readable. Its count is read again: another
// run may have appended to it, or created it, since the check. A file that
// was not there (or empty) and is empty now is made as new; one that was
// checked with bytes and is empty now has changed.
// Returned: ok, with starts_new telling whether the header is to be written
//   and `count` the count found, or the refusal.
Outcome check_locked_append(const RunSettings& settings, std::int64_t record_length,
                            const AppendPlan& plan, int fd, const struct stat& opened,
                            bool& starts_new, std::int32_t& count);

}  // namespace vestran
