// The vectorised byte scan under the reader: every variant the processor can
// run lists exactly the line feeds, form feeds and zero bytes the plain loop
// finds, at every alignment and length.
#include "fast/line_scan_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

using vestran::detail::FoundLine;

// Every find_line variant finds the same line, or declines, as the byte loop
// does, for lines of every length with line feeds, form feeds and zero bytes
// anywhere (the page break at the start of a line among them), at every
// distance from the end of the bytes.
TEST(line_scan, every_line_finder_matches_the_plain_one) {
  const auto variants = vestran::detail::find_line_variants();
  for (const auto& v : variants) std::printf("line finder variant: %s\n", v.name);
  std::mt19937_64 rnd(12);
  long found = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string buf(1 + rnd() % 800, 'a');
    // Mostly catalogue-like: a line feed or a special byte every 30 to 200
    // bytes; sometimes dense.
    const unsigned density = rnd() % 8 == 0 ? 1 + static_cast<unsigned>(rnd() % 30)
                                            : 90 + static_cast<unsigned>(rnd() % 600);
    for (char& c : buf) {
      const unsigned k = static_cast<unsigned>(rnd() % density);
      c = k == 0 ? '\n' : k == 1 ? '\f' : k == 2 ? '\0' : static_cast<char>(' ' + rnd() % 90);
    }
    const std::size_t pos = rnd() % std::max<std::size_t>(1, buf.size() / 3);
    if (rnd() % 4 == 0) buf[pos] = '\f';  // a page break
    const std::size_t end = rnd() % 4 == 0 ? pos + rnd() % (buf.size() - pos + 1) : buf.size();
    FoundLine want{};
    const bool want_found = variants.front().find(buf.data(), pos, end, want);
    found += want_found;
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round));
      FoundLine got{};
      ASSERT_EQ(v.find(buf.data(), pos, end, got), want_found);
      if (!want_found) continue;
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.next, want.next);
    }
  }
  EXPECT_GT(found, 2000);
}

}  // namespace
