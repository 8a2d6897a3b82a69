// The read-ahead that lets a run look at a catalogue's first bytes without
// seeking, and the catalogue prepared as a run prepares it: refused with its
// line and a note, or read line by line (inflated on the way).
#include "reading/catalogue_source.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/inflater.h"
#include "reading/catalogue_look.h"
#include "reading/catalogue_reader.h"
#include "run/messages.h"
#include "seam/path_choice.h"
#include "support/catalogue_bytes.h"
#include "support/memory_source.h"

namespace vestran {
namespace {

using namespace std::string_literals;
using test::fixture;
using test::star_file;

// Gives `pieces` one read each, then an end or a read error.
std::unique_ptr<ByteSource> reads(const std::vector<std::string>& pieces, bool fail) {
  std::string all;
  std::vector<std::size_t> cuts;
  for (const std::string& p : pieces) cuts.push_back((all += p).size());
  const std::size_t end = all.size();
  return std::make_unique<test::MemorySource>(
      std::move(all), test::MemorySource::Shape{.fail_at = fail ? end : test::MemorySource::kAll, .cuts = cuts});
}

TEST(prefix_source, looks_at_what_has_arrived_and_delivers_everything_again) {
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
TEST(prepare_catalogue, refuses_with_a_note_or_hands_the_lines_on) {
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
  const bool gzip_built = chosen::make_inflater() != nullptr;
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
