// Unsigned 128-bit products and quotients of 64-bit words, the steps the
// software extended type builds its multiplication and division on: the
// compiler's 128-bit integers (and one divq on x86-64) where it has them,
// portable 64-bit arithmetic elsewhere, the same results everywhere.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vestran::wide {

// 64 x 64 -> 128-bit product, high and low halves.
constexpr void mul_64x64(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) noexcept {
#ifdef __SIZEOF_INT128__
  __extension__ using u128 = unsigned __int128;
  const u128 p = static_cast<u128>(a) * b;
  hi = static_cast<std::uint64_t>(p >> 64);
  lo = static_cast<std::uint64_t>(p);
#else
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
#endif
}

// (hi * 2^64 + lo) / d for hi < d: quotient (64 bits) and remainder.
constexpr std::uint64_t div_128by64(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                     std::uint64_t& rem) noexcept {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {  // one divq: the library's 128-bit division is a call and tests
    std::uint64_t q = 0;
    __asm__("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    return q;
  }
#endif
#ifdef __SIZEOF_INT128__
  __extension__ using u128 = unsigned __int128;
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#else
  std::uint64_t q = 0;
  for (int i = 0; i < 64; ++i) {  // restoring long division, one bit a step
    const bool carry = hi >> 63;
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    q <<= 1;
    if (carry || hi >= d) {
      hi -= d;
      q |= 1;
    }
  }
  rem = hi;
  return q;
#endif
}

}  // namespace vestran::wide
