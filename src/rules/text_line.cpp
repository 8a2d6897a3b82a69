#include "rules/text_line.h"

#include <charconv>
#include <cstring>

#include "rules/star_line.h"

namespace vestran {

std::size_t format_text_line(const StarRecord& star, char* out) noexcept {
  char* p = out;
  // "%6ld ": the number, right-aligned in six columns.
  p += pad_left(p, static_cast<std::size_t>(std::to_chars(p, p + 16, star.Lppm).ptr - p), 6);
  *p++ = ' ';
  p += format_fixed(p, star.br, 1, false, 4);  // "%4.1lf "
  *p++ = ' ';
  *p++ = star.chname[0];  // "%2s ": always two characters
  *p++ = star.chname[1];
  *p++ = ' ';
  p += format_fixed(p, star.dra, 6, false, 10);  // "%10.6f "
  *p++ = ' ';
  p += format_fixed(p, star.dec, 7, true, 10);  // "%+10.7f "
  *p++ = ' ';
  p += format_fixed(p, static_cast<double>(star.rpm), 4, true, 7);  // "%+7.4f "
  *p++ = ' ';
  p += format_fixed(p, static_cast<double>(star.dpm), 3, true, 6);  // "%+6.3f\r\n"
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::size_t format_copy_line(std::string_view line, char* out) noexcept {
  if (line.size() > kCopyWidth) {  // a whole star line: one copy of fixed size
    std::memcpy(out, line.data(), kCopyWidth);
    out[kCopyWidth] = '\n';
    return kCopyWidth + 1;
  }
  std::size_t n = line.size();
  if (n > 0 && line[n - 1] == '\r') --n;
  std::memcpy(out, line.data(), n);
  std::memset(out + n, ' ', kCopyWidth - n);
  out[kCopyWidth] = '\n';
  return kCopyWidth + 1;
}

}  // namespace vestran
