// FAST LAYER: masks of 16 catalogue bytes at a time (which are digits, which
// equal a given byte), with SSE2 where the processor has it and byte by byte
// elsewhere; the shape tests of the digit-level star line are built on them.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vestran::fast {

// The bits of the 16 bytes at p that are digits, and those equal to c.
#if defined(__SSE2__)
using Bytes16 = __m128i;
inline unsigned digit_bits(Bytes16 v) noexcept {
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
}
inline unsigned byte_bits(Bytes16 v, char c) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}
inline Bytes16 load16(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#else
// The same masks byte by byte, for processors without SSE2 (the compiler
// vectorises the loops where it can).
struct Bytes16 {
  unsigned char b[16];
};
inline unsigned digit_bits(const Bytes16& v) noexcept {
  unsigned bits = 0;
  for (unsigned k = 0; k < 16; ++k) bits |= static_cast<unsigned>(v.b[k] - 48u <= 9u) << k;
  return bits;
}
inline unsigned byte_bits(const Bytes16& v, char c) noexcept {
  unsigned bits = 0;
  for (unsigned k = 0; k < 16; ++k) bits |= static_cast<unsigned>(v.b[k] == static_cast<unsigned char>(c)) << k;
  return bits;
}
inline Bytes16 load16(const char* p) noexcept {
  Bytes16 v;
  std::memcpy(v.b, p, 16);
  return v;
}
#endif

}  // namespace vestran::fast
