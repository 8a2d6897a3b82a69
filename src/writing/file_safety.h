// Every refusal that protects a file: an output that is the catalogue, two
// outputs that are one file, a file to be replaced that holds catalogue
// lines, an append with a count header that would damage its file (or could
// not have its count rewritten), standard output that is the catalogue or an
// output, and the same questions asked again of the opened (and locked)
// descriptors: a name may be changed to point elsewhere, and another run may
// append, between the check and the open.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "base/settings.h"
#include "base/stop.h"

namespace vestran {

// Identity of a file: same device and inode means the same file, whatever
// the path (another name, a hard link, a symbolic link).
[[nodiscard]] inline bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two output names would end up as the same file: by identity when
// both exist, otherwise by their absolute, symlink-free paths.
[[nodiscard]] bool same_output_target(const std::string& a, const std::string& b);

// How much of an existing file is looked at before it is replaced.
inline constexpr std::size_t kReplaceLookBytes = 64 * 1024;
// The shortest catalogue line the look recognises, carriage return not
// counted. No line vestran writes comes near it: a copied line has 69
// characters, a formatted line 53 or 54 (more only for absurd values, and
// then it still has at most 7 words). A PPM star line has 131.
inline constexpr std::size_t kCatalogueLineMinimum = 100;

// Whether `head` (the first bytes of a file) holds a catalogue star line:
// a complete line (ended by a line feed) of at least kCatalogueLineMinimum
// characters before an optional carriage return, printable ASCII only,
// whose first 7 columns are a right-aligned catalogue number (blanks, then
// digits) and which has more than 7 words. A binary star file, a copied or
// a formatted text file never holds one; prose, a table or a half-written
// line does not pass for one.
[[nodiscard]] bool holds_catalogue_lines(std::string_view head) noexcept;

// Check that an existing regular file may be replaced (emptied and written
// anew): refused when its first kReplaceLookBytes hold catalogue lines
// (`refusal`), or when it begins with the signature of a compressed or
// archive format (`packed`, its format as the detail): a catalogue as it is
// distributed, given as an output. A missing, unreadable or non-regular file
// is not looked at.
// Returned: ok, or the refusal for `name`.
Outcome check_replace_target(const std::string& name, Outcome::Kind refusal,
                             Outcome::Kind packed);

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
// `stop` (nullptr: none) ends the wait for the lock (plan.stopped).
Outcome check_append_target(const RunSettings& settings, std::int64_t record_length,
                            AppendPlan& plan,
                            const std::function<void(const Outcome&)>& notify = {},
                            const Stop* stop = nullptr);

// Appending without a count header ("a" without "h"): refused
// (append_counted_no_h) when the file's size and first 4 bytes are exactly
// those of a counted file of this record length and header pad, and its
// size is no whole number of records; where both readings fit, a note
// (both_readings) through `notify`. Other files, missing ones included, are
// fine. Taken under the file's lock, like check_append_target.
Outcome check_plain_append_target(const RunSettings& settings, std::int64_t record_length,
                                  const std::function<void(const Outcome&)>& notify = {},
                                  const Stop* stop = nullptr);

// The count header of the open regular file `fd` whose status is `st`
// against the run's layout (the figures of check_append_target).
// Returned: ok with `count` set, or the refusal.
Outcome check_counted_file(const RunSettings& settings, std::int64_t record_length, int fd,
                           const struct stat& st, std::int32_t& count);

// Everything that would make an output destroy the catalogue, the other
// output or a file that holds catalogue lines, or an append damage its file,
// checked before any output is opened.
// Given: settings.tfile already chosen when the text file is on.
Outcome check_outputs(const RunSettings& settings, const struct stat& catalogue,
                      std::int64_t record_length, AppendPlan& plan,
                      const std::function<void(const Outcome&)>& notify = {},
                      const Stop* stop = nullptr);

// Standard output `out`, from the names of the command line, before the
// banner: stdout_is_catalogue when it is the catalogue `spfx` (a regular
// file: the banner would land in it and be read back as a line); `divert`
// when it is one of the `outputs` (the messages then go to standard error).
// A character device (a terminal, /dev/null) holds nothing the messages
// could spoil.
Outcome check_standard_output(const std::string& spfx, const std::vector<std::string>& outputs,
                              const struct stat& out, bool& divert);
// Standard error `err` that is the catalogue `spfx` (a regular file: every
// note would land in it and be read back as a line): stderr_is_catalogue.
Outcome check_standard_error(const std::string& spfx, const struct stat& err);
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
