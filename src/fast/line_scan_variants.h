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

// Every find_line variant this processor can run, a byte-by-byte one first.
struct FindVariant {
  const char* name;
  FindLine find;
};
[[nodiscard]] std::vector<FindVariant> find_line_variants();

// Every skip_outside loop this processor can run, the one over the
// byte-by-byte finder first.
using SkipOutside = long (*)(const char* base, std::size_t& pos, std::size_t end,
                             MagnitudeWindow window, long most) noexcept;
struct SkipVariant {
  const char* name;
  SkipOutside skip;
};
[[nodiscard]] std::vector<SkipVariant> skip_outside_variants();

}  // namespace vestran::detail
