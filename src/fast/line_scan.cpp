// FAST LAYER: see line_scan.h.
#include "fast/line_scan.h"
#include "fast/line_scan_variants.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESTRAN_X86 1
#endif

namespace vestran::detail {
namespace {

// Two positions are kept apart: the scan starts at `i`, while offsets count from `from`, the start
// of the whole piece. So the vector variants can hand over a block in the middle or the last bytes
// and still get offsets on the same base. Entries are appended at the counts in `out`, which keeps
// both lists in ascending order.
void index_tail(const char* base, std::size_t i, std::size_t from, std::size_t to,
                ChunkIndex& out) noexcept {
  for (; i < to; ++i) {
    const char c = base[i];
    if (c == '\n') out.lf[out.lf_count++] = static_cast<std::uint32_t>(i - from);
    if (c == '\f' || c == '\0') out.ff_or_zero[out.ff_or_zero_count++] = static_cast<std::uint32_t>(i - from);
  }
}

void index_plain(const char* base, std::size_t from, std::size_t to, ChunkIndex& out) noexcept {
  index_tail(base, from, from, to, out);
}

// The set bits of a mask of 64 bytes at offset `at`, appended as offsets.
inline std::size_t put_bits(std::uint64_t mask, std::size_t at, std::uint32_t* out,
                            std::size_t n) noexcept {
  // Each round takes the lowest set bit and then clears it, so offsets come out ascending. With at
  // = 64 and mask = 0b10010 it writes 65 and 68.
  while (mask != 0) {
    out[n++] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(__builtin_ctzll(mask)));
    mask &= mask - 1;
  }
  return n;
}

#ifdef VESTRAN_X86
// One 16-byte compare per class and piece; the SSE2 of every x86-64.
inline std::uint64_t mask16(__m128i v, __m128i c, int shift) noexcept {
  return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))} << shift;
}

void index_sse2(const char* base, std::size_t from, std::size_t to, ChunkIndex& out) noexcept {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ff = _mm_set1_epi8('\f');
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = from;
  // A block is loaded only when all its 64 bytes lie before `to`, so no load reads past the piece;
  // up to 63 bytes are left for index_tail.
  for (; i + 64 <= to; i += 64) {
    std::uint64_t lines = 0;
    __m128i ff_or_zero = zero;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i) + k);
      lines |= mask16(v, lf, 16 * k);
      ff_or_zero = _mm_or_si128(ff_or_zero, _mm_or_si128(_mm_cmpeq_epi8(v, ff), _mm_cmpeq_epi8(v, zero)));
    }
    if (_mm_movemask_epi8(ff_or_zero) != 0) {  // rare: find them byte by byte
      // The byte loop lists the line feeds of this block too, so `lines` must be dropped here:
      // without the `continue` they would be listed twice.
      index_tail(base, i, from, i + 64, out);
      continue;
    }
    out.lf_count = put_bits(lines, i - from, out.lf, out.lf_count);
  }
  index_tail(base, i, from, to, out);
}

// The target attribute lets this body use AVX2 whatever the build flags are, so it may run only
// after a check of the processor.
__attribute__((target("avx2,bmi"))) void index_avx2(const char* base, std::size_t from,
                                                    std::size_t to, ChunkIndex& out) noexcept {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i ff = _mm256_set1_epi8('\f');
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = from;
  for (; i + 64 <= to; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i) + 1);
    // The cast to 32 unsigned bits comes before the widening: a match in byte 31 makes the
    // movemask result negative, and its sign extension would set all 32 upper bits.
    const std::uint64_t lines =
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)))} |
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))} << 32;
    const __m256i ff_or_zero =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, ff), _mm256_cmpeq_epi8(a, zero)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(b, ff), _mm256_cmpeq_epi8(b, zero)));
    // testz gives 1 when the vector is all zero, so 0 means at least one match.
    if (_mm256_testz_si256(ff_or_zero, ff_or_zero) == 0) {  // rare: find them byte by byte
      index_tail(base, i, from, i + 64, out);
      continue;
    }
    out.lf_count = put_bits(lines, i - from, out.lf, out.lf_count);
  }
  index_tail(base, i, from, to, out);
}

__attribute__((target("avx512f,avx512bw,bmi"))) void index_avx512(const char* base,
                                                                   std::size_t from, std::size_t to,
                                                                   ChunkIndex& out) noexcept {
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i ff = _mm512_set1_epi8('\f');
  std::size_t i = from;
  for (; i + 64 <= to; i += 64) {
    const __m512i v = _mm512_loadu_si512(base + i);
    const std::uint64_t lines = _mm512_cmpeq_epi8_mask(v, lf);
    // testn sets the bit of each byte whose AND with itself is zero, which finds the zero bytes
    // without a compare vector.
    const std::uint64_t ff_or_zero = _mm512_cmpeq_epi8_mask(v, ff) | _mm512_testn_epi8_mask(v, v);
    if (ff_or_zero != 0) {  // rare: find them byte by byte
      index_tail(base, i, from, i + 64, out);
      continue;
    }
    out.lf_count = put_bits(lines, i - from, out.lf, out.lf_count);
  }
  index_tail(base, i, from, to, out);
}

// The widest variant the processor supports wins, so the order of the tests matters.
IndexChunk choose_index() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi")) return index_avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) return index_avx2;
  return index_sse2;
}
#else
IndexChunk choose_index() noexcept { return index_plain; }
#endif

// Set once during static initialisation; index_chunk calls through it and must not run earlier.
const IndexChunk chosen = choose_index();

}  // namespace

// The counts in `out` are not reset here: the caller passes them as zero, as
// IndexedReader::index_more does with a new ChunkIndex for each piece.
void index_chunk(const char* base, std::size_t from, std::size_t to, ChunkIndex& out) noexcept {
  chosen(base, from, to, out);
}

std::vector<IndexVariant> index_variants() {
  std::vector<IndexVariant> v{{"plain", index_plain}};
#ifdef VESTRAN_X86
  v.push_back({"sse2", index_sse2});
  __builtin_cpu_init();
  // The same conditions as in choose_index, so a listed variant can be called on this processor.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) v.push_back({"avx2", index_avx2});
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi")) {
    v.push_back({"avx512", index_avx512});
  }
#endif
  return v;
}

}  // namespace vestran::detail
