// Every text the program prints on its console, spelled exactly as it prints
// it, and the exit status of every failure: the fixed texts below, the lines
// that carry a name or a number, and the rendering of each Outcome kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/outcome.h"

namespace vestran {
namespace msg {

inline constexpr std::string_view kBanner = "VESTRAN: data generator for PPM catalogs\n";
inline constexpr std::string_view kUsage =
    "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
    "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
    "See VESTRAN.TXT for parameter format details.\n";
inline constexpr std::string_view kCounting = "No output file specified! Counting stars...\n";
// On standard error, written without allocating anything.
inline constexpr std::string_view kOutOfMemory = "vestran: out of memory\n";

// "Format character %c invalid\n"
// The character escaped (as names are) when the line reaches a terminal.
[[nodiscard]] std::string format_invalid(char ch, bool terminal = false);
// "Binary Format string: %s\n"
[[nodiscard]] std::string binary_format(std::string_view fmtmp);
// "Creating Text file:   %s\n"
inline constexpr std::string_view kCreatingText = "Creating Text file:   ";
[[nodiscard]] std::string creating_text(std::string_view tfile);
// "\nProcessed %ld lines in %s, saved %ld stars (%ld total).\n"
[[nodiscard]] std::string summary(std::int64_t lines, std::string_view spfx, std::int64_t t12,
                                  std::int64_t numstars);

// Standard error: each a complete line beginning "vestran: ".
// A name or an argument as a diagnostic quotes it: in single quotes, escaped
// by escaped_name (shown_name.h: control characters, the backslash, C1
// controls and bytes that are not UTF-8 written \xHH), so that no byte of a
// name can move the cursor or pass for the end of the line.
[[nodiscard]] std::string quoted(std::string_view name);
// "vestran: limit '%s' read as %g\n", the value in its shortest exact form.
[[nodiscard]] std::string limit_read_as(std::string_view argument, double value);
// "vestran: data file 'NAME': WHAT\n": what reading it passed over.
[[nodiscard]] std::string data_file_note(std::string_view spfx, std::string_view what);
// "vestran: format character '%c' ignored\n"
[[nodiscard]] std::string format_ignored(char ch);
// "vestran: format '%s' selects no output (no b, f or t); the run only counts stars\n"
[[nodiscard]] std::string counting_only(std::string_view fmt);
// "Manual: %s (also: man vestran)\n", after the usage text of --help.
[[nodiscard]] std::string manual_at(std::string_view path);
// "vestran: stopped by a key after %ld lines\n"
[[nodiscard]] std::string stopped_by_key(std::int64_t lines);
// A stop signal ended the run: nothing it wrote was kept.
[[nodiscard]] std::string stopped_by_signal(int sig);

}  // namespace msg

// The exit status of a set-up failure: the length of the line printed, as
// the system keeps it (low 8 bits), but never 0.
[[nodiscard]] int setup_failure_status(std::size_t message_length) noexcept;

// What an outcome other than ok prints on standard output and on standard
// error, and the exit status it ends with:
// the line's length for a set-up failure or refusal, kExitWriteError for a
// failed output, kExitReadError for a failed catalogue read. The note
// (standard error) always quotes its file name; the standard-output line
// shows it escaped only when `terminal` (it reaches one), else as given.
// Notes of a run that goes on (waiting for a lock, ...) have no text.
struct Rendered {
  std::string text;   // standard output: the line the run has always printed
  int status = kExitOk;
  std::string note = {};  // standard error: the same event, the file quoted, its reason
  // The note tells nothing the line does not (a failed output): where the
  // line goes to standard error too, it alone is printed.
  bool note_repeats = false;
};
// A failed output whose reader went away (EPIPE): the run ends as a filter
// does, quietly (kExitClosedPipe).
[[nodiscard]] bool is_closed_pipe(const Outcome& outcome) noexcept;
[[nodiscard]] Rendered render(const Outcome& outcome, bool terminal = false);

}  // namespace vestran
