// One run of vestran-dump on a file: check it against the format, then
// stream its records to standard output, in constant memory.
#pragma once

#include <string>

namespace vestran::dump {

inline constexpr int kExitOk = 0;        // the file matches its format
inline constexpr int kExitMismatch = 1;  // it does not, or it (or standard output) failed
inline constexpr int kExitUsage = 2;     // the command line is wrong

struct DumpOptions {
  std::string file;     // the binary star file; "-" is standard input
  std::string fmt;      // the format string it was written with
  bool force = false;   // print what can be decoded even when the file does not match
  bool check = false;   // print one summary line instead of the records
  bool names = true;    // begin with the line of column names
};

// Dump (or check) one file.
// Given:  options  as above; out_fd and err_fd take the records and the messages
// Returned: kExitOk, or kExitMismatch after one line on err_fd saying what
//   was expected and what was found (or what could not be read or written).
// Notes: a regular file is checked before anything is printed; without
//   --force a mismatch prints no record. Input whose size is not known in
//   advance (a pipe) is checked as it is read: its records are printed as
//   they come (with a count header, at most that many) and a mismatch is
//   reported at its end.
[[nodiscard]] int run_dump(const DumpOptions& options, int out_fd, int err_fd);

}  // namespace vestran::dump
