#include "text_star_file.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalogue_reader.h"
#include "file_safety.h"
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

namespace {

// Two decimal digits of 0 .. 99, for writing numbers two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of v (at least 1).
inline int digit_count(std::uint64_t v) noexcept {
  int n = 1;
  while (v >= 10000) {
    v /= 10000;
    n += 4;
  }
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// The `count` decimal digits of v, the last at out[count - 1].
inline void put_digits(char* out, std::uint64_t v, int count) noexcept {
  while (count >= 2) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    count -= 2;
    out[count] = kDigitPairs[pair];
    out[count + 1] = kDigitPairs[pair + 1];
  }
  if (count == 1) out[0] = static_cast<char>('0' + v % 10);
}

// scaled_digits when the result fits 64 bits, the common case: every field
// of a text line. Returned: false when it does not (or v is not finite).
inline bool scaled_digits64(double v, std::uint64_t unit, std::uint64_t& n) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return false;
  // |v| = m * 2^e exactly.
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;
  const u128 scaled = static_cast<u128>(m) * unit;  // < 2^83 for unit <= 10^9
  if (e < 0 && e > -64) {
    // The common case, all in 64-bit halves: q = scaled >> s, and the
    // remainder below 2^s decides the rounding.
    const int s = -e;
    const auto lo = static_cast<std::uint64_t>(scaled);
    const auto hi = static_cast<std::uint64_t>(scaled >> 64);
    if ((hi >> s) != 0) return false;
    const std::uint64_t q = (lo >> s) | (hi << (64 - s));  // 1 <= s <= 63
    const std::uint64_t rem = lo & ((std::uint64_t{1} << s) - 1);
    const std::uint64_t half = std::uint64_t{1} << (s - 1);
    n = q + static_cast<std::uint64_t>(rem > half || (rem == half && (q & 1) != 0));
    return true;
  }
  if (e >= 0) {
    if (e > 10) return false;
    const u128 r = scaled << e;
    if ((r >> 64) != 0) return false;
    n = static_cast<std::uint64_t>(r);
    return true;
  }
  const int s = -e;
  if (s > 100) {
    n = 0;  // below a half: 2^83 <= 2^(s-1)
    return true;
  }
  const u128 q = scaled >> s;
  if ((q >> 64) != 0) return false;
  const u128 rem = scaled & ((static_cast<u128>(1) << s) - 1);
  const u128 half = static_cast<u128>(1) << (s - 1);
  n = static_cast<std::uint64_t>(q);
  if (rem > half || (rem == half && (n & 1) != 0)) ++n;
  return true;
}

// printf's "%*.*f" for a precision known when compiling (the divisions by
// 10^P become multiplications), written straight into place: blanks, sign,
// integer digits, point, P decimals. Returned: the bytes written, or 0 when
// the value needs the general path (too large, or not finite).
template <int P>
inline std::size_t fixed_fast(char* out, double v, bool plus, int width) noexcept {
  constexpr std::uint64_t unit = kPow10[P];
  std::uint64_t n;
  if (!scaled_digits64(v, unit, n)) return 0;
  const std::uint64_t whole = n / unit;
  const std::uint64_t part = n % unit;
  const bool sign = std::signbit(v) || plus;
  const int int_digits = digit_count(whole);
  const int length = static_cast<int>(sign) + int_digits + (P > 0 ? 1 + P : 0);
  const int pad = width > length ? width - length : 0;
  if (width <= 16) {
    std::memcpy(out, "                ", 16);  // the room is there: kMaxFixedLength
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(pad));
  }
  char* p = out + pad;
  if (sign) *p++ = std::signbit(v) ? '-' : '+';
  put_digits(p, whole, int_digits);
  p += int_digits;
  if constexpr (P > 0) {
    *p++ = '.';
    put_digits(p, part, P);
    p += P;
  }
  return static_cast<std::size_t>(p - out);
}

template <int P>
inline char* put_fixed(char* out, double v, bool plus, int width) noexcept {
  const std::size_t n = fixed_fast<P>(out, v, plus, width);
  return out + (n != 0 ? n : format_fixed(out, v, P, plus, width));
}

}  // namespace

std::size_t format_fixed(char* out, double v, int precision, bool plus, int width) noexcept {
  std::size_t fast = 0;
  switch (precision) {
    case 0: fast = fixed_fast<0>(out, v, plus, width); break;
    case 1: fast = fixed_fast<1>(out, v, plus, width); break;
    case 2: fast = fixed_fast<2>(out, v, plus, width); break;
    case 3: fast = fixed_fast<3>(out, v, plus, width); break;
    case 4: fast = fixed_fast<4>(out, v, plus, width); break;
    case 5: fast = fixed_fast<5>(out, v, plus, width); break;
    case 6: fast = fixed_fast<6>(out, v, plus, width); break;
    case 7: fast = fixed_fast<7>(out, v, plus, width); break;
    case 8: fast = fixed_fast<8>(out, v, plus, width); break;
    case 9: fast = fixed_fast<9>(out, v, plus, width); break;
    default: break;
  }
  if (fast != 0) return fast;
  u128 n;
  if (!scaled_digits(v, precision, n)) {
    // Infinities and very large magnitudes: the C library itself (never
    // switched from the C locale by this program).
    char conversion[8] = "%*.*f";
    if (plus) std::memcpy(conversion, "%+*.*f", 7);
    const int len = std::snprintf(out, kMaxFixedLength, conversion, width, precision, v);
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
    const bool negative = s.Lppm < 0;
    const std::uint64_t magnitude =
        negative ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(s.Lppm))
                 : static_cast<std::uint64_t>(s.Lppm);
    const int digits = digit_count(magnitude);
    const int length = digits + static_cast<int>(negative);
    if (length < 6) {
      std::memset(p, ' ', static_cast<std::size_t>(6 - length));
      p += 6 - length;
    }
    if (negative) *p++ = '-';
    put_digits(p, magnitude, digits);
    p += digits;
    *p++ = ' ';
  }
  p = put_fixed<1>(p, s.br, false, 4);  // "%4.1lf "
  *p++ = ' ';
  *p++ = s.chname[0];  // "%2s ": always two characters
  *p++ = s.chname[1];
  *p++ = ' ';
  p = put_fixed<6>(p, s.dra, false, 10);  // "%10.6f "
  *p++ = ' ';
  p = put_fixed<7>(p, s.dec, true, 10);  // "%+10.7f "
  *p++ = ' ';
  p = put_fixed<4>(p, static_cast<double>(s.rpm), true, 7);  // "%+7.4f "
  *p++ = ' ';
  p = put_fixed<3>(p, static_cast<double>(s.dpm), true, 6);  // "%+6.3f\r\n"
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
  if (line.size() <= kCopyWidth && n > 0 && line[n - 1] == '\r') --n;
  std::memcpy(out, line.data(), n);
  std::memset(out + n, ' ', kCopyWidth - n);
  out[kCopyWidth] = '\n';
  return kCopyWidth + 1;
}

std::string text_file_name(const RunSettings& settings) {
  return settings.iBIN ? "ppmdata.txt" : settings.bfile;
}

Outcome TextStarFile::set_up(const RunSettings& settings, const struct stat& catalogue) {
  name_ = settings.tfile;
  copy_ = settings.iCOM != 0;
  if (!file_.open(name_)) return {Outcome::Kind::cant_write_text, name_};
  if (Outcome refusal =
          check_opened_output(file_.identity(), catalogue, Outcome::Kind::text_is_catalogue, name_);
      !refusal.ok()) {
    return refusal;
  }
  append_ = settings.iAPP != 0;
  return {};
}

Outcome TextStarFile::start() {
  if (!file_.start(append_ ? OutputFile::Mode::append : OutputFile::Mode::replace)) {
    return {Outcome::Kind::cant_write_text, name_};
  }
  return {};
}

Outcome TextStarFile::close() {
  file_.flush();  // the last block may be the one that fails
  if (file_.failed()) {
    const int e = file_.error_number();
    file_.rollback();
    return {Outcome::Kind::text_write_rolled_back, name_, e};
  }
  if (!file_.close()) return {Outcome::Kind::text_close_failed, name_, file_.error_number()};
  return {};
}

}  // namespace vestran
