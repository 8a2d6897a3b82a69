// Helpers shared by the fuzz targets: taking an input apart, failing loudly,
// and plain reference readings of decimal text to check the converter by.
#pragma once

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace vestran::fuzz {

// A broken invariant: say which, with the values, and abort so that the
// fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view got = {}, std::string_view want = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!got.empty() || !want.empty()) {
    std::fprintf(stderr, "  got:  [%.*s]\n  want: [%.*s]\n", static_cast<int>(got.size()), got.data(),
                 static_cast<int>(want.size()), want.data());
  }
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view got = {}, std::string_view want = {}) {
  if (!ok) fail(what, got, want);
}

// Reads an input from the front: single bytes, then pieces up to a separator.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, or 0 when the input is used up.
  std::uint8_t byte() noexcept {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Everything up to the next `sep` (which is dropped), or all that is left.
  std::string_view until(char sep) noexcept {
    const std::size_t at = rest_.find(sep);
    const std::string_view piece = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return piece;
  }
  [[nodiscard]] std::string_view rest() const noexcept { return rest_; }

 private:
  std::string_view rest_;
};

inline bool c_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The longest start of `text` that is a decimal number under the atof rules:
// [blanks][+|-]digits[.digits][(e|E)[+|-]digits], with ".5" and "5." allowed
// and an exponent only when it has digits. Empty when no number stands there.
inline std::string decimal_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && c_blank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && digit(text[j])) {
      while (j < text.size() && digit(text[j])) ++j;
      i = j;
    }
  }
  return std::string(text.substr(0, i));
}

// What atof must give for `text`: the C library's correctly rounded strtod
// of the decimal start (this process never leaves the C locale), 0 without one.
inline double reference_atof(std::string_view text) {
  const std::string number = decimal_prefix(text);
  if (number.empty()) return 0.0;
  return std::strtod(number.c_str(), nullptr);
}

// What atol must give: [blanks][+|-]digits, saturated to the 64-bit range.
inline std::int64_t reference_atol(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && c_blank(text[i])) ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t end = i;
  while (end < text.size() && digit(text[end])) ++end;
  if (end == i) return 0;
  const std::string number(text.substr(start, end - start));
  errno = 0;
  const long long v = std::strtoll(number.c_str(), nullptr, 10);  // saturates, ERANGE
  return static_cast<std::int64_t>(v);
}

inline std::uint64_t bits_of(double d) noexcept {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
inline std::uint32_t bits_of(float f) noexcept {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline std::string show(double d) {
  char s[64];
  std::snprintf(s, sizeof s, "%a (%.17g)", d, d);
  return s;
}

}  // namespace vestran::fuzz
