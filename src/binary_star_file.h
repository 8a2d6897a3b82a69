// The binary star file: an optional 4-byte star count, a header pad, and one
// fixed-length record per selected star, all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "file_safety.h"
#include "outcome.h"
#include "output_file.h"
#include "path_choice.h"
#include "record_encoding.h"

namespace vestran {

struct RunSettings;
struct StarRecord;

// One run's binary file.
class BinaryStarFile {
 public:
  // Set-up: create or append, write the header of a new file, preload the
  // count of an appended one into numstars. `plan` is what check_outputs
  // found of the file before it was opened.
  Outcome set_up(const RunSettings& settings, const AppendPlan& plan, const struct stat& catalogue,
                 std::int64_t& numstars);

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
  [[nodiscard]] bool failed() const noexcept { return file_.failed(); }

  // Finish: flush, write numstars into the count header, close.
  // Returned: ok, or the write error (the file is then put back to the
  //   length it had at set-up when the failure came before the close).
  Outcome finish(std::int64_t numstars);
  // Whether the count header can take one more star (it is a 32-bit field).
  [[nodiscard]] bool count_full(std::int64_t numstars) const noexcept {
    return head_ && numstars >= INT32_MAX;
  }
  // Give up a run whose count would no longer fit: the file is put back to
  // the length it had at set-up. Returned: bin_count_overflow.
  Outcome abandon_count_overflow();

 private:
  OutputFile file_;
  std::string name_;
  std::string fmtmp_;
  std::int64_t pad_ = 0;
  static constexpr std::size_t kChunkCodes = 4096;
  static_assert(kChunkCodes * kMaxFieldSize <= OutputFile::kBufferSize);
  bool head_ = false;
};

}  // namespace vestran
