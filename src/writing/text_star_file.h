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
  // Open settings.tfile and check it, changing nothing in it yet (locked
  // with the run's other outputs by lock_outputs; `stop`: see
  // OutputFile::open). Returned: ok, cant_write_text, text_is_catalogue or
  // stopped_waiting.
  Outcome set_up(const RunSettings& settings, const struct stat& catalogue, Stop* stop = nullptr);
  // The outcome of an open (or an open again while locking) that was not ok.
  [[nodiscard]] Outcome opened(OutputFile::Opened how) const;
  [[nodiscard]] OutputTarget& target() noexcept { return file_.target(); }
  // Then, once every other output is set up too: start the replacement
  // (replace) or go to its end (append "a"). An existing file is thus left
  // as it was by a run that fails at set-up after it. Returned: ok or
  // cant_write_text.
  Outcome start(const OutputTarget::Notify& notify);

  // The line of a selected catalogue line: the line copied, or its star
  // formatted from its digits where it has them, else by the plain rules.
  void write(chosen::SelectedLine& line) {
    static_assert(kMaxTextLine <= OutputFile::kMaxReserve);
    char* out = file_.reserve(kMaxTextLine);
    if (copy_) {
      file_.commit(format_copy_line(line.line(), out));
    } else if (const chosen::FixedLine* digits = line.digits()) {
      file_.commit(chosen::text_line(*digits, out));
    } else {
      file_.commit(chosen::format_text_line(line.star(), out));
    }
  }
  // Whether it copies lines (it needs no digits then).
  [[nodiscard]] bool copies() const noexcept { return copy_; }
  [[nodiscard]] bool failed() const noexcept { return file_.failed(); }

  // Flush, then commit (the file takes its name now, the lock kept until
  // release()). Returned: ok, or the write error (the file is then put back
  // as it was before the run where that can be done; the outcome says what
  // is left).
  Outcome flush();
  Outcome commit();
  // Give up a run that does not commit: the file is put back as it was.
  void abandon() noexcept;
  void release() noexcept { file_.release(); }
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
