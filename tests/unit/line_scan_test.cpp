// The vectorised byte scan under the reader: every variant the processor can
// run lists exactly the line feeds, form feeds and zero bytes the plain loop
// finds, at every alignment and length.
#include "fast/line_scan_variants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using vestran::detail::ChunkIndex;

struct Index {
  std::vector<std::uint32_t> lf, ff_or_zero;
};

Index run(vestran::detail::IndexChunk f, const std::string& buf, std::size_t from, std::size_t to) {
  Index r;
  r.lf.resize(to - from);
  r.ff_or_zero.resize(to - from);
  ChunkIndex out{r.lf.data(), r.ff_or_zero.data()};
  f(buf.data(), from, to, out);
  r.lf.resize(out.lf_count);
  r.ff_or_zero.resize(out.ff_or_zero_count);
  return r;
}

TEST(line_scan, every_variant_matches_the_plain_loop) {
  const auto variants = vestran::detail::index_variants();
  for (const auto& v : variants) std::printf("line scan variant: %s\n", v.name);
  std::mt19937_64 rnd(11);
  for (int round = 0; round < 400; ++round) {
    // Dense and sparse ff_or_zero bytes, plain text in between.
    std::string buf(1 + rnd() % 3000, 'a');
    const unsigned density = 1 + static_cast<unsigned>(rnd() % 200);
    for (char& c : buf) {
      const unsigned k = static_cast<unsigned>(rnd() % density);
      c = k == 0 ? '\n' : k == 1 ? '\f' : k == 2 ? '\0' : static_cast<char>('0' + rnd() % 64);
    }
    const std::size_t from = rnd() % buf.size();
    const std::size_t to = from + rnd() % (buf.size() - from + 1);
    const Index want = run(variants.front().index, buf, from, to);
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round));
      const Index got = run(v.index, buf, from, to);
      ASSERT_EQ(got.lf, want.lf);
      ASSERT_EQ(got.ff_or_zero, want.ff_or_zero);
    }
  }
}

}  // namespace
