// The binary star file: an optional 4-byte star count, a header pad, and one
// fixed-length record per selected star, all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/outcome.h"
#include "rules/record_encoding.h"
#include "seam/path_choice.h"
#include "writing/file_safety.h"
#include "writing/output_file.h"

namespace vestran {

struct RunSettings;
struct StarRecord;

// One run's binary file.
class BinaryStarFile {
 public:
  // The layout of the run's records (settings.fmtmp, iRbytes, iHEAD) and
  // their encoder, planned once.
  explicit BinaryStarFile(const RunSettings& settings);
  // Bytes of one record, its pad included.
  [[nodiscard]] std::int64_t record_length() const noexcept { return record_length_; }

  // Set-up, in two steps around the locking of the run's outputs
  // (lock_outputs): open the file, refused when it is the catalogue or the
  // text file (`text`, when one is written), and a count header when it
  // cannot seek (a FIFO); then, locked, create or append, write the header
  // of a new file, preload the count of an appended one into numstars.
  // `plan` is what check_outputs found of the file before it was opened.
  // `stop`: see OutputFile::open.
  // Returned: ok, a refusal or failure, or stopped_waiting.
  Outcome open(const RunSettings& settings, const struct stat& catalogue, const struct stat* text,
               Stop* stop = nullptr);
  Outcome start(const RunSettings& settings, const AppendPlan& plan, std::int64_t& numstars,
                const OutputTarget::Notify& notify);
  // The outcome of an open (or an open again while locking) that was not ok.
  [[nodiscard]] Outcome opened(OutputFile::Opened how) const;
  [[nodiscard]] OutputTarget& target() noexcept { return file_.target(); }

  void write_star(const StarRecord& star) {
    // A format string has no length limit, so a record may be longer than
    // the output buffer: encode it in chunks of codes that always fit.
    std::string_view codes = fmtmp_;
    do {
      const std::string_view chunk = codes.substr(0, kChunkCodes);
      char* out = file_.reserve(chunk.size() * kMaxFieldSize);
      file_.commit(chosen::encode_fields(chunk, star, out));
      codes.remove_prefix(chunk.size());
    } while (!codes.empty());
    if (pad_ > 0) file_.write_zeros(pad_);
  }
  // The record of a selected line when no text file is written: read and
  // encoded in one call of the seam where it can, else by the plain rules.
  void write_line(chosen::SelectedLine& line) {
    char* out = record_room();
    std::size_t n = 0;
    if (out != nullptr && chosen::encode_line(encoder_, line.line(), line.fields(), out, n) ==
                              chosen::RecordEncoder::Encoded::done) {
      commit_record(n);
    } else {
      write_star(line.star());
    }
  }
  // The record of a selected line: from its digits where it has them and
  // the encoder takes them, else by the plain rules.
  void write(chosen::SelectedLine& line) {
    const chosen::FixedLine* digits = line.digits();
    char* out = digits != nullptr ? record_room() : nullptr;
    std::size_t n = 0;
    if (out != nullptr && chosen::encode(encoder_, *digits, out, n)) {
      commit_record(n);
    } else {
      write_star(line.star());
    }
  }
  [[nodiscard]] bool failed() const noexcept { return file_.failed(); }

  // Finish: flush and write numstars into the count header; then commit()
  // (the file takes its name now, the lock kept until release()) or
  // abandon().
  // Returned: ok, or the write error (the file is then put back as it was
  //   before the run where that can be done; the outcome says what is left).
  Outcome finish(std::int64_t numstars);
  Outcome commit();
  // Give up a run that does not commit: the file is put back as it was.
  void abandon() noexcept;
  void release() noexcept { file_.release(); }
  // Stars of this run the file holds after finish() or
  // abandon_count_overflow(), out of `selected`.
  [[nodiscard]] std::int64_t stars_held(std::int64_t selected) const noexcept {
    return held_ < 0 ? selected : held_;
  }
  [[nodiscard]] const OutputFile& file() const noexcept { return file_; }
  // Whether the count header can take one more star (it is a 32-bit field).
  [[nodiscard]] bool count_full(std::int64_t numstars) const noexcept {
    return head_ && numstars >= INT32_MAX;
  }
  // Give up a run whose count would no longer fit: the file is put back as
  // it was before the run. Returned: bin_count_overflow.
  Outcome abandon_count_overflow();

 private:
  // A failed output's outcome, with what the file holds now.
  Outcome failure(Outcome::Kind kind, int error, OutputTarget::Left left);
  // Room for the fields of fmtmp (nullptr when they are more than one
  // chunk), then commit_record with the bytes written there, which adds the
  // record pad.
  [[nodiscard]] char* record_room() {
    return fmtmp_.size() <= kChunkCodes ? file_.reserve(fmtmp_.size() * kMaxFieldSize) : nullptr;
  }
  void commit_record(std::size_t n) {
    file_.commit(n);
    if (pad_ > 0) file_.write_zeros(pad_);
  }

  OutputFile file_;
  std::string name_;
  std::string fmtmp_;
  std::int64_t record_length_ = 0;
  std::int64_t header_bytes_ = 0;  // written by this run before the records
  std::int64_t held_ = -1;         // records held after a failure; -1: none failed
  std::int64_t pad_ = 0;
  static constexpr std::size_t kChunkCodes = 4096;
  static_assert(kChunkCodes * kMaxFieldSize <= OutputFile::kMaxReserve);
  bool head_ = false;
  chosen::RecordEncoder encoder_;
  std::string text_name_;
};

}  // namespace vestran
