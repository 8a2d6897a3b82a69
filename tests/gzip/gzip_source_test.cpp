// gzip input: members, headers and trailers, damage and cut-offs, the bytes
// after the last member, and the two decoders (ISA-L, zlib) held to each
// other over the same streams read in every size of piece.
#ifdef VESTRAN_HAVE_ZLIB

#include "gzip/gzip_source.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/inflater.h"
#include "seam/path_choice.h"
#include "support/gzip_test_streams.h"
#include "support/memory_source.h"

namespace vestran {
namespace {

using gztest::member;

struct Inflated {
  std::string out;
  bool failed = false;
  int error = 0;
  std::string note;
};

Inflated inflate_all(InflaterKind kind, const std::string& gz, std::size_t in_chunk,
                     std::size_t out_chunk, bool fail_at_end = false) {
  GzipSource src(std::make_unique<test::MemorySource>(
                     gz, test::MemorySource::Shape{.chunk = in_chunk,
                                                   .fail_at = fail_at_end ? gz.size() : test::MemorySource::kAll}), make_inflater(kind));
  Inflated r;
  std::vector<char> buf(out_chunk);
  for (int guard = 0; guard < 100000000; ++guard) {
    const long got = src.read(buf.data(), buf.size());
    if (got < 0) {
      r.failed = true;
      r.error = errno;
      break;
    }
    if (got == 0) break;
    r.out.append(buf.data(), static_cast<std::size_t>(got));
  }
  r.note = src.note();
  return r;
}

std::vector<InflaterKind> kinds() {
  std::vector<InflaterKind> k;
  for (InflaterKind i : {InflaterKind::isal, InflaterKind::zlib}) {
    if (make_inflater(i)) k.push_back(i);
  }
  return k;
}

const char* name(InflaterKind k) { return k == InflaterKind::isal ? "ISA-L" : "zlib"; }

// The decoders are opened only when a gzip catalogue comes: every one the
// build has must open then, or the tests below would quietly hold fewer.
TEST(gzip_source, every_decoder_of_the_build_opens_when_asked) {
#ifdef VESTRAN_HAVE_ISAL
  const auto isal = make_inflater(InflaterKind::isal);
  ASSERT_NE(isal, nullptr) << "ISA-L (" VESTRAN_ISAL_SONAME ") did not open";
  EXPECT_STREQ(isal->name(), "ISA-L");
#endif
  const auto zlib = make_inflater(InflaterKind::zlib);
  ASSERT_NE(zlib, nullptr) << "zlib (" VESTRAN_ZLIB_SONAME ") did not open";
  EXPECT_STREQ(zlib->name(), "zlib");
  EXPECT_NE(chosen::make_inflater(), nullptr);
}

constexpr std::size_t kInChunks[] = {1, 3, 8, 9, 4096, 1 << 20};
constexpr std::size_t kOutChunks[] = {1, 13, 65536, 512 * 1024};

TEST(gzip_source, gives_the_content_of_every_member_in_order) {
  const std::string text = gztest::sample_text(300000);
  const std::string small = "      1 BD+00 0000  5.0 G2 01 02 03.000  +04 05 06.00\n";
  struct Case {
    const char* what;
    std::string gz;
    std::string content;
    std::string note;
  };
  gztest::Header all_fields{"\x01\x02" "extra", "ppm.dat", "a comment", true};
  const Case cases[] = {
      {"level 9", member(text, 9), text, ""},
      {"level 1", member(text, 1), text, ""},
      {"stored blocks (level 0)", member(text, 0), text, ""},
      {"fixed Huffman codes", member(text, 6, {}, Z_FIXED), text, ""},
      {"Huffman only", member(text, 6, {}, Z_HUFFMAN_ONLY), text, ""},
      {"empty content", member(""), "", ""},
      {"two members", member(small) + member(text, 1), small + text, ""},
      {"an empty member between two", member(small) + member("") + member(small, 1), small + small, ""},
      {"every header field", member(small, 9, all_fields) + member(small, 9, {"", "b", "", true}),
       small + small, ""},
      {"zero bytes after the last member", member(small) + std::string(1000, '\0'), small,
       "1000 zero bytes after the last gzip member ignored"},
  };
  for (InflaterKind k : kinds()) {
    for (const Case& c : cases) {
      for (std::size_t in : kInChunks) {
        for (std::size_t out : kOutChunks) {
          if (c.content.size() > 100000 && (in < 8 || out < 8)) continue;  // slow, nothing new
          SCOPED_TRACE(std::string(name(k)) + ", " + c.what + ", pieces of " + std::to_string(in) +
                       " in, " + std::to_string(out) + " out");
          const Inflated r = inflate_all(k, c.gz, in, out);
          EXPECT_FALSE(r.failed) << r.note;
          EXPECT_TRUE(r.out == c.content) << "output of " << r.out.size() << " bytes differs";
          EXPECT_EQ(r.note, c.note);
        }
      }
    }
  }
}

TEST(gzip_source, damage_and_cut_offs_fail_with_the_member_named) {
  const std::string text = gztest::sample_text(100000);
  const std::string one = member(text, 9, {"", "name.dat", "", true});
  const std::size_t header = 10 + 9 + 2;
  const auto with_byte = [](std::string s, std::size_t at, char value) {
    s[at] = value;
    return s;
  };
  const auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x10);
    return s;
  };
  struct Case {
    const char* what;
    std::string gz;
    std::string reason;  // what the note begins with
    bool prefix;         // the output is the start of the content
  };
  const Case cases[] = {
      {"cut in the header", one.substr(0, 5), "the gzip data ends inside the header of member 1", true},
      {"cut in the deflate data", one.substr(0, one.size() / 2), "the gzip data ends inside member 1", true},
      {"cut after the deflate data", one.substr(0, one.size() - 8), "the gzip data ends inside", true},
      {"cut in the trailer", one.substr(0, one.size() - 3),
       "the gzip data ends inside the trailer of member 1", true},
      {"second member cut after its magic", one + "\x1f\x8b", "the gzip data ends inside the header of member 2",
       true},
      {"not deflate", with_byte(one, 2, 9), "gzip member 1 uses compression method 9", true},
      {"reserved flag", with_byte(one, 3, static_cast<char>(one[3] | 0x20)),
       "gzip member 1 has reserved header flags set", true},
      {"header CRC", flipped(one, 12), "gzip member 1 has a damaged header (header CRC)", true},
      {"block damaged", flipped(one, header + 2000), "gzip member 1 is damaged", false},
      {"CRC of the content", flipped(one, one.size() - 7), "gzip member 1 is damaged (its CRC does not match)",
       true},
      {"length of the content", flipped(one, one.size() - 2),
       "gzip member 1 is damaged (its length does not match)", true},
      {"garbage after the last member", one + "garbage", "bytes that are no gzip member after member 1", true},
      {"a lone magic byte after it", one + "\x1f", "the gzip data ends inside the header of member 2", true},
      {"garbage after zero bytes", one + std::string(10, '\0') + "x",
       "bytes that are no gzip member after member 1 (after zero bytes)", true},
      {"second member damaged", one + with_byte(one, 2, 7), "gzip member 2 uses compression method 7", true},
  };
  for (InflaterKind k : kinds()) {
    for (const Case& c : cases) {
      for (std::size_t in : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::string(name(k)) + ", " + c.what + ", pieces of " + std::to_string(in));
        const Inflated r = inflate_all(k, c.gz, in, 65536);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.error, EBADMSG);
        EXPECT_TRUE(r.note.starts_with(c.reason)) << r.note;
        const std::string twice = text + text;
        if (c.prefix) {
          EXPECT_TRUE(twice.starts_with(r.out)) << r.out.size() << " bytes";
        }
      }
    }
  }
}

TEST(gzip_source, a_read_error_of_the_file_is_passed_on_as_it_is) {
  const std::string text = gztest::sample_text(50000);
  const std::string gz = member(text);
  for (InflaterKind k : kinds()) {
    SCOPED_TRACE(name(k));
    const Inflated r = inflate_all(k, gz.substr(0, gz.size() / 2), 4096, 65536, true);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.note, "");
    EXPECT_TRUE(text.starts_with(r.out));
  }
}

// The fast decoder against the plain one: random content, levels, members and
// pieces, whole and with one byte changed or the stream cut anywhere. What
// zlib reads, ISA-L reads to the same bytes.
TEST(gzip_source, both_decoders_agree_on_random_streams) {
  if (kinds().size() < 2) GTEST_SKIP() << "only one decoder in this build";
  std::mt19937 rng(20261224);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 300; ++round) {
    std::string gz, content;
    const std::size_t members = 1 + pick(3);
    for (std::size_t m = 0; m < members; ++m) {
      std::string part = gztest::sample_text(pick(40000), static_cast<std::uint32_t>(round));
      if (pick(4) == 0) {  // random bytes: incompressible stretches
        for (std::size_t i = 0; i < pick(5000); ++i) part += static_cast<char>(rng());
      }
      gz += member(part, static_cast<int>(pick(10)));
      content += part;
    }
    const int how = static_cast<int>(pick(3));  // whole, a byte changed, cut
    if (how == 1) {
      gz[pick(gz.size())] = static_cast<char>(rng());
    } else if (how == 2) {
      gz.resize(pick(gz.size()));
    }
    const std::size_t in = 1 + pick(70000), out = 1 + pick(600000);
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " + std::to_string(in) + " in, " +
                 std::to_string(out) + " out");
    const Inflated a = inflate_all(InflaterKind::isal, gz, in, out);
    const Inflated b = inflate_all(InflaterKind::zlib, gz, in, out);
    // ISA-L may also take data zlib rejects (see IsalTakesIncompleteCodeSets).
    if (!b.failed) {
      EXPECT_FALSE(a.failed) << "ISA-L: " << a.note;
    }
    if (!a.failed && !b.failed) {
      EXPECT_TRUE(a.out == b.out);
      if (how == 0) {
        EXPECT_TRUE(a.out == content);
      }
    }
    if (how == 0) {
      EXPECT_FALSE(a.failed) << a.note;
    }
  }
}

// A dynamic block whose literal/length code set does not fill its code space
// (found by fuzzing): zlib rejects it ("invalid literal/lengths set"), ISA-L
// decodes it, here to nothing, and the member's CRC and length hold. The run
// then reads an empty catalogue; with zlib it ends as a read error. Neither
// gives bytes that the trailer does not vouch for.
TEST(gzip_source, isal_takes_incomplete_code_sets) {
  const std::string body("\x8d\x92\x4f\x6f\x13\x41\x0c\xc5\xef\x95\xfa\x1d\xde\xbd\x64\x35\x1e\x7b"
                         "\xfe\x89\x13\x25\x02\xa4\x0a\xd4\x73\x2e\x28\x82\x25\x8a\x14\x25\xa8\xd9"
                         "\x22\xf1\xed\x79\xde\x69\x5a\xca\x89\xbd\x78\x77\x67\x6c\x3f\xff\x9e\xbf",
                         54);
  // ISA-L takes the first zero byte after it into the block still: then the
  // trailer (CRC 0 and length 0, as of nothing), then 48 zero bytes.
  const std::string gz = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10) + body +
                         std::string(57, '\0');
  for (InflaterKind k : kinds()) {
    SCOPED_TRACE(name(k));
    const Inflated r = inflate_all(k, gz, 4096, 65536);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.failed, k == InflaterKind::zlib) << r.note;
    EXPECT_EQ(r.note, k == InflaterKind::zlib ? "gzip member 1 is damaged (its deflate data)"
                                                : "48 zero bytes after the last gzip member ignored");
  }
}

}  // namespace
}  // namespace vestran

#endif  // VESTRAN_HAVE_ZLIB
