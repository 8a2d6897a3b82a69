// The text star file: one formatted line, or one copied catalogue line, per
// selected star.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "outcome.h"
#include "output_file.h"
#include "path_choice.h"
#include "text_line.h"

namespace vestran {

struct RunSettings;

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
    file_.commit(copy_ ? format_copy_line(line, out) : chosen::format_text_line(star, out));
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
