// FAST LAYER. The byte scan under the catalogue reader: one vectorised pass over a piece
// of the read buffer lists its line feeds, and its form feeds and zero bytes
// (the bytes that keep a line from being a plain view of the buffer); and
// the line finder that finds one line at a time, for the lines a run only
// counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fast/fixed_fields.h"
#include "rules/star_line.h"

namespace vestran::detail {

// The index of [from, to): the offsets (from `from`) of its line feeds, in
// order, and those of its form feeds and zero bytes, in order.
struct ChunkIndex {
  std::uint32_t* lf;       // room for to - from
  std::uint32_t* ff_or_zero;  // room for to - from
  std::size_t lf_count = 0;
  std::size_t ff_or_zero_count = 0;
};

// Index base[from, to) into `out` (AVX-512, AVX2 or SSE2, as the processor
// has them; byte by byte elsewhere). Every variant gives the same index.
void index_chunk(const char* base, std::size_t from, std::size_t to, ChunkIndex& out) noexcept;

// Per line: the line that starts at `pos`, found with a few vector compares
// over the 192 bytes there, as getaline gives it: a line without form feed
// or zero byte is [pos, lf); a line whose only such byte is a form feed at
// its start (a page break) is [pos + 1, lf), the form feed dropped.
// `guess` is a length the line may have (that of the line before; any value
// will do): a line of that length is only checked, not looked for. The
// answer never depends on it.
// Returned: false for every other line, for one of 192 bytes or more, when
// fewer than 192 bytes lie before `end`, and on a processor without AVX2:
// the reader's index takes those.
struct FoundLine {
  std::size_t text;    // offset of its first character
  std::size_t length;  // its characters, without the line feed
  std::size_t next;    // offset of the next line
};
inline constexpr std::size_t kFindWindow = 192;
using FindLine = bool (*)(const char* base, std::size_t pos, std::size_t end, std::size_t guess,
                          FoundLine& out) noexcept;
extern const FindLine chosen_find_line;  // nullptr: no variant for this processor
[[nodiscard]] inline bool find_line(const char* base, std::size_t pos, std::size_t end,
                                    std::size_t guess, FoundLine& out) noexcept {
  return chosen_find_line != nullptr && chosen_find_line(base, pos, end, guess, out);
}

// The magnitude window of a run by tenths t (0 .. 999) of a field of the
// common shape: positive[t] for +t/10, negative[t] for -t/10 (the tables of
// fast::LineClassifier).
struct MagnitudeWindow {
  const bool* positive;
  const bool* negative;
};

// Whether fast::LineClassifier::classify says `outside` for the line from
// its magnitude table alone. False says nothing about the line.
[[nodiscard]] inline bool outside_window(const char* line, std::size_t length,
                                         MagnitudeWindow window) noexcept {
  if (!is_star_line(std::string_view(line, length))) return false;
  std::uint64_t tenths;
  bool negative;
  if (!fast::read_fixed<fast::Lead::sign_or_digit, 1, 1>(
          reinterpret_cast<const unsigned char*>(line) + kMagnitude.offset, tenths, negative)) {
    return false;
  }
  return !(negative ? window.negative : window.positive)[tenths];
}

// Consume the lines from `pos` on that find_line finds and that lie outside
// the window, at most `most` of them; `pos` is left at the first line not
// consumed. Returned: the number consumed (0 without a find_line variant).
[[nodiscard]] long skip_outside(const char* base, std::size_t& pos, std::size_t end,
                                MagnitudeWindow window, long most) noexcept;

}  // namespace vestran::detail
