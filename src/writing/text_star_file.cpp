/*
 * Carries the text star file through a run by way of an OutputFile, turning what that reports into
 * an Outcome with the file's name. set_up comes first, then start, the lines, flush and commit;
 * abandon ends a run that does not commit. The last three share held_, which stays -1 until a
 * failed write or a rollback sets the lines left in the file.
 */
#include "writing/text_star_file.h"

#include <cerrno>
#include <cstring>

#include "base/settings.h"
#include "writing/file_safety.h"

namespace vestran {

std::string text_file_name(const RunSettings& settings) {
  return settings.iBIN ? "ppmdata.txt" : settings.bfile;
}

Outcome TextStarFile::set_up(const RunSettings& settings, const struct stat& catalogue,
                             Stop* stop) {
  using Kind = Outcome::Kind;
  name_ = settings.tfile;
  copy_ = settings.iCOM != 0;
  append_ = settings.iAPP != 0;
  // Captures copies, so it needs neither this object nor the caller's catalogue later. Only 0 or 1
  // leaves it: opened() builds the outcome of a refusal afresh.
  const auto guard = [catalogue, name = name_](const struct stat& st) {
    return check_opened_output(st, catalogue, Kind::text_is_catalogue, name).ok() ? 0 : 1;
  };
  const OutputFile::Opened o = file_.open(
      name_, append_ ? OutputFile::Mode::append : OutputFile::Mode::replace, false, guard, nullptr, stop);
  if (o != OutputFile::Opened::ok) return opened(o);
  // Lines that reach a FIFO or a device, or an append-only file, stay there
  // after a failure: they are counted.
  if (!file_.is_regular() || file_.target().append_only()) file_.count_lines();
  return {};
}

Outcome TextStarFile::opened(OutputFile::Opened how) const {
  using Kind = Outcome::Kind;
  switch (how) {
    case OutputFile::Opened::ok: return {};
    case OutputFile::Opened::stopped: return {Kind::stopped_waiting, name_};
    case OutputFile::Opened::failed:
      return {Kind::cant_write_text, name_, file_.target().error_number()};
    case OutputFile::Opened::refused: return {Kind::text_is_catalogue, name_};
  }
  return {};
}

Outcome TextStarFile::start(const OutputTarget::Notify& notify) {
  // Asked again after set_up, since locking the outputs can open the file anew.
  if (file_.target().append_only()) file_.count_lines();
  if (!file_.start(notify)) {
    // errno is passed on at once, before another call can change it.
    const OutputFile::StartFailure why = file_.start_failure(errno);
    return {Outcome::Kind::cant_write_text, name_, why.error, why.detail};
  }
  return {};
}

Outcome TextStarFile::flush() {
  file_.flush();
  if (!file_.failed()) return {};
  const OutputTarget::Left left = file_.rollback();
  // With 40 lines delivered to a FIFO, held_ becomes 40; with the file put back, 0.
  held_ = left == OutputTarget::Left::delivered ? file_.delivered_lines() : 0;
  return {Outcome::Kind::text_write_failed, name_, file_.error_number(), left, held_};
}

Outcome TextStarFile::commit() {
  OutputTarget::Left left = OutputTarget::Left::as_it_was;
  switch (file_.close(left)) {
    case OutputFile::Closed::ok: return {};
    case OutputFile::Closed::write_failed:
      held_ = left == OutputTarget::Left::delivered ? file_.delivered_lines() : 0;
      return {Outcome::Kind::text_write_failed, name_, file_.error_number(), left, held_};
    case OutputFile::Closed::close_failed:
      // held_ stays -1 here, so stars_held() still returns every selected star.
      return {Outcome::Kind::text_close_failed, name_, file_.error_number()};
  }
  return {};
}

void TextStarFile::abandon() noexcept {
  const OutputTarget::Left left = file_.rollback();
  // A count set by a failed flush or commit is kept.
  if (held_ < 0) held_ = left == OutputTarget::Left::delivered ? file_.delivered_lines() : 0;
}

}  // namespace vestran
