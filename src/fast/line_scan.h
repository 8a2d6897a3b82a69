// FAST LAYER. The byte scan under the catalogue reader: one vectorised pass over a piece
// of the read buffer lists its line feeds, and its form feeds and zero bytes
// (the bytes that keep a line from being a plain view of the buffer).
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace vestran::detail
