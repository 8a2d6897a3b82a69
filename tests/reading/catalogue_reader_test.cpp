// The catalogue reader: getaline over every way bytes can arrive, opening a
// catalogue file.
#include "reading/catalogue_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "support/memory_source.h"
#include "support/star_test_support.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::same_bits;
using test::visible;

using test::with;
constexpr std::string_view kStar = test::kStarLine;
constexpr std::size_t kDecAt = test::column::dec, kPmRaAt = test::column::pm_ra;

// Leaves the other settings at their defaults. The one caller passes 99 as the low and -99 as the
// high limit, and still expects its star to be selected.
RunSettings window(double dLow, double dHigh) {
  RunSettings s;
  s.dLow = dLow;
  s.dHigh = dHigh;
  return s;
}

// --- getaline ---------------------------------------------------------------

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Bytes from memory: `first` bytes on the first read, then at most `chunk`
// per read; at offset `fail_at` every read fails with EIO.
std::unique_ptr<ByteSource> memory_source(std::string data, std::size_t chunk = kNever, std::size_t fail_at = kNever,
                                          std::size_t first = kNever) {
  return std::make_unique<test::MemorySource>(std::move(data),
                                              test::MemorySource::Shape{.chunk = chunk, .first = first, .fail_at = fail_at});
}

// One getaline call: its return value and a copy of the line it left. The defaulted comparison
// lets whole vectors of calls be compared at once.
struct Got {
  int result;
  std::string text;
  bool operator==(const Got&) const = default;
};

std::string show(const std::vector<Got>& lines) {
  std::string out;
  for (const Got& g : lines) out += "  " + std::to_string(g.result) + " \"" + visible(g.text) + "\"\n";
  return out;
}

struct ReadResult {
  std::vector<Got> lines;  // up to and including the call that returned 0
  bool read_error = false;
  int error_number = 0;
  Got after_end;  // one more call after the end
};

// Runs a fresh reader to its end and records what each call gave. The call that returns 0 is
// recorded too, because it can carry the text of a last line without a line feed.
ReadResult read_all(std::unique_ptr<ByteSource> source, std::size_t block) {
  CatalogueReader reader(block);
  reader.attach(std::move(source));
  ReadResult r;
  // The bound keeps a reader that never returns 0 from hanging the test; the missing final 0 then
  // shows up in the comparison.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const int result = reader.getaline();
    r.lines.push_back({result, std::string(reader.line())});
    if (result == 0) break;
  }
  // The error state is taken before the extra call, so it describes the end that the loop reached.
  r.read_error = reader.read_error();
  r.error_number = reader.error_number();
  const int again = reader.getaline();
  r.after_end = {again, std::string(reader.line())};
  return r;
}

// `block` is the size given to the reader, `chunk` the most bytes the source hands over per read;
// they vary separately because a read may fill a block only in part.
struct ReadConfig {
  std::size_t block;
  std::size_t chunk;
};
// The pairs cover the default, a block smaller than many lines, single-byte reads and chunks that
// do not divide the block evenly. None of this may change the lines.
const ReadConfig kConfigs[] = {{CatalogueReader::kDefaultBlock, kNever}, {16, kNever}, {16, 1},
                               {1, 1}, {3, 2}, {64, 5}, {1024, 7}};

std::string config_name(const ReadConfig& c) {
  return "block " + std::to_string(c.block) + ", chunk " +
         (c.chunk == kNever ? std::string("unlimited") : std::to_string(c.chunk));
}

struct LineRow {
  const char* name;
  std::string input;
  std::vector<Got> expected;
};

// 639 is the most characters a line keeps. 700 lies clearly beyond it, and k639 plus one more
// character tests the exact edge.
const std::string k700(700, 'x');
const std::string k639(639, 'x');

// The line rules as data, shared by the plain test and the split test. Each `expected` ends with
// the call that returned 0, whether that call carries text or not.
std::vector<LineRow> line_rows() {
  using namespace std::string_literals;
  // A form feed is dropped and the byte after it is stored whatever it is. In "a\f\f\fb" the first
  // is dropped, the second stored, the third dropped and b stored, giving "a\fb"; in "ab\f\ncd\n"
  // the line feed is stored and so ends nothing. The return value is the first byte as a signed
  // char, so \xe9 (233) gives -23, and a first byte of zero gives 1 because 0 means the end.
  return {
      {"empty input", "", {{0, ""}}},
      {"line feed ends a line", "ab\ncd\n", {{'a', "ab"}, {'c', "cd"}, {0, ""}}},
      {"empty lines return 1", "\n\n", {{1, ""}, {1, ""}, {0, ""}}},
      {"carriage return stays in the line", "ab\r\ncd\r\n", {{'a', "ab\r"}, {'c', "cd\r"}, {0, ""}}},
      {"lone carriage return is ordinary", "a\rb\n", {{'a', "a\rb"}, {0, ""}}},
      {"last line without line feed", "ab\ncd", {{'a', "ab"}, {0, "cd"}}},
      {"single line without line feed", "ab", {{0, "ab"}}},
      {"form feed is dropped", "a\fbc\n", {{'a', "abc"}, {0, ""}}},
      {"form feed at the start of a line", "ab\n\fcd\n", {{'a', "ab"}, {'c', "cd"}, {0, ""}}},
      {"form feed before line feed joins lines", "ab\f\ncd\n", {{'a', "ab\ncd"}, {0, ""}}},
      {"form feed form feed keeps one form feed", "a\f\fb\n", {{'a', "a\fb"}, {0, ""}}},
      {"three form feeds", "a\f\f\fb\n", {{'a', "a\fb"}, {0, ""}}},
      {"form feed at the end of the input", "ab\f", {{0, "ab"}}},
      {"form feed alone after the last line", "ab\n\f", {{'a', "ab"}, {0, ""}}},
      {"form feed takes a zero byte", "a\f\0b\n"s, {{'a', "a"}, {0, ""}}},
      {"end-of-file mark is an ordinary byte", "ab\n\x1a", {{'a', "ab"}, {0, "\x1a"}}},
      {"end-of-file mark inside a line", "a\x1a" "b\ncd\n", {{'a', "a\x1a" "b"}, {'c', "cd"}, {0, ""}}},
      {"zero byte ends the line's text", "ab\0cd\nef\n"s, {{'a', "ab"}, {'e', "ef"}, {0, ""}}},
      {"first byte zero returns 1", "\0abc\nx\n"s, {{1, ""}, {'x', "x"}, {0, ""}}},
      {"first byte above 0x7f is negative", "\xe9t\xe9\n", {{-23, "\xe9t\xe9"}, {0, ""}}},
      {"639 characters are kept", k639 + "\nok\n", {{'x', k639}, {'o', "ok"}, {0, ""}}},
      {"640 characters keep 639", k639 + "y\nok\n", {{'x', k639}, {'o', "ok"}, {0, ""}}},
      {"700 characters keep 639, next line intact", k700 + "\nnext\n",
       {{'x', k639}, {'n', "next"}, {0, ""}}},
      {"long last line without line feed", "a\n" + k700, {{'a', "a"}, {0, k639}}},
      {"form feed inside the kept part of a long line", "\f" + k700 + "\nz\n",
       {{'x', k639}, {'z', "z"}, {0, ""}}},
      {"form feed line feed past the cap joins lines", k700 + "\f\nyy\nz\n",
       {{'x', k639}, {'z', "z"}, {0, ""}}},
      {"zero byte past the cap changes nothing", k700 + "\0\nz\n"s,
       {{'x', k639}, {'z', "z"}, {0, ""}}},
  };
}

void expect_lines(const ReadResult& got, const std::vector<Got>& expected) {
  EXPECT_EQ(got.lines, expected) << "got\n" << show(got.lines) << "expected\n" << show(expected);
  // A last line handed over together with 0 must not be given a second time.
  EXPECT_EQ(got.after_end, (Got{0, ""})) << "a call after the end must return 0 and an empty line";
}

TEST(catalogue_reader, getaline_line_rules) {
  for (const LineRow& row : line_rows()) {
    SCOPED_TRACE(row.name);
    for (const ReadConfig& config : kConfigs) {
      SCOPED_TRACE(config_name(config));
      const ReadResult got =
          read_all(memory_source(row.input, config.chunk), config.block);
      expect_lines(got, row.expected);
      EXPECT_FALSE(got.read_error);
    }
  }
}

TEST(catalogue_reader, getaline_every_split_position_with_small_block) {
  // Lines longer than the block, form feeds and line feeds at every place a
  // read can end: the first read stops at every position in turn.
  for (const LineRow& row : line_rows()) {
    SCOPED_TRACE(row.name);
    // Once the first read has set the phase, every later block boundary
    // moves with it; 40 phases cover two blocks and more.
    const std::size_t last_split = std::min<std::size_t>(row.input.size(), 41);
    for (std::size_t split = 1; split < last_split; ++split) {
      // Sizes 16 and 17 put the block boundaries at different places in the same input, so a byte
      // that ends a block in one run falls inside a block in the other.
      for (const std::size_t block : {std::size_t{16}, std::size_t{17}}) {
        for (const std::size_t chunk : {kNever, std::size_t{5}, std::size_t{1}}) {
          SCOPED_TRACE("first read " + std::to_string(split) + " bytes, block " +
                       std::to_string(block) + ", chunk " + std::to_string(chunk));
          expect_lines(
              read_all(memory_source(row.input, chunk, kNever, split), block),
              row.expected);
        }
      }
    }
  }
}

// A read error ends the lines as an end of file would: the bytes that arrived before it come back
// with 0. Only read_error and error_number tell the two apart.
TEST(catalogue_reader, getaline_read_error_ends_like_a_last_line) {
  struct Row {
    const char* name;
    std::string input;
    std::size_t fail_at;
    std::vector<Got> expected;
  };
  // `fail_at` counts the bytes delivered before the failure. With 5, "ab\ncdef\n" yields "ab\n"
  // and "cd", so the last call gives "cd" with 0. With 650, the error comes after the 639 kept
  // characters.
  const Row rows[] = {
      {"error before the first byte", "ab\ncd\n", 0, {{0, ""}}},
      {"error in the middle of a line", "ab\ncdef\n", 5, {{'a', "ab"}, {0, "cd"}}},
      {"error right after a line feed", "ab\ncd\n", 3, {{'a', "ab"}, {0, ""}}},
      {"error after a form feed", "ab\f", 3, {{0, "ab"}}},
      {"error in a long line", k700 + "\n", 650, {{0, k639}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const ReadConfig& config : kConfigs) {
      SCOPED_TRACE(config_name(config));
      const ReadResult got =
          read_all(memory_source(row.input, config.chunk, row.fail_at), config.block);
      expect_lines(got, row.expected);
      // This holds for the form feed row too, where all three bytes arrive before the failure: an
      // error at the very end must not pass for a plain end.
      EXPECT_TRUE(got.read_error);
      EXPECT_EQ(got.error_number, EIO);
    }
  }
}

// getaline in its plainest form: one character at a time from a stream
// with end-of-file and error indicators, into a 640-byte buffer that keeps
// at most 639 characters; the line's text ends at its first zero byte.
class ReferenceReader {
 public:
  // `fail_at` has the same meaning as in memory_source, so one value can drive both readers. With
  // kNever the position cannot reach it and the stream ends normally.
  ReferenceReader(std::string data, std::size_t fail_at) : data_(std::move(data)), fail_at_(fail_at) {}

  int getaline(std::string& text) {
    char buf[640];
    std::size_t n = 0;
    buf[0] = '\0';
    bool end = false;
    for (;;) {
      // An int, so that the end mark -1 stays distinct from the byte 0xff, which getc returns as
      // 255.
      int c = getc();
      if (c == '\n') break;
      if (c == kEof) {
        end = true;
        break;
      }
      if (c == '\f') {
        // This second read skips the line feed and form feed checks above, which is how a form
        // feed can join two lines or keep a following form feed.
        c = getc();  // stored whatever it is
        if (c == kEof) {
          end = true;
          break;
        }
      }
      // Beyond 639 characters bytes are still read but dropped, so the next line starts in the
      // right place. The form feed rule has already been applied by then and holds past the cap as
      // well.
      if (n < 639) buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    // The search stops at the first zero byte or at `n`; what follows a zero byte has been read
    // from the stream but is not part of the text.
    text.assign(buf, std::find(buf, buf + n, '\0'));
    if (end) return 0;
    // The cast to signed char fixes the sign of bytes above 0x7f, whatever the platform's plain
    // char is. An empty line and one that begins with a zero byte both give 1.
    return buf[0] == '\0' ? 1 : static_cast<signed char>(buf[0]);
  }
  [[nodiscard]] bool error() const { return error_; }
  // Every getaline result and line up to and including the final 0.
  std::vector<Got> read_all() {
    std::vector<Got> lines;
    for (;;) {
      std::string text;
      const int result = getaline(text);
      lines.push_back({result, text});
      if (result == 0) return lines;
    }
  }

 private:
  static constexpr int kEof = -1;
  int getc() {
    // End and error are sticky, so a call after the end gives 0 and an empty line again.
    if (error_ || eof_) return kEof;
    // Tested before the end of the data, so a `fail_at` equal to the size gives an error and not a
    // plain end.
    if (pos_ >= fail_at_) {
      error_ = true;
      return kEof;
    }
    if (pos_ == data_.size()) {
      eof_ = true;
      return kEof;
    }
    return static_cast<unsigned char>(data_[pos_++]);
  }
  std::string data_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

// Special bytes are far more frequent than in real text, so that form feeds, line feeds and zero
// bytes often meet. About 15 draws in 100 are line feeds and 10 are form feeds; 55 are letters.
// The long run can carry the result past `length`.
std::string random_stream(test::Random& rnd) {
  std::string s;
  const std::size_t length = rnd.below(1500);
  while (s.size() < length) {
    const std::size_t k = rnd.below(100);
    if (k < 15) {
      s += '\n';
    } else if (k < 25) {
      s += '\f';
    } else if (k < 33) {
      s += '\r';
    } else if (k < 38) {
      s += '\0';
    } else if (k < 40) {
      s += '\x1a';
    } else if (k < 42) {
      s += '\xff';
    } else if (k < 44) {
      s += 'N';
    } else if (k == 44) {
      s += std::string(600 + rnd.below(200), 'L');  // around the 639 cap
    } else {
      s += static_cast<char>('a' + rnd.below(26));
    }
  }
  return s;
}

TEST(catalogue_reader, getaline_matches_character_reference_on_random_streams) {
  test::Random rnd(42);
  std::vector<std::size_t> blocks;
  // Every small block size from 1 to 64 is tried, so that a boundary falls at many different
  // places in each stream.
  for (std::size_t b = 1; b <= 64; ++b) blocks.push_back(b);
  blocks.push_back(CatalogueReader::kDefaultBlock);
  const std::size_t chunks[] = {1, 2, 7, 100, kNever};
  int failures = 0;
  for (int i = 0; i < 300 && failures < 5; ++i) {
    const std::string data = random_stream(rnd);
    // The + 1 lets the failure also fall after the last byte, the case where an error is most
    // easily taken for the end.
    const std::size_t fail_at = rnd.one_in(4) ? rnd.below(data.size() + 1) : kNever;

    ReferenceReader ref(data, fail_at);
    const std::vector<Got> expected = ref.read_all();
    for (const std::size_t block : blocks) {
      // One chunk size is drawn per block instead of trying all pairs, which keeps the number of
      // runs down; the fixed seed makes the draws repeat.
      const std::size_t chunk = chunks[rnd.below(std::size(chunks))];
      const ReadResult got = read_all(memory_source(data, chunk, fail_at), block);
      if (got.lines != expected || got.read_error != ref.error() || got.after_end != Got{0, ""}) {
        ++failures;
        ADD_FAILURE() << "stream " << i << " \"" << visible(data) << "\"\nblock " << block
                      << " chunk " << chunk << " fail_at " << fail_at << "\ngot (read_error "
                      << got.read_error << ")\n"
                      << show(got.lines) << "expected (read_error " << ref.error() << ")\n"
                      << show(expected);
        // One report per stream is enough. The outer loop ends after five failing streams, so a
        // broken reader does not flood the output.
        break;
      }
    }
  }
}

// Catalogue-like streams longer than the reader's index piece (8 KiB): mostly
// plain lines, now and then a form feed, a zero byte or a carriage return,
// so that lines, form feeds and line feeds fall on every side of the piece
// and block boundaries.
std::string long_random_stream(test::Random& rnd) {
  std::string s;
  const std::size_t length = 8000 + rnd.below(40000);
  while (s.size() < length) {
    std::string line(rnd.below(200), 'x');
    for (char& c : line) c = static_cast<char>('0' + rnd.below(10));
    if (rnd.one_in(20) && !line.empty()) line[rnd.below(line.size())] = '\f';
    if (rnd.one_in(50) && !line.empty()) line[rnd.below(line.size())] = '\0';
    if (rnd.one_in(2)) line += '\r';
    // Up to 9699 characters, so a single line can be longer than a whole 8 KiB piece and still has
    // to be cut to 639.
    if (rnd.one_in(300)) line += std::string(700 + rnd.below(9000), 'L');
    s += line;
    // The form feed makes the line feed ordinary, so this line and the next one are read as one.
    s += rnd.one_in(40) ? "\f\n" : "\n";
  }
  if (rnd.one_in(2)) s += "last line without a line feed";
  return s;
}

TEST(catalogue_reader, getaline_matches_character_reference_across_index_pieces) {
  test::Random rnd(7);
  // 8191, 8192 and 8193 lie just below, at and just above the piece size; 12289 is one byte more
  // than a piece and a half.
  const std::size_t blocks[] = {4096, 8191, 8192, 8193, 12289, 65536, CatalogueReader::kDefaultBlock};
  const std::size_t chunks[] = {1, 100, 4097, kNever};
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const std::string data = long_random_stream(rnd);
    const std::size_t fail_at = rnd.one_in(4) ? rnd.below(data.size() + 1) : kNever;
    ReferenceReader ref(data, fail_at);
    const std::vector<Got> expected = ref.read_all();
    for (const std::size_t block : blocks) {
      const std::size_t chunk = chunks[rnd.below(std::size(chunks))];
      SCOPED_TRACE("block " + std::to_string(block) + " chunk " + std::to_string(chunk));
      const ReadResult got = read_all(memory_source(data, chunk, fail_at), block);
      // The sizes must agree before the loop indexes both vectors. Comparing line by line then
      // names the first line that differs instead of printing thousands of them.
      ASSERT_EQ(got.lines.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_TRUE(got.lines[k] == expected[k]) << "line " << k;
      }
      EXPECT_EQ(got.read_error, ref.error());
    }
  }
}

TEST(catalogue_reader, short_line_after_long_line_takes_nothing_from_it) {
  // The long line carries a negative declination and negative motions, so anything left over from
  // it would show up in the star decoded next.
  const std::string long_line =
      with(with(std::string(kStar) + std::string(62, '#'), kDecAt, "-06 23 38.64"), kPmRaAt,
           "-0.0037 -0.004");
  // Cut to 40 characters, so the values expected as zero below have to come from the short line's
  // missing columns and not from the line before it.
  const std::string short_line = with(kStar, 0, "      2").substr(0, 40);
  CatalogueReader reader(64);
  reader.attach(memory_source(long_line + "\r\n" + short_line + "\n"));
  ASSERT_NE(reader.getaline(), 0);
  ASSERT_NE(reader.getaline(), 0);
  // Makes sure that the reader delivered the short line exactly, so that a wrong value below
  // points to the decoding.
  ASSERT_EQ(reader.line(), short_line);
  StarRecord star;
  ASSERT_EQ(classify_line(reader.line(), window(99, -99), star), LineClass::selected);
  EXPECT_EQ(star.Lppm, 2);
  EXPECT_EQ(star.Ldec, 0);
  // A comparison with == would accept -0.0 as 0.0. Comparing bits also catches a minus sign left
  // over from the long line.
  EXPECT_TRUE(same_bits(star.dec, 0.0));
  EXPECT_TRUE(same_bits(star.rpm, 0.0f));
  EXPECT_TRUE(same_bits(star.dpm, 0.0f));
}

TEST(catalogue_reader, open_reads_a_file_and_refuses_a_directory) {
  // A writable array, because mkdtemp replaces the XXXXXX in place with the name it chose.
  char dir[] = "/tmp/vestran_reader_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/cat.dat";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("first\r\nsecond", f);
    std::fclose(f);
  }
  CatalogueReader reader;
  ASSERT_TRUE(reader.open(path));
  // The result is the first byte of the line. The second line has no line feed, so it comes with 0
  // although it has text.
  EXPECT_EQ(reader.getaline(), 'f');
  EXPECT_EQ(reader.line(), "first\r");
  EXPECT_EQ(reader.getaline(), 0);
  EXPECT_EQ(reader.line(), "second");
  EXPECT_FALSE(reader.read_error());
  reader.close();

  CatalogueReader on_dir;
  // Cleared first, so that EISDIR below must have been set by the failed open and not by an
  // earlier call.
  errno = 0;
  EXPECT_FALSE(on_dir.open(dir));
  EXPECT_EQ(errno, EISDIR);
  CatalogueReader missing;
  EXPECT_FALSE(missing.open(std::string(dir) + "/missing.dat"));
  EXPECT_EQ(errno, ENOENT);

  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vestran
