// What a catalogue's first bytes say it is, and the words of a refusal.
#include "reading/catalogue_look.h"

#include <cstdint>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/catalogue_bytes.h"


namespace vestran {
namespace {

using Kind = CatalogueLook::Kind;
using test::fixture;
using test::star_file;
using namespace std::string_literals;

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

TEST(catalogue_look, tells_formats_by_signature_and_binary_data_by_its_bytes) {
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

TEST(catalogue_look, describes_what_it_found_for_the_refusal) {
  CatalogueLook tar{Kind::other, "a tar archive", "tar -xOf"};
  CatalogueLook xz{Kind::other, "xz-compressed", "xz -dc"};
  CatalogueLook bin{Kind::binary, {}, {}};
  EXPECT_EQ(describe(tar, false), "it is a tar archive");
  EXPECT_EQ(describe(tar, true), "it is a gzip-compressed tar archive");
  EXPECT_EQ(describe(xz, false), "it is xz-compressed");
  EXPECT_EQ(describe(bin, false), "it is binary data, not a catalogue");
  EXPECT_EQ(describe(bin, true), "it is gzip-compressed binary data, not a catalogue");
}

}  // namespace
}  // namespace vestran
