// FAST LAYER, internal: every variant of the line scan this processor can
// run, for the test that proves them equal to the plain loop. Only the layer
// and tests include this header.
#pragma once

#include <vector>

#include "fast/line_scan.h"

namespace vestran::detail {

using IndexChunk = void (*)(const char* base, std::size_t from, std::size_t to,
                            ChunkIndex& out) noexcept;
struct IndexVariant {
  const char* name;
  IndexChunk index;
};
// The byte-by-byte variant first.
[[nodiscard]] std::vector<IndexVariant> index_variants();

}  // namespace vestran::detail
