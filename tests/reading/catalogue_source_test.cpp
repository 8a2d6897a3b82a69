// The read-ahead that lets a run look at a catalogue's first bytes without
// seeking, and the catalogue prepared as a run prepares it: refused with its
// line and a note, or read line by line (inflated on the way).
#include "reading/catalogue_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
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
#ifdef VESTRAN_HAVE_ZLIB
#include "support/gzip_test_streams.h"
#endif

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


#ifdef VESTRAN_HAVE_ZLIB
// The decision on a gzip catalogue is taken on a fixed amount of what it
// inflates to (the whole look, or all of it when shorter), however the
// members are cut and however the inflating thread keeps pace: the same
// line, note and status as for the same bytes uncompressed. The compressed
// bytes come a few at a time, each read after a pause, so that the worker
// hands over its blocks piecemeal.
TEST(prepare_catalogue, decides_the_same_for_the_content_plain_or_in_gzip_members) {
  if (chosen::make_inflater() == nullptr) GTEST_SKIP() << "built without a gzip decoder";
  const std::string text = fixture("worked-examples.dat");
  const std::string lines = text.substr(0, text.find('\n', 600) + 1);
  const std::string more_lines = text + fixture("ppm-full-lines.dat") + text;
  std::string formatted;
  for (int i = 1; i <= 12; ++i) {
    formatted += "  " + std::to_string(1000 + i) + "  8.9 B5  16.732282 -6.3940667 -0.0037 -0.004\r\n";
  }
  struct Content {
    const char* what;
    std::string bytes;
    bool refused;
  };
  const Content contents[] = {
      {"star lines and then binary bytes", lines + std::string(40, '\x01'), true},
      {"a first line of control bytes, then star lines", std::string(41, '\x02') + "\n" + more_lines, false},
      {"a text star file", formatted, true},
      {"a catalogue", lines, false},
  };
  for (const Content& c : contents) {
    SCOPED_TRACE(c.what);
    const auto decide = [](std::string bytes, bool slow) {
      test::MemorySource::Shape shape;
      if (slow) {
        shape.piece = [] {
          std::this_thread::sleep_for(std::chrono::microseconds(20));
          return std::size_t{9};
        };
      }
      CatalogueReader reader(100);
      reader.attach(std::make_unique<test::MemorySource>(std::move(bytes), std::move(shape)));
      return render(prepare_catalogue(reader, "a.dat"));
    };
    const Rendered plain = decide(c.bytes, false);
    EXPECT_EQ(plain.text.empty(), !c.refused) << plain.text;
    const auto expect_same = [&](const std::string& gz, const std::string& how) {
      const Rendered r = decide(gz, true);
      EXPECT_EQ(r.text, plain.text) << how;
      EXPECT_EQ(r.note, plain.note) << how;
      EXPECT_EQ(r.status, plain.status) << how;
    };
    expect_same(gztest::member(c.bytes), "one member");
    for (std::size_t cut = 0; cut <= std::min<std::size_t>(200, c.bytes.size()); ++cut) {
      expect_same(gztest::member(c.bytes.substr(0, cut)) + gztest::member(c.bytes.substr(cut)),
                  "two members, cut at " + std::to_string(cut));
    }
    expect_same(gztest::member(c.bytes.substr(0, 1)) + gztest::member(c.bytes.substr(1, 40)) +
                    gztest::member("") + gztest::member(c.bytes.substr(41)),
                "four members, one of them empty");
  }
}
#endif

}  // namespace
}  // namespace vestran
