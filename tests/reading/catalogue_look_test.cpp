// What a catalogue's first bytes say it is, and the read-ahead that lets the
// run look at them without seeking.
#include "reading/catalogue_look.h"

#include <cstdint>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/inflater.h"
#include "reading/catalogue_source.h"
#include "run/messages.h"
#include "support/memory_source.h"

namespace vestran {
namespace {

using Kind = CatalogueLook::Kind;
using namespace std::string_literals;

// The fixtures beside this folder (the build compiles this file by its full
// path).
std::string fixture(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("no fixture ") + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string repeated(const std::string& s, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

// Records of a binary star file: a count header, then number (int32),
// magnitude in hundredths (int16), spectral type, right ascension and
// declination (floats).
std::string star_file(int stars) {
  std::string out(4, '\0');
  std::mt19937 rng(7);
  for (int i = 1; i <= stars; ++i) {
    const auto n = static_cast<std::uint32_t>(i * 37);
    const auto m = static_cast<std::uint16_t>(rng() % 1300);
    const float ra = static_cast<float>(rng() % 24000) / 1000.0f;
    const float dec = static_cast<float>(rng() % 90000) / 1000.0f - 45.0f;
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(&m), 2);
    out += "K0";
    out.append(reinterpret_cast<const char*>(&ra), 4);
    out.append(reinterpret_cast<const char*>(&dec), 4);
  }
  return out;
}

TEST(CatalogueLook, TellsFormatsBySignatureAndBinaryDataByItsBytes) {
  const std::string text = fixture("worked-examples.dat");
  std::string tar(512, '\0');
  tar.replace(0, 8, "ppm.dat\0"s);
  tar.replace(257, 6, "ustar\0"s);
  std::string holed = repeated(text, 60000);
  holed.replace(8192, 4096, std::string(4096, '\0'));  // a hole left by damage
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
    const char* format;
  };
  const Case cases[] = {
      {"gzip", "\x1f\x8b\x08\x00rest"s, Kind::gzip, ""},
      {"xz", "\xfd" "7zXZ\x00\x00\x04"s, Kind::other, "xz-compressed"},
      {"zstd", "\x28\xb5\x2f\xfd\x04\x50"s, Kind::other, "zstd-compressed"},
      {"bzip2", "BZh91AY&SY\x01\x02"s, Kind::other, "bzip2-compressed"},
      {"empty bzip2", "BZh9\x17\x72\x45\x38\x50\x90\x00\x00\x00\x00"s, Kind::other, "bzip2-compressed"},
      {"lzip", "LZIP\x01\x0c"s, Kind::other, "lzip-compressed"},
      {"compress", "\x1f\x9d\x90"s, Kind::other, "compress (.Z) data"},
      {"zip", "PK\x03\x04\x14\x00"s, Kind::other, "a zip archive"},
      {"empty zip", "PK\x05\x06"s + std::string(18, '\0'), Kind::other, "a zip archive"},
      {"7z", "7z\xbc\xaf\x27\x1c\x00\x04"s, Kind::other, "a 7z archive"},
      {"tar", tar, Kind::other, "a tar archive"},
      {"random bytes", random_bytes(65536, 1), Kind::binary, ""},
      {"a short stretch of random bytes", random_bytes(100, 2), Kind::binary, ""},
      {"a binary star file", star_file(3000), Kind::binary, ""},
      {"an empty counted star file", std::string(4, '\0'), Kind::binary, ""},
      {"nothing but zero bytes", std::string(70000, '\0'), Kind::binary, ""},
      {"text in UTF-16", "\xff\xfe" "N\0a\0m\0e\0\n\0"s, Kind::binary, ""},
      {"a catalogue", text, Kind::text, ""},
      {"no bytes at all", "", Kind::text, ""},
      {"stray zero bytes in lines", fixture("zero-byte-lines.dat"), Kind::text, ""},
      {"a hole of zero bytes", holed.substr(0, 65536), Kind::text, ""},
      {"form feeds, CR LF and the end mark", fixture("formfeed-joins-lines.dat") +
           fixture("crlf-line-ends.dat") + fixture("eof-mark-after-last-line.dat"), Kind::text, ""},
      {"a first line longer than what is looked at", std::string(70000, ' '), Kind::text, ""},
      {"text that begins like bzip2", "BZh9 is no signature\n" + text, Kind::text, ""},
      {"UTF-8 and Latin-1 letters", "N caf\xc3\xa9 \xe9t\xe9\n"s + text, Kind::text, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogueLook look = look_at(std::string_view(c.bytes).substr(0, kLookBytes));
    EXPECT_EQ(look.kind, c.kind);
    EXPECT_EQ(look.format, c.format);
  }
}

TEST(CatalogueLook, DescribesWhatItFoundForTheRefusal) {
  CatalogueLook tar{Kind::other, "a tar archive", "tar -xOf"};
  CatalogueLook xz{Kind::other, "xz-compressed", "xz -dc"};
  CatalogueLook bin{Kind::binary, {}, {}};
  EXPECT_EQ(describe(tar, false), "it is a tar archive");
  EXPECT_EQ(describe(tar, true), "it is a gzip-compressed tar archive");
  EXPECT_EQ(describe(xz, false), "it is xz-compressed");
  EXPECT_EQ(describe(bin, false), "it is binary data, not a catalogue");
  EXPECT_EQ(describe(bin, true), "it is gzip-compressed binary data, not a catalogue");
}

// Gives `pieces` one read each, then an end or a read error.
std::unique_ptr<ByteSource> reads(const std::vector<std::string>& pieces, bool fail) {
  std::string all;
  std::vector<std::size_t> cuts;
  for (const std::string& p : pieces) cuts.push_back((all += p).size());
  const std::size_t end = all.size();
  return std::make_unique<test::MemorySource>(
      std::move(all), test::MemorySource::Shape{.fail_at = fail ? end : test::MemorySource::kAll, .cuts = cuts});
}

TEST(PrefixSource, LooksAtWhatHasArrivedAndDeliversEverythingAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool fail;
    std::size_t looked;  // bytes in the prefix
  };
  const std::string big(100000, 'x');
  const Case cases[] = {
      {"a file read whole up to the limit", {big}, false, 65536},
      {"a short file", {"abc\n"}, false, 4},
      {"a pipe: a line has arrived", {"line one\n", "line two\n"}, false, 9},
      {"a pipe: too little for the signatures, read on", {"ab", "cd", std::string(300, 'e'), "f\n"}, false,
       304},
      {"a read error within the prefix", {"abc"}, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string all;
    for (const std::string& p : c.pieces) all += p;
    PrefixSource src(reads(c.pieces, c.fail), kLookBytes, kSignatureBytes);
    EXPECT_EQ(src.prefix(), all.substr(0, c.looked));
    std::string got;
    char buf[7000];
    long n;
    while ((n = src.read(buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, all);
    EXPECT_EQ(n, c.fail ? -1 : 0);
    if (c.fail) {
      EXPECT_EQ(errno, EIO);
    }
  }
}

// The catalogue as a run prepares it: refused with its line and a note, or
// read line by line (gzip inflated on the way when the build can).
TEST(PrepareCatalogue, RefusesWithANoteOrHandsTheLinesOn) {
  const std::string text = fixture("worked-examples.dat");
  // A stored-block gzip member of `text`, put together by hand.
  std::string gz = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s;
  gz += "\x01"s + static_cast<char>(text.size() & 0xff) + static_cast<char>(text.size() >> 8) +
        static_cast<char>(~text.size() & 0xff) + static_cast<char>((~text.size() >> 8) & 0xff) + text;
  std::uint32_t crc = 0xffffffffu;
  for (const char ch : text) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (std::uint32_t v : {crc, static_cast<std::uint32_t>(text.size())}) {
    for (int i = 0; i < 4; ++i) gz += static_cast<char>(v >> (8 * i));
  }
  const bool gzip_built = make_inflater() != nullptr;
  struct Case {
    const char* what;
    std::string bytes;
    std::string refusal;
    std::string note;
  };
  const Case cases[] = {
      {"text", text, "", ""},
      {"gzip", gz, gzip_built ? "" : "Can't read data file cat dat: it is gzip-compressed, and this vestran was built without gzip\n",
       gzip_built ? ""
                  : "vestran: will not read data file 'cat dat': it is gzip-compressed, and this vestran "
                    "was built without gzip; write its content to standard output: gzip -dc 'cat dat' | "
                    "vestran /dev/stdin OUTFILE ...\n"},
      {"xz", "\xfd" "7zXZ\x00\x00"s, "Can't read data file cat dat: it is xz-compressed\n",
       "vestran: will not read data file 'cat dat': it is xz-compressed; write its content to standard "
       "output: xz -dc 'cat dat' | vestran /dev/stdin OUTFILE ...\n"},
      {"binary", star_file(10), "Can't read data file cat dat: it is binary data, not a catalogue\n",
       "vestran: will not read data file 'cat dat': it is binary data, not a catalogue; a catalogue is text; "
       "if this is a star file written by vestran, the catalogue is another argument\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueReader reader(100);
    reader.attach(reads({c.bytes}, false));
    const Rendered r = render(prepare_catalogue(reader, "cat dat"));
    EXPECT_EQ(r.text, c.refusal);
    EXPECT_EQ(r.note, c.note);
    if (!c.refusal.empty()) continue;
    std::string lines;
    for (int key = 1; key != 0;) {
      key = reader.getaline();
      lines += std::string(reader.line()) + "\n";
    }
    EXPECT_FALSE(reader.read_error());
    EXPECT_EQ(lines, text + "\n");  // the last call gives the empty line after the last line feed
  }
}

}  // namespace
}  // namespace vestran
