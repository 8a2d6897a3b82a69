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
      encoder_(settings.fmtmp),
      text_name_(settings.tfile) {}

Outcome BinaryStarFile::open(const RunSettings& settings, const struct stat& catalogue,
                             const struct stat* text, Stop* stop) {
  using Kind = Outcome::Kind;

  // A FIFO would make the open wait for a reader, only to be refused then.
  struct stat before;
  if (head_ && stat(name_.c_str(), &before) == 0 && S_ISFIFO(before.st_mode)) {
    return {Kind::bin_cannot_seek, name_};
  }
  // Checked on the open file, before its lock: the name may have been
  // changed to point at the catalogue since the checks before set-up, and a
  // symbolic link to a missing file may have led both outputs to one file.
  // The text file's identity as it is when the guard looks (it may have
  // been opened again meanwhile); a new text file has none yet.
  const auto guard = [catalogue, text, name = name_](const struct stat& st) {
    if (!check_opened_output(st, catalogue, Kind::bin_is_catalogue, name).ok()) return 1;
    if (text != nullptr && text->st_ino != 0 && same_file(st, *text)) return 2;
    return 0;
  };
  const bool appending = settings.iAPP != 0;
  const OutputFile::Opened o =
      file_.open(name_, appending ? OutputFile::Mode::append : OutputFile::Mode::replace,
                 appending && head_, guard, nullptr, stop);
  if (o != OutputFile::Opened::ok) return opened(o);
  if (head_ && !file_.is_regular() && lseek(file_.descriptor(), 0, SEEK_CUR) < 0 &&
      errno == ESPIPE) {
    return {Kind::bin_cannot_seek, name_};
  }
  return {};
}

Outcome BinaryStarFile::opened(OutputFile::Opened how) const {
  using Kind = Outcome::Kind;
  switch (how) {
    case OutputFile::Opened::ok: return {};
    case OutputFile::Opened::stopped: return {Kind::stopped_waiting, name_};
    case OutputFile::Opened::failed:
      return {Kind::cant_write_bin, name_, file_.target().error_number()};
    case OutputFile::Opened::refused:
      if (file_.target().refusal() == 1) return {Kind::bin_is_catalogue, name_};
      return {Kind::text_is_bin, text_name_};
  }
  return {};
}

Outcome BinaryStarFile::start(const RunSettings& settings, const AppendPlan& plan,
                              std::int64_t& numstars, const OutputTarget::Notify& notify) {
  using Kind = Outcome::Kind;
  const bool appending = settings.iAPP != 0;
  bool starts_new = !appending;  // its header and header pad are written
  if (appending && head_) {
    if (file_.target().append_only()) return {Kind::append_only_count, name_};
    std::int32_t count = 0;
    if (file_.target().is_new()) {
      // Not there when opened: made as new, unless it was there with bytes
      // at the check.
      if (plan.exists && plan.status.st_size != 0) return {Kind::append_changed, name_};
      starts_new = true;
    } else if (Outcome refusal = check_locked_append(settings, record_length_, plan,
                                                     file_.descriptor(), file_.identity(),
                                                     starts_new, count);
               !refusal.ok()) {
      return refusal;
    }
    if (!starts_new) {
      numstars = count;
      // Put back if the run gives up after the count was rewritten.
      unsigned char old[4];
      if (pread(file_.descriptor(), old, 4, 0) == 4) file_.target().keep_head(old, 4);
    }
  }
  if (!file_.start(notify)) {
    const OutputFile::StartFailure why = file_.start_failure(errno);
    return {Kind::cant_write_bin, name_, why.error, why.detail};
  }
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
  if (file_.failed()) {
    return failure(Outcome::Kind::bin_write_failed, file_.error_number(), file_.rollback());
  }
  return {};
}

Outcome BinaryStarFile::commit() {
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

void BinaryStarFile::abandon() noexcept {
  const OutputTarget::Left left = file_.rollback();
  if (held_ >= 0) return;  // a failure counted them already
  held_ = 0;
  if (left == OutputTarget::Left::delivered && record_length_ > 0) {
    held_ = std::max<std::int64_t>(0, (file_.delivered() - header_bytes_) / record_length_);
  }
}

}  // namespace vestran
