// Writing the one file vestran-dump makes (the sky map): whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace vestran::dump {

// Write `content` to `path` ("-": standard output). The bytes go to a new
// file beside it, which then takes the name in one rename, so that a
// failure (a full disk, a signal) leaves the old file as it was and no
// half-written file behind. The new file gets the modes 0666 less the umask.
// Returned: true, or false after one line on err_fd.
[[nodiscard]] bool write_whole_file(const std::string& path, std::string_view content, int err_fd);

// Whether path names the same file as `other` (both exist, same device and
// inode), so that writing it would destroy an input.
[[nodiscard]] bool same_file(const std::string& path, const std::string& other);

}  // namespace vestran::dump
