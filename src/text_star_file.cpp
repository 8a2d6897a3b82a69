/*
 * Carries the text output through three ordered steps: set_up opens and checks the file, start
 * picks append or replace, and close flushes, then closes or rolls back.
 */
#include "text_star_file.h"

#include <cerrno>
#include <cstring>

#include "file_safety.h"
#include "settings.h"

namespace vestran {

std::string text_file_name(const RunSettings& settings) {
  return settings.iBIN ? "ppmdata.txt" : settings.bfile;
}

Outcome TextStarFile::set_up(const RunSettings& settings, const struct stat& catalogue) {
  name_ = settings.tfile;
  copy_ = settings.iCOM != 0;
  if (!file_.open(name_)) return {Outcome::Kind::cant_write_text, name_, errno};
  // Compares the identity of the open file, not its name, and does so before start(), the step
  // that empties it in replace mode.
  if (Outcome refusal =
          check_opened_output(file_.identity(), catalogue, Outcome::Kind::text_is_catalogue, name_);
      !refusal.ok()) {
    return refusal;
  }
  append_ = settings.iAPP != 0;
  return {};
}

Outcome TextStarFile::start() {
  if (!file_.start(append_ ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return {Outcome::Kind::cant_write_text, name_, errno};
  }
  return {};
}

Outcome TextStarFile::close() {
  file_.flush();  // the last block may be the one that fails
  if (file_.failed()) {
    // Read before rollback(), so the outcome carries the write's error whatever the rollback does.
    const int e = file_.error_number();
    file_.rollback();
    return {Outcome::Kind::text_write_rolled_back, name_, e};
  }
  if (!file_.close()) return {Outcome::Kind::text_close_failed, name_, file_.error_number()};
  return {};
}

}  // namespace vestran
