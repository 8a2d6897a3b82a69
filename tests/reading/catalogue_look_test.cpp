// What a catalogue's first bytes say it is, and the words of a refusal.
#include "reading/catalogue_look.h"

#include <cstdint>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rules/star_line.h"
#include "rules/text_line.h"
#include "support/catalogue_bytes.h"
#include "support/star_test_support.h"


namespace vestran {
namespace {

using Kind = CatalogueLook::Kind;
using test::fixture;
using test::star_file;
using namespace std::string_literals;

// The bytes depend on the seed alone: the standard fixes the output of mt19937, so a row sees the
// same data on each run. Each byte is the low eight bits of one generator value.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Appends whole copies, so the result can run past `bytes` by up to one copy less a byte. `s` must
// not be empty, or the loop would not end.
std::string repeated(const std::string& s, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

// Each row pairs the start of some content with the kind and format that look_at must give. The
// rows come in near pairs, such as a real bzip2 start and text with the same first four letters,
// so a change that loosens one check should upset a neighbouring row.
TEST(catalogue_look, tells_formats_by_signature_and_binary_data_by_its_bytes) {
  const std::string text = fixture("worked-examples.dat");
  // A tar header is a 512-byte block with the file name at offset 0 and the "ustar" mark at offset
  // 257, so this block is recognisable only by looking well past its first bytes.
  std::string tar(512, '\0');
  tar.replace(0, 8, "ppm.dat\0"s);
  tar.replace(257, 6, "ustar\0"s);
  // The hole replaces 4096 bytes by as many zero bytes, so the length stays the same. Zero bytes
  // alone must not make content binary: this row stays text, while rows of nothing but zero bytes
  // are binary.
  std::string holed = repeated(text, 60000);
  holed.replace(8192, 4096, std::string(4096, '\0'));  // a hole left by damage
  // `format` is filled just for Kind::other; the gzip, binary and text rows expect it empty.
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
    const char* format;
  };
  // The `s` suffix keeps zero bytes inside a literal, which would otherwise end at the first one.
  // The xz literal is split after \xfd because the 7 that follows is a hex digit and would be
  // taken into the escape.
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
    // Cuts the row to what a run would look at; substr clamps, so shorter rows pass whole. The
    // 70000-byte rows are cut here, and the row of blanks then has no line feed in view.
    const CatalogueLook look = look_at(std::string_view(c.bytes).substr(0, kLookBytes));
    EXPECT_EQ(look.kind, c.kind);
    EXPECT_EQ(look.format, c.format);
  }
}

// The refusal's line names what the content is, one format, the same for
// the content as it is and inflated from gzip (the same status too).
TEST(catalogue_look, describes_what_it_found_for_the_refusal) {
  // The third field is a command for unpacking the content. The sentences expected from describe
  // below do not contain it.
  const CatalogueLook tar{Kind::other, "a tar archive", "tar -xOf"};
  const CatalogueLook bz{Kind::other, "bzip2-compressed", "bzip2 -dc"};
  const CatalogueLook bin{Kind::binary, {}, {}};
  const CatalogueLook stars{Kind::text_stars, {}, {}};
  for (const bool inside_gzip : {false, true}) {
    SCOPED_TRACE(inside_gzip);
    EXPECT_EQ(describe(tar, inside_gzip), "it is a tar archive");
    EXPECT_EQ(describe(bz, inside_gzip), "it is bzip2-compressed");
    EXPECT_EQ(describe(bin, inside_gzip), "it is binary data, not a catalogue");
    EXPECT_EQ(describe(stars, inside_gzip), "it is a text star file, not a catalogue");
  }
  // Gzip stands outside the loop because its sentence does depend on `inside_gzip`: gzip found
  // within gzip is reported as compressed twice.
  EXPECT_EQ(describe({Kind::gzip, {}, {}}, true), "it is gzip-compressed twice");
}

// The formatted lines of every star of the fixtures, as a text star file
// holds them; `lf_only`: with their carriage returns taken out.
std::string text_star_lines(const std::string& catalogue, bool lf_only = false) {
  std::string out;
  std::size_t from = 0;
  while (from < catalogue.size()) {
    // A last line without a line feed ends at the end of the data; `from` then becomes size + 1,
    // which ends the loop.
    std::size_t end = catalogue.find('\n', from);
    if (end == std::string::npos) end = catalogue.size();
    const std::string_view line(catalogue.data() + from, end - from);
    from = end + 1;
    if (!is_star_line(line)) continue;
    StarRecord star;
    decode_star(line, star);
    char buf[kMaxTextLine];
    std::string formatted(buf, format_text_line(star, buf));
    // The formatted line ends in CR LF, so the carriage return is the last byte but one: "ab\r\n"
    // has size 4, and erasing one byte at index 2 leaves "ab\n".
    if (lf_only) formatted.erase(formatted.size() - 2, 1);
    out += formatted;
  }
  return out;
}

// The program's own text star file is refused; nothing that a catalogue,
// even a damaged one, or a copied text file (tc) holds is.
TEST(catalogue_look, tells_a_text_star_file_from_a_catalogue) {
  // The fixtures are joined with nothing between them, so one that lacks a final line feed would
  // run on into the first line of the next.
  std::string all;
  for (const char* name : {"worked-examples.dat", "ppm-full-lines.dat", "magnitude-window.dat",
                           "short-star-lines.dat", "crlf-line-ends.dat", "line-shapes.dat",
                           "long-lines.dat", "zero-byte-lines.dat", "formfeed-joins-lines.dat",
                           "last-line-without-lf.dat", "eof-mark-after-last-line.dat"}) {
    all += fixture(name);
  }
  const std::string formatted = text_star_lines(all);
  // Stops the test if hardly any star was formatted, since the rows below are cut from this text
  // and would otherwise prove little.
  ASSERT_GT(formatted.size(), 1000u);
  std::string copied;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string_view line(all.data() + at, end - at);
    at = end + 1;
    char buf[kCopyWidth + 1];
    if (is_star_line(line)) copied.append(buf, format_copy_line(line, buf));
  }
  // Adding 1 to the position keeps the line feed, without which the line would not count as
  // complete.
  const std::string one_line = formatted.substr(0, formatted.find('\n') + 1);
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
  };
  // The near misses each alter the same good line in one place: a blank dropped, a blank added, a
  // sign blanked out. The star number is padded to six characters, so "     1" fits and "1234567"
  // may widen the field, but a 1 padded to seven is not what printf would write.
  const Case cases[] = {
      {"formatted lines", formatted, Kind::text_stars},
      {"one formatted line", one_line, Kind::text_stars},
      {"formatted lines and a line the look cuts", formatted.substr(0, one_line.size() * 3 + 20),
       Kind::text_stars},
      {"wide numbers, negative magnitude, infinity",
       "1234567 -1.5 K0  12.345678 -89.1234567 -0.0012 +0.034\r\n"
       "     7  inf    123.000000 +5.0000000 +12.3456 -123.456\r\n"s,
       Kind::text_stars},
      {"every fixture catalogue", all, Kind::text},
      {"the sample catalogue", test::fixture("../../data/sample.dat"), Kind::text},
      {"copied lines (tc)", copied, Kind::text},
      {"formatted lines without their carriage returns", text_star_lines(all, true), Kind::text},
      {"a catalogue line among the first formatted ones", one_line + all, Kind::text},
      {"a formatted line that lost a blank", "     1 8.9 B5  16.732282 -6.3940667 -0.0037 -0.004\r\n"s,
       Kind::text},
      {"padding that is not printf's", "      1  8.9 B5  16.732282 -6.3940667 -0.0037 -0.004\r\n"s,
       Kind::text},
      {"a motion without its sign", "     1  8.9 B5  16.732282 -6.3940667  0.0037 -0.004\r\n"s,
       Kind::text},
      {"no complete line", one_line.substr(0, 40), Kind::text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(look_at(std::string_view(c.bytes).substr(0, kLookBytes)).kind, c.kind);
  }
}

}  // namespace
}  // namespace vestran
