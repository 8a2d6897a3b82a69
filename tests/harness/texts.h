// The programs' console texts as the end-to-end tests expect them, spelled
// out here on their own (never taken from the program's sources), so that a
// changed message fails a test instead of changing the test with it.
#pragma once

#include <string>
#include <string_view>

namespace e2e {

// ---------------------------------------------------------------------------
// vestran: standard output

inline const std::string kBanner = "VESTRAN: data generator for PPM catalogs\n";
inline const std::string kUsage =
    "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
    "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
    "See VESTRAN.TXT for parameter format details.\n";
inline const std::string kCounting = "No output file specified! Counting stars...\n";

// `fields`: the field codes of the record, "f" expanded.
inline std::string bin_format(std::string_view fields) {
  return "Binary Format string: " + std::string(fields) + "\n";
}
inline std::string invalid(char c) { return std::string("Format character ") + c + " invalid\n"; }
inline std::string creating_text(std::string_view name) {
  return "Creating Text file:   " + std::string(name) + "\n";
}
inline std::string summary(long long lines, std::string_view catalogue, long long saved, long long total) {
  return "\nProcessed " + std::to_string(lines) + " lines in " + std::string(catalogue) + ", saved " +
         std::to_string(saved) + " stars (" + std::to_string(total) + " total).\n";
}

// Set-up failures: one line, then the run ends.
inline std::string cant_read(std::string_view catalogue) {
  return "Can't read data file " + std::string(catalogue) + "\n";
}
inline const std::string kCantWriteBin = "Can't write bin file\n";
inline const std::string kCantWriteText = "Can't write text file\n";
// `kind` is "bin" or "text".
inline std::string is_the_data_file(std::string_view kind, std::string_view name) {
  return "Can't write " + std::string(kind) + " file " + std::string(name) + ": it is the data file\n";
}
inline std::string is_also_the_bin_file(std::string_view name) {
  return "Can't write text file " + std::string(name) + ": it is also the bin file\n";
}
inline std::string cant_append(std::string_view name, std::string_view why) {
  return "Can't append to bin file " + std::string(name) + ": " + std::string(why) + "\n";
}
// A set-up failure ends with the length of its one line (low 8 bits, 255 for 0).
inline int status_of(std::string_view message) {
  const int low = static_cast<int>(message.size() & 0xFF);
  return low == 0 ? 255 : low;
}

// Faults in the middle of a run. `why` is the system's text of the error.
inline std::string read_error(std::string_view catalogue, std::string_view why) {
  return "Read error in data file " + std::string(catalogue) + ": " + std::string(why) + "\n";
}
inline std::string bin_write_error(std::string_view name, std::string_view why) {
  return "Write error on bin file " + std::string(name) + ": " + std::string(why) + "; file left as it was\n";
}
inline std::string text_write_error(std::string_view name, std::string_view why) {
  return "Write error on text file " + std::string(name) + ": " + std::string(why) + "; file left as it was\n";
}

// ---------------------------------------------------------------------------
// vestran-dump: standard error

inline std::string dump_usage_error(std::string_view first_line) {
  return std::string(first_line) + "\nTry 'vestran-dump --help' for more information.\n";
}
// `file` as the dump names it ("standard input" for "-").
inline std::string dump_mismatch(std::string_view file, std::string_view format, std::string_view problem) {
  return "vestran-dump: " + std::string(file) + ": does not match format \"" + std::string(format) +
         "\": " + std::string(problem) + "\n";
}

}  // namespace e2e
