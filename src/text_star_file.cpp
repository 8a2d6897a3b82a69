#include "text_star_file.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalogue_reader.h"
#include "messages.h"
#include "settings.h"

namespace vestran {
namespace {

constexpr std::uint64_t kPow10[] = {1,       10,       100,       1000,       10000,
                                    100000,  1000000,  10000000,  100000000,  1000000000};
constexpr int kFastMaxPrecision = 9;

__extension__ typedef unsigned __int128 u128;

// The decimal digits of |v| * 10^precision rounded to an integer, ties to
// even, when that can be done exactly in 128 bits. Returned: false when the
// value is out of that range (or not finite).
bool scaled_digits(double v, int precision, u128& n) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF || precision > kFastMaxPrecision) return false;
  // |v| = m * 2^e exactly.
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  if (m == 0) {
    n = 0;
    return true;
  }
  const u128 scaled = static_cast<u128>(m) * kPow10[precision];  // < 2^83
  if (e >= 0) {
    if (e > 40) return false;  // keep the product below 2^127
    n = scaled << e;
    return true;
  }
  const int s = -e;
  if (s > 100) {
    n = 0;  // below a half: 2^83 <= 2^(s-1)
    return true;
  }
  const u128 mask = (static_cast<u128>(1) << s) - 1;
  const u128 rem = scaled & mask;
  const u128 half = static_cast<u128>(1) << (s - 1);
  n = scaled >> s;
  if (rem > half || (rem == half && (n & 1) != 0)) ++n;
  return true;
}

char* put_u128(char* out, u128 v) noexcept {
  char digits[40];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  while (k > 0) *out++ = digits[--k];
  return out;
}

// Right-align the `len` bytes at out within `width` columns.
std::size_t pad_left(char* out, std::size_t len, int width) noexcept {
  const auto w = static_cast<std::size_t>(width > 0 ? width : 0);
  if (len >= w) return len;
  const std::size_t shift = w - len;
  std::memmove(out + shift, out, len);
  std::memset(out, ' ', shift);
  return w;
}

}  // namespace

std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept {
  u128 n;
  if (!scaled_digits(v, precision, n)) {
    // Infinities and very large magnitudes: the C library itself (never
    // switched from the C locale by this program).
    char spec[8] = "%*.*f";
    if (plus) std::memcpy(spec, "%+*.*f", 7);
    const int len = std::snprintf(out, kMaxFixedLength, spec, width, precision, v);
    return len < 0 ? 0 : std::min(static_cast<std::size_t>(len), kMaxFixedLength - 1);
  }
  char* p = out;
  if (std::signbit(v)) {
    *p++ = '-';
  } else if (plus) {
    *p++ = '+';
  }
  const std::uint64_t unit = kPow10[precision];
  p = put_u128(p, n / unit);
  if (precision > 0) {
    *p++ = '.';
    auto f = static_cast<std::uint64_t>(n % unit);
    for (int i = precision - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    p += precision;
  }
  return pad_left(out, static_cast<std::size_t>(p - out), width);
}

std::size_t format_text_line(const StarRecord& s, char* out) noexcept {
  char* p = out;
  // "%6ld "
  {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long>(s.Lppm));
    const auto len = static_cast<std::size_t>(r.ptr - digits);
    std::memcpy(p, digits, len);
    p += pad_left(p, len, 6);
    *p++ = ' ';
  }
  p += format_fixed(p, s.br, 1, false, 4);  // "%4.1lf "
  *p++ = ' ';
  *p++ = s.chname[0];  // "%2s ": always two characters
  *p++ = s.chname[1];
  *p++ = ' ';
  p += format_fixed(p, s.dra, 6, false, 10);  // "%10.6f "
  *p++ = ' ';
  p += format_fixed(p, s.dec, 7, true, 10);  // "%+10.7f "
  *p++ = ' ';
  p += format_fixed(p, static_cast<double>(s.rpm), 4, true, 7);  // "%+7.4f "
  *p++ = ' ';
  p += format_fixed(p, static_cast<double>(s.dpm), 3, true, 6);  // "%+6.3f\r\n"
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::size_t format_copy_line(std::string_view line, char* out) noexcept {
  std::size_t n = std::min(line.size(), kCopyWidth);
  if (line.size() <= kCopyWidth && n > 0 && line[n - 1] == '\r') --n;
  std::memcpy(out, line.data(), n);
  std::memset(out + n, ' ', kCopyWidth - n);
  out[kCopyWidth] = '\n';
  return kCopyWidth + 1;
}

std::string text_file_name(const RunSettings& s) { return s.iBIN ? "ppmdata.txt" : s.bfile; }

std::string TextStarFile::set_up(const RunSettings& s, const struct stat& catalogue) {
  name_ = s.tfile;
  copy_ = s.iCOM != 0;
  if (!file_.open(name_)) return std::string(msg::kCantWriteText);
  if (file_.is_regular() && same_file(file_.identity(), catalogue)) {
    return "Can't write text file " + name_ + ": it is the data file\n";
  }
  if (!file_.start(s.iAPP ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return std::string(msg::kCantWriteText);
  }
  return {};
}

std::string TextStarFile::close() {
  file_.flush();  // the last block may be the one that fails
  if (file_.failed()) {
    const int e = file_.error_number();
    file_.rollback();
    return "Write error on text file " + name_ + ": " + std::strerror(e) + "; file left as it was\n";
  }
  if (!file_.close()) {
    return "Write error on text file " + name_ + ": " + std::strerror(file_.error_number()) + "\n";
  }
  return {};
}

}  // namespace vestran
