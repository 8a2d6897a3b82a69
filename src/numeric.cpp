#include "numeric.h"

#include <charconv>
#include <cmath>
#include <system_error>

// Double arithmetic must be plain IEEE binary64 (SSE2), or the one-operation
// fast path below would not be correctly rounded.
static_assert(FLT_EVAL_METHOD == 0, "double expressions must be evaluated in double");

namespace vestran {
namespace {

constexpr bool is_c_space(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Powers of ten that are exact doubles (10^22 is the largest).
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The extent of a number in text, as atof sees it.
struct Scan {
  bool found = false;          // at least one mantissa digit
  bool negative = false;
  std::size_t body_begin = 0;  // first byte after the sign
  std::size_t body_end = 0;    // one past the last byte of the number
  std::uint64_t significand = 0;
  int digits = 0;              // significant digits held in significand
  bool inexact = false;        // more digits than significand can hold
  long exponent = 0;           // decimal exponent applied to significand
};

Scan scan_number(std::string_view s) noexcept {
  Scan r;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && is_c_space(s[i])) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    r.negative = s[i] == '-';
    ++i;
  }
  r.body_begin = i;
  long dropped = 0;  // integer digits that did not fit, each a factor of ten
  auto take = [&](char c) {
    if (r.digits < 19) {
      r.significand = r.significand * 10 + static_cast<unsigned>(c - '0');
      if (r.significand != 0) ++r.digits;
      return true;
    }
    if (c != '0') r.inexact = true;
    return false;
  };
  while (i < n && is_digit(s[i])) {
    r.found = true;
    if (!take(s[i])) ++dropped;
    ++i;
  }
  long frac = 0;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) {
      r.found = true;
      if (take(s[i])) ++frac;
      ++i;
    }
  }
  if (!r.found) return r;
  r.body_end = i;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    bool eneg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) {
      eneg = s[j] == '-';
      ++j;
    }
    if (j < n && is_digit(s[j])) {
      long e = 0;
      while (j < n && is_digit(s[j])) {
        if (e < 100000) e = e * 10 + (s[j] - '0');  // far beyond any double
        ++j;
      }
      r.exponent = eneg ? -e : e;
      r.body_end = j;
    }
  }
  r.exponent += dropped - frac;
  return r;
}

double general_conversion(std::string_view s, const Scan& r) noexcept {
  double v = 0.0;
  const char* first = s.data() + r.body_begin;
  const char* last = s.data() + r.body_end;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range means the result rounds to zero or to infinity; tell the
    // two apart by where the significant digits put the decimal point.
    const long magnitude = r.exponent + r.digits;
    v = (r.significand != 0 && magnitude > 0) ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    v = 0.0;  // cannot happen for a body that scan_number accepted
  }
  return r.negative ? -v : v;
}

}  // namespace

// The common shape of a catalogue field, [blanks][sign]digits[.digits] with
// at most 15 digits and no exponent, in one pass: the integer significand
// (below 10^15 < 2^53, so an exact double) divided by an exact power of ten
// (at most 10^15) is one correctly rounded IEEE operation, the nearest double
// to the decimal value. Returned: false for anything else (an exponent, more
// digits, no digits at all), which the general scan then takes.
inline bool parse_short_fixed(std::string_view s, double& out) noexcept {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end && is_c_space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t significand = 0;
  const char* const digits_begin = p;
  while (p != end && is_digit(*p)) {
    significand = significand * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  std::size_t count = static_cast<std::size_t>(p - digits_begin);
  std::size_t frac = 0;
  if (p != end && *p == '.') {
    const char* const frac_begin = ++p;
    while (p != end && is_digit(*p)) {
      significand = significand * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    frac = static_cast<std::size_t>(p - frac_begin);
    count += frac;
  }
  if (count == 0 || count > 15 || (p != end && (*p == 'e' || *p == 'E'))) return false;
  const double w = static_cast<double>(significand);
  const double v = frac == 0 ? w : w / kExactPow10[frac];
  out = negative ? -v : v;
  return true;
}

double parse_atof(std::string_view text) noexcept {
  // Fields are short; a long text cannot be the fixed shape of 15 digits.
  if (double v; text.size() <= 24 && parse_short_fixed(text, v)) return v;
  const Scan r = scan_number(text);
  if (!r.found) return 0.0;
  // Exact fast path: an integer significand of at most 2^53 and a power of
  // ten that is itself an exact double; one IEEE multiplication or division
  // of two exact operands is correctly rounded.
  if (!r.inexact && r.significand <= (std::uint64_t{1} << 53) && r.exponent >= -22 &&
      r.exponent <= 22) {
    const double w = static_cast<double>(r.significand);
    const double v = r.exponent >= 0 ? w * kExactPow10[r.exponent] : w / kExactPow10[-r.exponent];
    return r.negative ? -v : v;
  }
  if (r.significand == 0 && !r.inexact) return r.negative ? -0.0 : 0.0;
  return general_conversion(text, r);
}

double parse_atof_reference(std::string_view text) noexcept {
  const Scan r = scan_number(text);
  if (!r.found) return 0.0;
  return general_conversion(text, r);
}

std::int64_t parse_atol(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude as unsigned so that INT64_MIN is reachable.
  constexpr std::uint64_t kLimitPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t limit = negative ? kLimitPos + 1 : kLimitPos;
  std::uint64_t v = 0;
  bool saturated = false;
  for (; i < n && is_digit(text[i]); ++i) {
    const auto d = static_cast<unsigned>(text[i] - '0');
    if (saturated || v > (limit - d) / 10) {
      saturated = true;
      continue;
    }
    v = v * 10 + d;
  }
  if (saturated) v = limit;
  if (negative) return v == kLimitPos + 1 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

}  // namespace vestran
