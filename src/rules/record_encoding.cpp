/*
 * Sizes and encodes binary star records; field_size must match how far encode_fields_with advances
 * for each code.
 */
#include "rules/record_encoding.h"


namespace vestran {

std::size_t field_size(char code) noexcept {
  switch (code) {
    case 'n': case 'M': case 'R': case 'D': case 'p': return 4;
    case 'L': case 'P': return 8;
    case 'm': case 'r': case 'd': case 's': return 2;
    default: return 0;
  }
}

std::int64_t record_length(std::string_view fmtmp, std::int64_t iRbytes) noexcept {
  // An unknown code adds 0, so "nLs" with iRbytes 2 gives 2+4+8+2 = 16.
  std::int64_t n = iRbytes;
  for (const char code : fmtmp) n += static_cast<std::int64_t>(field_size(code));
  return n;
}

std::size_t encode_fields(std::string_view fmtmp, const StarRecord& star, char* out) noexcept {
  return encode_fields_with<PlainCodes>(fmtmp, star, out);
}

}  // namespace vestran
