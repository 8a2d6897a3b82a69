#include "writing/binary_star_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/settings.h"
#include "rules/little_endian.h"

#include <unistd.h>

namespace vestran {

BinaryStarFile::BinaryStarFile(const RunSettings& settings)
    : name_(settings.bfile),
      fmtmp_(settings.fmtmp),
      record_length_(vestran::record_length(settings.fmtmp, settings.iRbytes)),
      pad_(settings.iRbytes),
      head_(settings.iHEAD != 0),
      encoder_(settings.fmtmp) {}

Outcome BinaryStarFile::set_up(const RunSettings& settings, const AppendPlan& plan,
                               const struct stat& catalogue, const struct stat* text,
                               std::int64_t& numstars, const OutputTarget::Notify& notify,
                               Stop* stop) {
  using Kind = Outcome::Kind;

  // A FIFO would make the open wait for a reader, only to be refused then.
  struct stat before;
  if (head_ && stat(name_.c_str(), &before) == 0 && S_ISFIFO(before.st_mode)) {
    return {Kind::bin_cannot_seek, name_};
  }
  // Checked on the open file, before its lock: the name may have been
  // changed to point at the catalogue since the checks before set-up, and a
  // symbolic link to a missing file may have led both outputs to one file.
  const auto guard = [&](const struct stat& st) {
    if (!check_opened_output(st, catalogue, Kind::bin_is_catalogue, name_).ok()) return 1;
    if (text != nullptr && same_file(st, *text)) return 2;
    return 0;
  };
  const bool appending = settings.iAPP != 0;
  switch (file_.open(name_, appending ? OutputFile::Mode::append : OutputFile::Mode::replace,
                     appending && head_, guard, notify, stop)) {
    case OutputFile::Opened::ok: break;
    case OutputFile::Opened::stopped: return {Kind::stopped_waiting, name_};
    case OutputFile::Opened::failed:
      return {Kind::cant_write_bin, name_, file_.target().error_number()};
    case OutputFile::Opened::refused:
      if (file_.target().refusal() == 1) return {Kind::bin_is_catalogue, name_};
      return {Kind::text_is_bin, settings.tfile};
  }
  if (head_ && !file_.is_regular() && lseek(file_.descriptor(), 0, SEEK_CUR) < 0 &&
      errno == ESPIPE) {
    return {Kind::bin_cannot_seek, name_};
  }
  bool starts_new = !appending;  // its header and header pad are written
  if (appending && head_) {
    if (file_.target().append_only()) return {Kind::append_only_count, name_};
    std::int32_t count = 0;
    if (Outcome refusal = check_locked_append(settings, record_length_, plan, file_.descriptor(),
                                              file_.identity(), starts_new, count);
        !refusal.ok()) {
      return refusal;
    }
    if (!starts_new) numstars = count;
  }
  if (!file_.start(notify)) return {Kind::cant_write_bin, name_, errno};
  if (starts_new) {
    if (head_) {
      char count[4];
      put_u32(count, static_cast<std::uint32_t>(numstars));
      file_.write(std::string_view(count, 4));
    }
    file_.write_zeros(settings.iHbytes);
    header_bytes_ = (head_ ? 4 : 0) + settings.iHbytes;
  }
  return {};
}

Outcome BinaryStarFile::failure(Outcome::Kind kind, int error, OutputTarget::Left left) {
  // Records that reached a device or a FIFO stay delivered.
  held_ = 0;
  if (left == OutputTarget::Left::delivered && record_length_ > 0) {
    held_ = std::max<std::int64_t>(0, (file_.delivered() - header_bytes_) / record_length_);
  }
  return {kind, name_, error, left, held_};
}

Outcome BinaryStarFile::abandon_count_overflow() {
  return failure(Outcome::Kind::bin_count_overflow, 0, file_.rollback());
}

Outcome BinaryStarFile::finish(std::int64_t numstars) {
  // Flush before looking at the error state: the last block may be the one
  // that does not fit on the disk.
  file_.flush();
  if (head_ && !file_.failed()) {
    char count[4];
    put_u32(count, static_cast<std::uint32_t>(numstars));
    file_.write_at(0, std::string_view(count, 4));
  }
  OutputTarget::Left left = OutputTarget::Left::as_it_was;
  switch (file_.close(left)) {
    case OutputFile::Closed::ok: return {};
    case OutputFile::Closed::write_failed:
      return failure(Outcome::Kind::bin_write_failed, file_.error_number(), left);
    case OutputFile::Closed::close_failed:
      return {Outcome::Kind::bin_close_failed, name_, file_.error_number()};
  }
  return {};
}

}  // namespace vestran
