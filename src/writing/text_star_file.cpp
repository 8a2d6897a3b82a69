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
                             const OutputTarget::Notify& notify, Stop* stop) {
  using Kind = Outcome::Kind;
  name_ = settings.tfile;
  copy_ = settings.iCOM != 0;
  append_ = settings.iAPP != 0;
  const auto guard = [&](const struct stat& st) {
    return check_opened_output(st, catalogue, Kind::text_is_catalogue, name_).ok() ? 0 : 1;
  };
  switch (file_.open(name_, append_ ? OutputFile::Mode::append : OutputFile::Mode::replace, false,
                     guard, notify, stop)) {
    case OutputFile::Opened::ok: break;
    case OutputFile::Opened::stopped: return {Kind::stopped_waiting, name_};
    case OutputFile::Opened::failed:
      return {Kind::cant_write_text, name_, file_.target().error_number()};
    case OutputFile::Opened::refused: return {Kind::text_is_catalogue, name_};
  }
  // Lines that reach a FIFO or a device, or an append-only file, stay there
  // after a failure: they are counted.
  if (!file_.is_regular() || file_.target().append_only()) file_.count_lines();
  return {};
}

Outcome TextStarFile::start(const OutputTarget::Notify& notify) {
  if (!file_.start(notify)) return {Outcome::Kind::cant_write_text, name_, errno};
  return {};
}

Outcome TextStarFile::close() {
  OutputTarget::Left left = OutputTarget::Left::as_it_was;
  switch (file_.close(left)) {
    case OutputFile::Closed::ok: return {};
    case OutputFile::Closed::write_failed:
      held_ = left == OutputTarget::Left::delivered ? file_.delivered_lines() : 0;
      return {Outcome::Kind::text_write_failed, name_, file_.error_number(), left, held_};
    case OutputFile::Closed::close_failed:
      return {Outcome::Kind::text_close_failed, name_, file_.error_number()};
  }
  return {};
}

}  // namespace vestran
