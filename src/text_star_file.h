// The text star file: one formatted line, or one copied catalogue line, per
// selected star.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "outcome.h"
#include "output_file.h"

namespace vestran {

struct RunSettings;
struct StarRecord;

// printf's "%*.*f" (with "+" when plus is set) for one double, exactly as the
// C library prints it in the C locale: the exact binary value rounded to
// `precision` decimals, ties to even; a negative zero keeps its minus sign;
// blanks on the left up to `width`.
// Given: out  room for kMaxFixedLength bytes
// Returned: the number of bytes written.
inline constexpr std::size_t kMaxFixedLength = 400;
std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept;

// The formatted line of one star, printf's
//   "%6ld %4.1lf %2s " "%10.6f %+10.7f %+7.4f %+6.3f\r\n"
// of Lppm, br, chname, dra, dec, rpm, dpm.
// Given: out  room for kMaxTextLine bytes. Returned: bytes written.
inline constexpr std::size_t kMaxTextLine = 4 * kMaxFixedLength + 64;
std::size_t format_text_line(const StarRecord& star, char* out) noexcept;

// The copied line of one star: its first 69 characters and a line feed. A
// shorter line is filled up with blanks to 69; the carriage return that ends
// a CR LF line is not copied. Returned: bytes written (always 70).
inline constexpr std::size_t kCopyWidth = 69;
std::size_t format_copy_line(std::string_view line, char* out) noexcept;

// The name the text file takes: "ppmdata.txt" beside a binary file, else the
// output name of the command line.
[[nodiscard]] std::string text_file_name(const RunSettings& settings);

class TextStarFile {
 public:
  // Open settings.tfile (created when missing) and check it, changing
  // nothing in it yet. Returned: ok, cant_write_text or text_is_catalogue.
  Outcome set_up(const RunSettings& settings, const struct stat& catalogue);
  // Then, once every other output is set up too: empty the file (replace)
  // or go to its end (append "a"). An existing file is thus left as it was
  // by a run that fails at set-up after it. Returned: ok or cant_write_text.
  Outcome start();

  void write_star(const StarRecord& star, std::string_view line) {
    char* out = file_.reserve(kMaxTextLine);
    file_.commit(copy_ ? format_copy_line(line, out) : format_text_line(star, out));
  }
  [[nodiscard]] bool failed() const noexcept { return file_.failed(); }

  // Flush and close. Returned: ok, or the write error (the file is then put
  // back to the length it had at set-up when the failure came before the
  // close).
  Outcome close();

 private:
  OutputFile file_;
  std::string name_;
  bool copy_ = false;
  bool append_ = false;
};

}  // namespace vestran
