/*
 * Opens the binary output, writes its header and closes it, around the records that write_star
 * puts in between. set_up comes first: it copies the name, codes, pad and header switch the later
 * calls use. The star count travels through numstars, preloaded here for an append and handed back
 * to finish.
 */
#include "binary_star_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "little_endian.h"
#include "settings.h"

namespace vestran {

Outcome BinaryStarFile::set_up(const RunSettings& settings, const AppendPlan& plan,
                               const struct stat& catalogue, std::int64_t& numstars) {
  name_ = settings.bfile;
  fmtmp_ = settings.fmtmp;
  pad_ = settings.iRbytes;
  head_ = settings.iHEAD != 0;

  if (!file_.open(name_)) return {Outcome::Kind::cant_write_bin, name_, errno};
  if (Outcome refusal =
          check_opened_output(file_.identity(), catalogue, Outcome::Kind::bin_is_catalogue, name_);
      !refusal.ok()) {
    return refusal;
  }
  const bool appending = settings.iAPP != 0;
  bool starts_new = !appending;  // its header and header pad are written
  // check_opened_append can turn starts_new on, and the file then gets a header although the run
  // appends.
  if (appending && head_) {
    if (Outcome changed = check_opened_append(plan, file_.identity(), name_, starts_new);
        !changed.ok()) {
      return changed;
    }
    if (!starts_new && file_.is_regular()) numstars = plan.count;
  }
  if (!file_.start(appending ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return {Outcome::Kind::cant_write_bin, name_, errno};
  }
  if (starts_new) {
    if (head_) {
      char count[4];
      put_u32(count, static_cast<std::uint32_t>(numstars));
      file_.write(std::string_view(count, 4));
    }
    // Not tied to head_: the pad is written without a count too.
    file_.write_zeros(settings.iHbytes);
  }
  return {};
}

Outcome BinaryStarFile::abandon_count_overflow() {
  file_.rollback();
  return {Outcome::Kind::bin_count_overflow, name_};
}

Outcome BinaryStarFile::finish(std::int64_t numstars) {
  // Flush before looking at the error state: the last block may be the one
  // that does not fit on the disk.
  file_.flush();
  // Replaces the count at offset 0: 500 old stars and 20 new give 520. This write can fail as
  // well, so failed() is asked again below.
  if (head_ && !file_.failed()) {
    char count[4];
    put_u32(count, static_cast<std::uint32_t>(numstars));
    file_.write_at(0, std::string_view(count, 4));
  }
  if (file_.failed()) {
    // Taken before rollback, so the outcome carries the write's own error.
    const int e = file_.error_number();
    file_.rollback();
    return {Outcome::Kind::bin_write_rolled_back, name_, e};
  }
  if (!file_.close()) return {Outcome::Kind::bin_close_failed, name_, file_.error_number()};
  return {};
}

}  // namespace vestran
