// Every text the program prints on its console, spelled exactly as it prints
// it, and the exit status of every failure: the fixed texts below, the lines
// that carry a name or a number, and the rendering of each Outcome kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "outcome.h"

namespace vestran {
namespace msg {

inline constexpr std::string_view kBanner = "VESTRAN: data generator for PPM catalogs\n";
inline constexpr std::string_view kUsage =
    "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
    "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
    "See VESTRAN.TXT for parameter format details.\n";
inline constexpr std::string_view kCounting = "No output file specified! Counting stars...\n";

// "Format character %c invalid\n"
[[nodiscard]] std::string format_invalid(char ch);
// "Binary Format string: %s\n"
[[nodiscard]] std::string binary_format(std::string_view fmtmp);
// "Creating Text file:   %s\n"
inline constexpr std::string_view kCreatingText = "Creating Text file:   ";
[[nodiscard]] std::string creating_text(std::string_view tfile);
// "\nProcessed %ld lines in %s, saved %ld stars (%ld total).\n"
[[nodiscard]] std::string summary(std::int64_t lines, std::string_view spfx, std::int64_t t12,
                                  std::int64_t numstars);

}  // namespace msg

// The exit status of a set-up failure: the length of the line printed, as
// the system keeps it (low 8 bits), but never 0.
[[nodiscard]] int setup_failure_status(std::size_t message_length) noexcept;

// What an outcome other than ok prints, and the exit status it ends with:
// the line's length for a set-up failure or refusal, kExitWriteError for a
// failed output, kExitReadError for a failed catalogue read.
struct Rendered {
  std::string text;
  int status = kExitOk;
};
[[nodiscard]] Rendered render(const Outcome& outcome);

}  // namespace vestran
