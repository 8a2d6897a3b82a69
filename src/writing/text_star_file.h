// The text star file: one formatted line, or one copied catalogue line, per
// selected star.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/outcome.h"
#include "rules/text_line.h"
#include "seam/path_choice.h"
#include "writing/output_file.h"

namespace vestran {

struct RunSettings;

// The name the text file takes: "ppmdata.txt" beside a binary file, else the
// output name of the command line.
[[nodiscard]] std::string text_file_name(const RunSettings& settings);

class TextStarFile {
 public:
  // Open and lock settings.tfile (created when missing) and check it,
  // changing nothing in it yet (`stop`: see OutputFile::open). Returned: ok,
  // cant_write_text, text_is_catalogue or stopped_waiting.
  Outcome set_up(const RunSettings& settings, const struct stat& catalogue,
                 const OutputTarget::Notify& notify, Stop* stop = nullptr);
  // Then, once every other output is set up too: start the replacement
  // (replace) or go to its end (append "a"). An existing file is thus left
  // as it was by a run that fails at set-up after it. Returned: ok or
  // cant_write_text.
  Outcome start(const OutputTarget::Notify& notify);

  void write_star(const StarRecord& star, std::string_view line) {
    static_assert(kMaxTextLine <= OutputFile::kMaxReserve);
    char* out = file_.reserve(kMaxTextLine);
    file_.commit(copy_ ? format_copy_line(line, out) : chosen::format_text_line(star, out));
  }
  // The same line written by another formatter: room for kMaxTextLine
  // bytes, then commit_line with the bytes written there.
  [[nodiscard]] char* line_room() { return file_.reserve(kMaxTextLine); }
  void commit_line(std::size_t n) { file_.commit(n); }
  [[nodiscard]] bool copies() const noexcept { return copy_; }
  [[nodiscard]] bool failed() const noexcept { return file_.failed(); }

  // Flush and close (a replaced file takes its name now). Returned: ok, or
  // the write error (the file is then put back as it was before the run
  // where that can be done; the outcome says what is left).
  Outcome close();
  // Stars of this run the file holds after close(), out of `selected`.
  [[nodiscard]] std::int64_t stars_held(std::int64_t selected) const noexcept {
    return held_ < 0 ? selected : held_;
  }
  [[nodiscard]] const OutputFile& file() const noexcept { return file_; }

 private:
  OutputFile file_;
  std::string name_;
  std::int64_t held_ = -1;  // lines held after a failure; -1: none failed
  bool copy_ = false;
  bool append_ = false;
};

}  // namespace vestran
