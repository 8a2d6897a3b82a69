// Helpers shared by the unit tests: bit-exact comparison of doubles and
// floats with readable failure messages, the C locale as an oracle, byte
// dumps, and a deterministic random source.
#pragma once

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vestran::test {

// The value sweeps (every seconds value, a million random lines) run at one
// N-th of their size when VESTRAN_TEST_SAMPLE=N: CI sets it where the
// program runs under an emulator or a sanitizer, twenty times slower, after
// the same sweeps have run in full natively. 1 when unset or not a number.
inline long sample_divisor() {
  const char* v = std::getenv("VESTRAN_TEST_SAMPLE");
  const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 1;
  return n >= 1 ? n : 1;
}

inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// "%a (%.17g)": the exact value and its shortest unambiguous decimal.
inline std::string hex_and_dec(double d) {
  char text[96];
  std::snprintf(text, sizeof text, "%a (%.17g)", d, d);
  return text;
}
inline std::string hex_and_dec(float f) {
  char text[128];
  const std::uint32_t u = bits(f);
  std::snprintf(text, sizeof text, "%a (%.9g) bytes %02x %02x %02x %02x", static_cast<double>(f),
                static_cast<double>(f), u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
  return text;
}

// Same bits, so that -0.0 differs from +0.0 and every NaN payload counts.
inline ::testing::AssertionResult same_bits(double actual, double expected) {
  if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual   " << hex_and_dec(actual) << "\nexpected "
                                       << hex_and_dec(expected);
}
inline ::testing::AssertionResult same_bits(float actual, float expected) {
  if (bits(actual) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual   " << hex_and_dec(actual) << "\nexpected "
                                       << hex_and_dec(expected);
}

// Bytes as "a1 86 01 00", for byte-exact expectations that read like a dump.
inline std::string hex_bytes(std::string_view bytes) {
  std::string out;
  char two[4];
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += two;
  }
  return out;
}

// Text with control bytes made visible, for failure messages.
inline std::string visible(std::string_view text) {
  std::string out;
  char esc[8];
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(u));
      out += esc;
    }
  }
  return out;
}

// The C locale, whatever the process locale is: the library's own atof,
// atol and printf rules are the C locale's.
inline locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// atof as the C library does it in the C locale. The text is copied so that
// it ends where the view ends.
inline double c_strtod(std::string_view text) {
  const std::string s(text);
  return strtod_l(s.c_str(), nullptr, c_locale());
}
// atol (64-bit long) as the C library does it in the C locale.
inline long c_strtol(std::string_view text) {
  const std::string s(text);
  return strtol_l(s.c_str(), nullptr, 10, c_locale());
}

// Runs a block with the C locale as the thread's locale (for snprintf).
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(c_locale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// printf into a std::string, in the C locale.
template <typename... Args>
std::string c_printf(const char* format, Args... args) {
  CLocaleScope scope;
  char text[1024];
  const int n = std::snprintf(text, sizeof text, format, args...);
  return std::string(text, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Deterministic random numbers (the engine's sequence is fixed by the
// standard; no library distribution is used, so every platform draws alike).
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t next() { return engine_(); }
  // Uniform enough in [0, n) for test data.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  char pick(std::string_view alphabet) { return alphabet[below(alphabet.size())]; }

 private:
  std::mt19937_64 engine_;
};

// A complete catalogue star line: 69 characters, every field in its column.
//                                     0         1         2         3         4         5         6
//                                     0123456789012345678901234567890123456789012345678901234567890123456789
inline constexpr std::string_view kStarLine =
    "      1 BD-06  230  8.9 B5 16 43 56.215  -06 23 38.64  -0.0037 -0.004";
static_assert(kStarLine.size() == 69);

// Zero-based columns of the fields.
namespace column {
inline constexpr std::size_t number = 0;      // 7
inline constexpr std::size_t magnitude = 19;  // 4
inline constexpr std::size_t spectral = 24;   // 2
inline constexpr std::size_t ra = 27;         // "hh mm ss.sss"
inline constexpr std::size_t dec = 41;        // "sdd mm ss.ss"
inline constexpr std::size_t pm_ra = 55;      // 7
inline constexpr std::size_t pm_dec = 63;     // 6
}  // namespace column

// The line with `text` put in at `offset`.
inline std::string with(std::string_view line, std::size_t offset, std::string_view text) {
  std::string s(line);
  s.replace(offset, text.size(), text);
  return s;
}

// The example star: 100001, 9.2, K0, 12 34 56.789, -00 30 00.00, -0.0012, +0.012.
inline std::string example_line() {
  std::string s(kStarLine);
  s = with(s, column::number, " 100001");
  s = with(s, column::magnitude, " 9.2");
  s = with(s, column::spectral, "K0");
  s = with(s, column::ra, "12 34 56.789");
  s = with(s, column::dec, "-00 30 00.00");
  s = with(s, column::pm_ra, "-0.0012");
  return with(s, column::pm_dec, "+0.012");
}

}  // namespace vestran::test
