// Notes on standard error: one line each, "vestran: FILE: what", for what the
// design's messages on standard output do not tell.
#pragma once

#include <string>
#include <string_view>

namespace vestran {

// `text` with control bytes written as \xNN (and a backslash as \\), so that a
// file name cannot break the line or drive the terminal.
[[nodiscard]] std::string escape_controls(std::string_view text);

// `name` as a shell word: as it is when it is plain, else in single quotes.
[[nodiscard]] std::string shell_word(std::string_view name);

// Write "vestran: " + escaped file + ": " + what + "\n" to standard error in
// one write; a failure is ignored (standard output carries the contract).
void note_on_stderr(std::string_view file, std::string_view what) noexcept;

// Send the notes' whole lines elsewhere instead (a fuzz target that runs
// millions of refused runs); null restores standard error.
using NoteSink = void (*)(std::string_view line);
void set_note_sink(NoteSink sink) noexcept;

}  // namespace vestran
