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

// Whether the output `out` is the same regular file as the input `in` (same
// device and inode), so that writing it would destroy the input; "-" is
// standard output for out and standard input for in.
[[nodiscard]] bool same_file(const std::string& out, const std::string& in);

}  // namespace vestran::dump
