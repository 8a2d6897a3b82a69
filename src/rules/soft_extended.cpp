#include "rules/soft_extended.h"

#include <cmath>

namespace vestran {

soft_extended::soft_extended(long double x) noexcept {
  const bool neg = std::signbit(x);
  if (std::isnan(x)) {
    *this = from_parts(neg, kSpecialExp, kQuiet);
    return;
  }
  if (std::isinf(x)) {
    *this = infinity(neg);
    return;
  }
  if (x == 0) {
    *this = from_parts(neg, 0, 0);
    return;
  }
  // |x| = m * 2^e with m in [1/2, 1); m * 2^64 in [2^63, 2^64). Its integer
  // part fits 64 bits, and the fraction (the bits a 113-bit format has beyond
  // the 64th) is exact in long double: round it by hand, ties to even.
  int e = 0;
  const long double m = std::frexp(std::fabs(x), &e);
  const long double scaled = std::ldexp(m, 64);
  auto sig = static_cast<std::uint64_t>(scaled);
  const long double frac = scaled - static_cast<long double>(sig);
  if (frac > 0.5L || (frac == 0.5L && (sig & 1) != 0)) {
    if (++sig == 0) {
      sig = kTop;
      ++e;
    }
  }
  *this = from_parts(neg, e - 1, sig);
}

soft_extended::operator long double() const noexcept {
  if (is_nan()) return neg_ ? -std::numeric_limits<long double>::quiet_NaN()
                            : std::numeric_limits<long double>::quiet_NaN();
  if (is_inf()) return neg_ ? -std::numeric_limits<long double>::infinity()
                            : std::numeric_limits<long double>::infinity();
  if (sig_ == 0) return neg_ ? -0.0L : 0.0L;
  const long double mag = std::ldexp(static_cast<long double>(sig_), exp_ - 63);
  return neg_ ? -mag : mag;
}

}  // namespace vestran
