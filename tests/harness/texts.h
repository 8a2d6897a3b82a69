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
// After the usage text of --help: where the manual is.
inline std::string manual_at(std::string_view path) {
  return "Manual: " + std::string(path) + " (also: man vestran)\n";
}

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
// An output that could not be put back (a FIFO, a device, an append-only
// file): `records` of the run stay in it.
inline std::string bin_write_error_delivered(std::string_view name, std::string_view why, long long records) {
  return "Write error on bin file " + std::string(name) + ": " + std::string(why) + "; " + std::to_string(records) +
         (records == 1 ? " record" : " records") + " already delivered\n";
}
// A file with more than one name, replaced in place.
inline std::string bin_write_error_emptied(std::string_view name, std::string_view why) {
  return "Write error on bin file " + std::string(name) + ": " + std::string(why) + "; file emptied\n";
}

// vestran: standard error ("vestran: " and one line).
inline std::string diagnostic(std::string_view line) { return "vestran: " + std::string(line) + "\n"; }
inline std::string waiting_for(std::string_view name) {
  return diagnostic("waiting for another run to finish with '" + std::string(name) + "'");
}

// ---------------------------------------------------------------------------
// vestran: standard error, one line per event. Names as the tests use them
// (no control characters) stand in single quotes.

inline std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }
// A catalogue that cannot be opened; `hint` when no argument was given.
inline std::string note_cant_read(std::string_view catalogue, std::string_view why, bool hint = false) {
  return "vestran: cannot read data file " + quoted(catalogue) + ": " + std::string(why) +
         (hint ? " (vestran --help for usage)" : "") + "\n";
}
// An output that cannot be opened; `kind` is "bin" or "text".
inline std::string note_cant_write(std::string_view kind, std::string_view name, std::string_view why) {
  return "vestran: cannot write " + std::string(kind) + " file " + quoted(name) + ": " + std::string(why) + "\n";
}
// A refusal: `what` is "it is the data file" or "it is also the bin file".
inline std::string note_will_not_write(std::string_view kind, std::string_view name, std::string_view what) {
  return "vestran: will not write " + std::string(kind) + " file " + quoted(name) + ": " + std::string(what) + "\n";
}
inline std::string note_will_not_append(std::string_view name, std::string_view why) {
  return "vestran: will not append to bin file " + quoted(name) + ": " + std::string(why) + "\n";
}
// A file to be replaced that holds catalogue lines, on both streams.
inline std::string holds_catalogue(std::string_view kind, std::string_view name) {
  return "Can't write " + std::string(kind) + " file " + std::string(name) + ": it holds catalogue lines\n";
}
inline std::string note_will_not_replace(std::string_view kind, std::string_view name) {
  return "vestran: will not replace " + std::string(kind) + " file " + quoted(name) +
         ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
}
inline std::string note_write_error(std::string_view kind, std::string_view name, std::string_view why) {
  return "vestran: write error on " + std::string(kind) + " file " + quoted(name) + ": " + std::string(why) +
         "; file left as it was\n";
}
inline std::string note_read_error(std::string_view catalogue, std::string_view why) {
  return "vestran: read error in data file " + quoted(catalogue) + ": " + std::string(why) + "\n";
}
// `value` as the program prints it: the shortest exact form ("6", "0", "-0").
inline std::string note_limit(std::string_view limit, std::string_view value) {
  return "vestran: limit " + quoted(limit) + " read as " + std::string(value) + "\n";
}
// A format character outside the table (`shown` as quoted shows it: a
// control byte as \xHH).
inline std::string note_ignored(std::string_view shown) {
  return "vestran: format character " + quoted(shown) + " ignored\n";
}
inline std::string note_counts_only(std::string_view format) {
  return "vestran: format " + quoted(format) + " selects no output (no b, f or t); the run only counts stars\n";
}
// An output name that begins with "-": `kind` is "bin" or "text".
inline std::string looks_like_option(std::string_view kind, std::string_view name) {
  return "Can't write " + std::string(kind) + " file " + std::string(name) + ": it looks like an option\n";
}
inline std::string note_looks_like_option(std::string_view name) {
  return "vestran: " + quoted(name) + " looks like an option; vestran takes no options but --help and " +
         "--version (write ./" + std::string(name) + " for a file of that name)\n";
}
inline std::string note_stopped(long long lines) {
  return "vestran: stopped by a key after " + std::to_string(lines) + " lines\n";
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
