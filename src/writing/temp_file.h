// The temporary file an output is written under until its run commits: a
// name beside the output that nobody can guess (random, made with O_EXCL and
// O_NOFOLLOW, another one tried on a clash), held under an exclusive flock
// by its creator from the moment it exists, and the removal of such files
// that a killed run left behind (a temporary file that nobody holds locked
// has lost its creator). Temporary files are made and stale ones removed
// only under a brief flock of their folder, which no run holds while it
// waits for anything: a file being made is never taken for a stale one, and
// runs that make different files in one folder never wait for each other.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vestran {

// The random part of a temporary name, in letters and digits.
inline constexpr std::size_t kTempRandomChars = 12;
// What stands before it: no file of the user's is taken for a temporary
// file of a killed run (and removed) unless it carries this mark, so that a
// backup such as ".out.bin.202406011230" is never touched.
inline constexpr std::string_view kTempMark = "vestran-";
// The longest name a folder entry takes (the usual NAME_MAX).
inline constexpr std::size_t kNameMax = 255;

// The temporary name of `base` (an output's last path part) with the random
// part `random` (kTempRandomChars letters and digits): "." + base + "." +
// kTempMark + random, base cut short so that the whole fits in kNameMax
// bytes.
[[nodiscard]] std::string temp_name(std::string_view base, std::string_view random);
// Whether `entry` (a folder entry) is a temporary name of `base`.
[[nodiscard]] bool is_temp_name_of(std::string_view entry, std::string_view base) noexcept;

// The folder and the last part of `path` ("." for a bare name).
void split_path(const std::string& path, std::string& dir, std::string& base);

// Make a temporary file in `dir` for `base`, mode `mode` (before the umask),
// locked (flock, exclusive) before this returns. Returned: its descriptor
// and `path`, or -1 with errno set (EEXIST after many clashes).
[[nodiscard]] int make_temp_file(const std::string& dir, const std::string& base, mode_t mode,
                                 std::string& path);

// The temporary file of an existing output `base` in `dir`, under the
// folder's brief lock (where the folder can be opened and locked), the stale
// temporary files of `base` removed first. Returned as make_temp_file.
[[nodiscard]] int make_replacement_temp(const std::string& dir, const std::string& base,
                                        mode_t mode, std::string& path);

// What claim_new_name found under the folder's lock.
enum class Claim {
  claimed,  // the run's own temporary file made: `fd`, `path`
  exists,   // `base` is there (or cannot be looked at): open it as it is
  busy,     // another live run is making `base`: `busy_fd` is its temporary file
  failed,   // no temporary file could be made (errno set)
};

// Claim the new name `base` in the folder `dir_fd` (opened from `dir`)
// under the folder's brief lock: when `base` is not there and no live run
// holds a temporary file of it, the run's own temporary file is made (mode
// `mode`, locked as by make_temp_file; renamed to `base` at commit, its
// inode keeps the lock under the name). The stale temporary files of `base`
// are removed. A `busy_fd` returned is the caller's to wait on (flock) and
// close, with no other lock held.
[[nodiscard]] Claim claim_new_name(int dir_fd, const std::string& dir, const std::string& base,
                                   mode_t mode, int& fd, std::string& path, int& busy_fd);

// Give `to` the extended attributes of `from` (POSIX ACLs included) and
// nothing else: an attribute `to` got from its folder (a default ACL) and
// `from` lacks is taken off. `mode`: the permission bits of `from`, set
// before the ACL, which then sets the group bits as it had them.
// Returned: true, or false with errno set when one cannot be copied.
[[nodiscard]] bool copy_access(int from, int to, mode_t mode);

}  // namespace vestran
