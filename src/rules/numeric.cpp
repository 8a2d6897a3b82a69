#include "rules/numeric.h"

#include <charconv>
#include <cmath>
#include <system_error>

// Double arithmetic must be plain IEEE binary64 (SSE2): the fast field
// readers rely on one division being correctly rounded.
static_assert(FLT_EVAL_METHOD == 0, "double expressions must be evaluated in double");

namespace vestran {
namespace {

constexpr bool is_c_space(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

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

Scan scan_number(std::string_view text) noexcept {
  Scan r;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_c_space(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    r.negative = text[i] == '-';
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
  while (i < n && is_digit(text[i])) {
    r.found = true;
    if (!take(text[i])) ++dropped;
    ++i;
  }
  long frac = 0;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) {
      r.found = true;
      if (take(text[i])) ++frac;
      ++i;
    }
  }
  if (!r.found) return r;
  r.body_end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool eneg = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      eneg = text[j] == '-';
      ++j;
    }
    if (j < n && is_digit(text[j])) {
      long e = 0;
      while (j < n && is_digit(text[j])) {
        if (e < 100000) e = e * 10 + (text[j] - '0');  // far beyond any double
        ++j;
      }
      r.exponent = eneg ? -e : e;
      r.body_end = j;
    }
  }
  r.exponent += dropped - frac;
  return r;
}

// The correctly rounded conversion of the number that scan_number found.
double general_conversion(std::string_view text, const Scan& r) noexcept {
  double v = 0.0;
  const char* first = text.data() + r.body_begin;
  const char* last = text.data() + r.body_end;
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

double parse_atof(std::string_view text, std::size_t& read) noexcept {
  const Scan r = scan_number(text);
  read = r.found ? r.body_end : 0;
  if (!r.found) return 0.0;
  return general_conversion(text, r);
}

double parse_atof(std::string_view text) noexcept {
  std::size_t read = 0;
  return parse_atof(text, read);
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
