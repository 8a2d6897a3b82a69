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
  while (mask != 0) {
    out[n++] = static_cast<std::uint32_t>(at + static_cast<std::size_t>(__builtin_ctzll(mask)));
    mask &= mask - 1;
  }
  return n;
}

#ifdef VESTRAN_X86
// put_bits without a branch on the count of bits up to two, the count a
// block of 64 bytes has in a catalogue of lines longer than 32 bytes (the
// branch of a loop over the bits would go wrong about once a line). Both
// offsets are stored whether or not the bits are there: out has room, since
// n never exceeds the bytes indexed before this block.
__attribute__((target("bmi"))) inline std::size_t put_bits_two(std::uint64_t mask, std::size_t at,
                                                               std::uint32_t* out,
                                                               std::size_t n) noexcept {
  const std::uint64_t rest = mask & (mask - 1);
  out[n] = static_cast<std::uint32_t>(at + _tzcnt_u64(mask));
  out[n + 1] = static_cast<std::uint32_t>(at + _tzcnt_u64(rest));
  n += static_cast<std::size_t>(mask != 0) + static_cast<std::size_t>(rest != 0);
  const std::uint64_t more = rest & (rest - 1);
  return more != 0 ? put_bits(more, at, out, n) : n;
}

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

__attribute__((target("avx2,bmi"))) void index_avx2(const char* base, std::size_t from,
                                                    std::size_t to, ChunkIndex& out) noexcept {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i ff = _mm256_set1_epi8('\f');
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = from;
  for (; i + 64 <= to; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i) + 1);
    const std::uint64_t lines =
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)))} |
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)))} << 32;
    const __m256i sa = _mm256_or_si256(_mm256_cmpeq_epi8(a, ff), _mm256_cmpeq_epi8(a, zero));
    const __m256i sb = _mm256_or_si256(_mm256_cmpeq_epi8(b, ff), _mm256_cmpeq_epi8(b, zero));
    const __m256i ff_or_zero = _mm256_or_si256(sa, sb);
    if (_mm256_testz_si256(ff_or_zero, ff_or_zero) == 0) {  // rare
      const std::uint64_t special =
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(sa))} |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(sb))} << 32;
      out.ff_or_zero_count = put_bits(special, i - from, out.ff_or_zero, out.ff_or_zero_count);
    }
    out.lf_count = put_bits_two(lines, i - from, out.lf, out.lf_count);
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
    const std::uint64_t ff_or_zero = _mm512_cmpeq_epi8_mask(v, ff) | _mm512_testn_epi8_mask(v, v);
    if (ff_or_zero != 0) {  // rare
      out.ff_or_zero_count = put_bits(ff_or_zero, i - from, out.ff_or_zero, out.ff_or_zero_count);
    }
    out.lf_count = put_bits_two(lines, i - from, out.lf, out.lf_count);
  }
  index_tail(base, i, from, to, out);
}

// find_line from the masks of its 192 bytes, 64 bytes a mask: line feeds,
// and form feeds with zero bytes.
__attribute__((target("bmi"))) inline bool found_from_masks(const char* p, std::size_t pos,
                                                           const std::uint64_t (&lf)[3],
                                                           const std::uint64_t (&special)[3],
                                                           FoundLine& out) noexcept {
  std::size_t length;
  if (lf[0] != 0) {
    length = _tzcnt_u64(lf[0]);
  } else if (lf[1] != 0) {
    length = 64 + _tzcnt_u64(lf[1]);
  } else if (lf[2] != 0) {
    length = 128 + _tzcnt_u64(lf[2]);
  } else {
    return false;
  }
  out.next = pos + length + 1;
  if ((special[0] | special[1] | special[2]) != 0) {
    // The first special byte other than one at the very start.
    const std::uint64_t r0 = special[0] & ~std::uint64_t{1};
    const std::size_t first = r0 != 0           ? _tzcnt_u64(r0)
                              : special[1] != 0 ? 64 + _tzcnt_u64(special[1])
                              : special[2] != 0 ? 128 + _tzcnt_u64(special[2])
                                                : kFindWindow;
    if (first < length) return false;
    if ((special[0] & 1) != 0) {  // a special byte at the start: a form feed, then a character
      if (p[0] != '\f' || length < 2) return false;
      out.text = pos + 1;
      out.length = length - 1;
      return true;
    }
  }
  out.text = pos;
  out.length = length;
  return true;
}

__attribute__((target("avx512f,avx512bw,bmi"))) inline bool find_avx512(
    const char* base, std::size_t pos, std::size_t end, FoundLine& out) noexcept {
  if (end - pos < kFindWindow) return false;
  const char* p = base + pos;
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i ff = _mm512_set1_epi8('\f');
  std::uint64_t lines[3], special[3];
  for (int k = 0; k < 3; ++k) {
    const __m512i v = _mm512_loadu_si512(p + 64 * k);
    lines[k] = _mm512_cmpeq_epi8_mask(v, lf);
    special[k] = _mm512_cmpeq_epi8_mask(v, ff) | _mm512_testn_epi8_mask(v, v);
  }
  return found_from_masks(p, pos, lines, special, out);
}

__attribute__((target("avx2,bmi"))) inline std::uint64_t mask64(__m256i a, __m256i b) noexcept {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(a))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(b))} << 32;
}

__attribute__((target("avx2,bmi"))) inline bool find_avx2(const char* base, std::size_t pos,
                                                         std::size_t end, FoundLine& out) noexcept {
  if (end - pos < kFindWindow) return false;
  const char* p = base + pos;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i ff = _mm256_set1_epi8('\f');
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t lines[3], special[3];
  for (int k = 0; k < 3; ++k) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * k + 32));
    lines[k] = mask64(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
    special[k] = mask64(_mm256_or_si256(_mm256_cmpeq_epi8(a, ff), _mm256_cmpeq_epi8(a, zero)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(b, ff), _mm256_cmpeq_epi8(b, zero)));
  }
  return found_from_masks(p, pos, lines, special, out);
}

// A line of a length seen before, checked without finding it: the length
// bytes at p are all 13 or more (no line feed, form feed or zero byte among
// them; a carriage return passes) and a line feed follows them. Then
// find_line would give exactly [p, p + length) and the byte after it. Only
// for guesses of kGuessShortest .. kGuessLongest bytes (the catalogue's 132
// among them): four loads cover the first 128 bytes and one the last 32.
// Other low bytes (tabs, 0x1A) only send the line to the finder.
inline constexpr std::size_t kGuessShortest = 128;
inline constexpr std::size_t kGuessLongest = 160;
static_assert(kGuessLongest < kFindWindow, "the guessed line and its line feed lie in the window");

__attribute__((target("avx2"))) inline __m256i below13(const char* q) noexcept {
  return _mm256_subs_epu8(_mm256_set1_epi8(13), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
}
__attribute__((target("avx2"))) inline bool is_guessed_line(const char* p, std::size_t length) noexcept {
  const __m256i low = _mm256_or_si256(_mm256_or_si256(below13(p), below13(p + 32)),
                                      _mm256_or_si256(_mm256_or_si256(below13(p + 64), below13(p + 96)),
                                                      below13(p + length - 32)));
  return (_mm256_testz_si256(low, low) != 0) & (p[length] == '\n');
}

// find_line and skip_outside of one variant, the finder inlined in the loop.
// The guess is checked first (is_guessed_line): where the next line starts
// is then known before this one's bytes arrive, and only a line that fails
// the check is found byte class by byte class.
#define VESTRAN_LINE_FINDER(name, targets, find)                                              \
  __attribute__((target(targets))) inline bool name##_guessing(                              \
      const char* base, std::size_t pos, std::size_t end, std::size_t guess,                     \
      FoundLine& out) noexcept {                                                                  \
    if (end - pos < kFindWindow) return false;                                                    \
    if (guess - kGuessShortest <= kGuessLongest - kGuessShortest &&                               \
        is_guessed_line(base + pos, guess)) {                                                     \
      out = {pos, guess, pos + guess + 1};                                                        \
      return true;                                                                                \
    }                                                                                             \
    return find(base, pos, end, out);                                                             \
  }                                                                                               \
  __attribute__((target(targets))) bool name##_find(const char* base, std::size_t pos,        \
                                                        std::size_t end, std::size_t guess,      \
                                                        FoundLine& out) noexcept {                \
    return name##_guessing(base, pos, end, guess, out);                                           \
  }                                                                                               \
  __attribute__((target(targets))) long name##_skip(const char* base, std::size_t& pos,       \
                                                        std::size_t end, MagnitudeWindow window, \
                                                        long most) noexcept {                     \
    std::size_t at = pos;                                                                         \
    long n = 0;                                                                                   \
    FoundLine line{0, 0, 0};                                                                      \
    while (n < most && name##_guessing(base, at, end, line.length, line) &&                       \
           outside_window(base + line.text, line.length, window)) {                               \
      at = line.next;                                                                             \
      ++n;                                                                                        \
    }                                                                                             \
    pos = at;                                                                                     \
    return n;                                                                                     \
  }
VESTRAN_LINE_FINDER(avx512, "avx512f,avx512bw,bmi", find_avx512)
VESTRAN_LINE_FINDER(avx2, "avx2,bmi", find_avx2)
#undef VESTRAN_LINE_FINDER

// What this processor runs: the one home of the feature tests.
bool runs_avx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}
bool runs_avx512() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi");
}
// The vector variants of one piece that this processor runs, for the tests.
template <class Variant, class Fn>
void add_vector_variants(std::vector<Variant>& v, Fn avx2, Fn avx512) {
  if (runs_avx2()) v.push_back({"avx2", avx2});
  if (runs_avx512()) v.push_back({"avx512", avx512});
}

IndexChunk choose_index() noexcept {
  if (runs_avx512()) return index_avx512;
  if (runs_avx2()) return index_avx2;
  return index_sse2;
}
#else
IndexChunk choose_index() noexcept { return index_plain; }
#endif

// Set once during static initialisation; index_chunk calls through it and must not run earlier.
const IndexChunk chosen = choose_index();

// The reference: byte by byte, the same answers as every variant.
bool find_line_plain(const char* base, std::size_t pos, std::size_t end, std::size_t /*guess*/,
                     FoundLine& out) noexcept {
  if (end - pos < kFindWindow) return false;
  const char* p = base + pos;
  std::size_t length = 0;
  while (length < kFindWindow && p[length] != '\n') ++length;
  if (length == kFindWindow) return false;
  const std::size_t from = p[0] == '\f' && length >= 2 ? 1 : 0;  // a page break: the form feed dropped
  for (std::size_t i = from; i < length; ++i) {
    if (p[i] == '\f' || p[i] == '\0') return false;
  }
  out.text = pos + from;
  out.length = length - from;
  out.next = pos + length + 1;
  return true;
}

// The reference of skip_outside: the byte-by-byte finder, line by line.
long skip_plain(const char* base, std::size_t& pos, std::size_t end, MagnitudeWindow window,
                long most) noexcept {
  std::size_t at = pos;
  long n = 0;
  FoundLine line;
  while (n < most && find_line_plain(base, at, end, 0, line) &&
         outside_window(base + line.text, line.length, window)) {
    at = line.next;
    ++n;
  }
  pos = at;
  return n;
}

struct LineFinder {
  FindLine find = nullptr;  // none: the reader's index takes every line
  SkipOutside skip = nullptr;
};

LineFinder choose_finder() noexcept {
#ifdef VESTRAN_X86
  if (runs_avx512()) return {avx512_find, avx512_skip};
  if (runs_avx2()) return {avx2_find, avx2_skip};
#endif
  return {};
}
const LineFinder finder = choose_finder();

}  // namespace

const FindLine chosen_find_line = finder.find;

long skip_outside(const char* base, std::size_t& pos, std::size_t end, MagnitudeWindow window,
                  long most) noexcept {
  return finder.skip != nullptr ? finder.skip(base, pos, end, window, most) : 0;
}

// The counts in `out` are not reset here: the caller passes them as zero, as
// IndexedReader::index_more does with a new ChunkIndex for each piece.
void index_chunk(const char* base, std::size_t from, std::size_t to, ChunkIndex& out) noexcept {
  chosen(base, from, to, out);
}

std::vector<IndexVariant> index_variants() {
  std::vector<IndexVariant> v{{"plain", index_plain}};
#ifdef VESTRAN_X86
  v.push_back({"sse2", index_sse2});
  add_vector_variants(v, index_avx2, index_avx512);
#endif
  return v;
}

std::vector<FindVariant> find_line_variants() {
  std::vector<FindVariant> v{{"plain", find_line_plain}};
#ifdef VESTRAN_X86
  add_vector_variants(v, avx2_find, avx512_find);
#endif
  return v;
}

std::vector<SkipVariant> skip_outside_variants() {
  std::vector<SkipVariant> v{{"plain", skip_plain}};
#ifdef VESTRAN_X86
  add_vector_variants(v, avx2_skip, avx512_skip);
#endif
  return v;
}

}  // namespace vestran::detail
