// The vectorised byte scan under the reader: every variant the processor can
// run lists exactly the line feeds, form feeds and zero bytes the plain loop
// finds, at every alignment and length; finds the same single lines; and
// counts the same lines outside the window in one loop.
#include "fast/line_scan_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "fast/fast_line_classifier.h"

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
// distance from the end of the bytes, whatever length it is told to guess.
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
    // The guess: the true length, one off, or anything (the answer is the same).
    const std::size_t lf = buf.find('\n', pos);
    const std::size_t true_length = lf == std::string::npos ? 0 : lf - pos;
    const std::size_t guesses[] = {true_length, true_length - 1, true_length + 1,
                                   static_cast<std::size_t>(rnd() % 200), 132};
    const std::size_t guess = guesses[rnd() % std::size(guesses)];
    FoundLine want{};
    const bool want_found = variants.front().find(buf.data(), pos, end, 0, want);
    found += want_found;
    for (const auto& v : variants) {
      SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round));
      FoundLine got{};
      ASSERT_EQ(v.find(buf.data(), pos, end, guess, got), want_found);
      if (!want_found) continue;
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.next, want.next);
    }
  }
  EXPECT_GT(found, 2000);
}

// A catalogue-like line of n bytes: printable text (bytes above 0x7F among
// it), a magnitude of the common shape mostly outside the default window,
// sometimes a carriage return at its end, sometimes a header line.
std::string skip_test_line(std::mt19937_64& rnd, std::size_t n) {
  std::string line(n, ' ');
  for (char& c : line) c = static_cast<char>(rnd() % 16 == 0 ? 0x80 + rnd() % 128 : ' ' + rnd() % 95);
  if (n > 0 && line[0] == 'N') line[0] = ' ';
  if (n >= 23) {
    constexpr const char* kMagnitudes[] = {" 9.5", "12.3", " 8.0", " 6.1", " 5.5", "-1.5", " 6.0", "    "};
    line.replace(19, 4, kMagnitudes[rnd() % 16 < 12 ? rnd() % 4 : rnd() % 8]);
  }
  if (n > 0 && rnd() % 3 != 0) line[n - 1] = '\r';
  if (n > 0 && rnd() % 50 == 0) line[0] = 'N';
  return line;
}

// Every skip_outside loop consumes the same lines as the one over the byte
// loop and leaves the same position, on runs of lines of one length (most
// of them the lengths a loop may take for granted once seen, 128 to 160)
// broken by lines a byte shorter or longer or of any length, and by bytes
// that end, split or merely mark a line (line feed, form feed, zero byte,
// tab, 0x1A, 12, 13, 14) at the places the loops look at: the first bytes,
// the magnitude, the seams of 32-byte loads, the last bytes, the place of
// the line feed; with limits on the count and on the bytes read.
TEST(line_scan, every_skip_loop_matches_the_plain_one) {
  const auto variants = vestran::detail::skip_outside_variants();
  for (const auto& v : variants) std::printf("skip loop variant: %s\n", v.name);
  const vestran::RunSettings settings;  // the window 6 .. -99
  const vestran::fast::LineClassifier classifier(settings, vestran::kNoFields);
  const vestran::detail::MagnitudeWindow window = classifier.window();
  constexpr char kOdd[] = {'\n', '\f', '\0', '\t', '\x1a', 12, 13, 14};
  std::mt19937_64 rnd(13);
  long consumed = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::size_t length = 120 + rnd() % 48;
    std::string buf;
    const std::size_t lines = 1 + rnd() % 40;
    for (std::size_t i = 0; i < lines; ++i) {
      std::size_t n = length;
      switch (rnd() % 16) {
        case 0: n -= 1; break;
        case 1: n += 1; break;
        case 2: n = rnd() % 200; break;
        default: break;
      }
      std::string line = skip_test_line(rnd, n);
      if (n > 0 && rnd() % 5 == 0) {
        const std::size_t places[] = {0, 1, 19, 21, 22, 31, 32, 63, 64, 96, 127, 128,
                                      n - std::min<std::size_t>(n, 33), n - std::min<std::size_t>(n, 32),
                                      n - 1, rnd() % n};
        line[std::min(n - 1, places[rnd() % std::size(places)])] = kOdd[rnd() % std::size(kOdd)];
      }
      if (rnd() % 20 == 0) line = "\f" + line;  // a page break
      buf += line;
      if (rnd() % 30 != 0) buf += '\n';  // else joined to the next line
    }
    const std::size_t end = rnd() % 4 == 0 ? buf.size() - rnd() % std::min<std::size_t>(buf.size(), 400)
                                           : buf.size();
    buf.append(256, 'x');  // bytes past `end`, for loads that would overrun it
    // From every line start the plain loop stops at, on to the next line.
    for (std::size_t pos = 0; pos < end;) {
      const long most = 1 + static_cast<long>(rnd() % 50);
      std::size_t want_pos = pos;
      const long want = variants.front().skip(buf.data(), want_pos, end, window, most);
      consumed += want;
      for (const auto& v : variants) {
        SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round) + " from " +
                     std::to_string(pos));
        std::size_t got_pos = pos;
        ASSERT_EQ(v.skip(buf.data(), got_pos, end, window, most), want);
        ASSERT_EQ(got_pos, want_pos);
      }
      const std::size_t lf = buf.find('\n', want_pos);
      pos = lf == std::string::npos ? end : lf + 1;
    }
  }
  EXPECT_GT(consumed, 40'000);
}

}  // namespace
