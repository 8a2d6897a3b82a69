// The binary star record: the bytes each format code writes for one star,
// little-endian, from the StarRecord and the 16-bit codes of numeric.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "numeric.h"

namespace vestran {

struct StarRecord;

// Bytes of the field a code writes: n 4, L 8, M 4, m 2, R 4, r 2, D 4, d 2,
// P 8, p 4, s 2; 0 for anything else.
[[nodiscard]] std::size_t field_size(char code) noexcept;
// Bytes of every record: the fields of fmtmp plus the record pad.
[[nodiscard]] std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept;
// The longest field of any code.
inline constexpr std::size_t kMaxFieldSize = 8;

// Write the fields of fmtmp for one star at `out` (room for
// fmtmp.size() * kMaxFieldSize bytes). Returned: bytes written.
//   n Lppm (int32)         L Lra, Ldec (int32 each)   M br (float)
//   m mag_code (int16)     R dra (float)              r ra_code (uint16)
//   D dec (float)          d dec_code (uint16)        P rpm, dpm (float each)
//   p pm_ra_code, pm_dec_code (int16 each)            s chname[0..1]
std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept;

}  // namespace vestran
