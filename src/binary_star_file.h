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

namespace vestran {

struct RunSettings;
struct StarRecord;

// Bytes of the field a code writes: n 4, L 8, M 4, m 2, R 4, r 2, D 4, d 2,
// P 8, p 4, s 2; 0 for anything else.
[[nodiscard]] std::size_t field_size(char code) noexcept;
// Bytes of every record: the fields of fmtmp plus the record pad.
[[nodiscard]] std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept;
// The longest field of any code.
inline constexpr std::size_t kMaxFieldSize = 8;

// The compact 16-bit codes. Each product or sum is formed in the extended
// format and truncated toward zero; the low 16 bits are kept.
//   ra_code   trunc(dra * RAcon): 0 h -> 0, 1 h -> 2730, 12 h -> 32767, 18 h -> 49151
//   dec_code  trunc((dec + 90) * DECon): -90 -> 0, -45 -> 16384, 0 -> 32768, +90 -> 0
//   mag_code  trunc(br * 100 + 0.5), hundredths: 9.2 -> 920, -1.5 -> -149
//   pm_ra_code   rpm * 10000 rounded half away from zero, 0.0001 s/yr: -0.0011 -> -11
//   pm_dec_code  dpm * 1000 rounded half away from zero, 0.001 "/yr: -0.123 -> -123
[[nodiscard]] std::uint16_t ra_code(double dra) noexcept;
[[nodiscard]] std::uint16_t dec_code(double dec) noexcept;
[[nodiscard]] std::int16_t mag_code(double br) noexcept;
[[nodiscard]] std::int16_t pm_ra_code(float rpm) noexcept;
[[nodiscard]] std::int16_t pm_dec_code(float dpm) noexcept;

// Write the fields of fmtmp for one star at `out` (room for
// fmtmp.size() * kMaxFieldSize bytes). Returned: bytes written.
std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept;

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
      file_.commit(encode_fields(chunk, star, out));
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

// Little-endian stores.
inline void put_u16(char* p, std::uint16_t v) noexcept {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
inline void put_u32(char* p, std::uint32_t v) noexcept {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>(v >> 24);
}

}  // namespace vestran
