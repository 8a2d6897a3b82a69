#include "rules/printf_fixed.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace vestran {

std::size_t pad_left(char* out, std::size_t length, int width) noexcept {
  const auto columns = static_cast<std::size_t>(width > 0 ? width : 0);
  if (length >= columns) return length;
  const std::size_t shift = columns - length;
  std::memmove(out + shift, out, length);
  std::memset(out, ' ', shift);
  return columns;
}

std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept {
  char* p = out;
  if (std::signbit(v)) {
    *p++ = '-';
  } else if (plus) {
    *p++ = '+';
  }
  // The magnitude alone: the sign is printf's, above, for -0.0 as for -1.
  const auto [end, error] =
      std::to_chars(p, out + kMaxFixedLength, std::fabs(v), std::chars_format::fixed, precision);
  if (error != std::errc()) return 0;  // no room: cannot happen below precision 60
  return pad_left(out, static_cast<std::size_t>(end - out), width);
}

}  // namespace vestran
