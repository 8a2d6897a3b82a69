// Fuzz target: the catalogue reader and the line decoder on arbitrary bytes.
//
// Input: 4 control bytes, then the catalogue bytes.
//   byte 0  block size of the reader (tiny blocks push every line through the
//           slow path, block boundaries land inside lines and form feeds)
//   byte 1  largest piece one read returns (0: as much as asked for)
//   byte 2,3  when byte 2 has its top bit set: a read error after
//           ((byte2 & 0x7F) << 8 | byte3) bytes of the catalogue
//
// Checked on every line:
//   - the reader agrees with a byte-by-byte model of its rules (line feed,
//     form feed, the 639-character limit, a zero byte ending the text, the
//     last line without a line feed, a read error ending the input);
//   - the shape test, and that a short star line decodes exactly as the same
//     line filled up with blanks to 69 characters;
//   - the formatted text line equals what printf makes of the same values in
//     the C locale, and the copied line follows its rules;
//   - every field code encodes to exactly its size.
// Undefined behaviour and out-of-bounds access are caught by the sanitizers.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "fast/fast_line_classifier.h"
#include "fast/fast_text_line.h"
#include "fuzz_support.h"
#include "reading/catalogue_reader.h"
#include "rules/numeric.h"
#include "support/memory_source.h"
#include "writing/binary_star_file.h"
#include "writing/text_star_file.h"

namespace {

using namespace vestran;
using vestran::fuzz::check;

constexpr std::size_t kBlockSizes[] = {1,   2,   3,   5,    7,    16,   32,   33,
                                       64,  68,  69,  70,   71,   128,  638,  639,
                                       640, 641, 700, 1024, 1279, 1280, 4096, CatalogueReader::kDefaultBlock};

// The reader's rules, one byte at a time, written as plainly as they read.
class ModelReader {
 public:
  explicit ModelReader(std::string_view data) : data_(data) {}

  int getaline() {
    std::string stored;
    for (;;) {
      if (pos_ == data_.size()) return finish(stored, false);
      char c = data_[pos_++];
      if (c == '\n') return finish(stored, true);
      if (c == '\f') {  // dropped; the next byte is taken whatever it is
        if (pos_ == data_.size()) return finish(stored, false);
        c = data_[pos_++];
      }
      if (stored.size() < CatalogueReader::kLineCapacity - 1) stored += c;
    }
  }
  [[nodiscard]] const std::string& line() const noexcept { return line_; }

 private:
  int finish(const std::string& stored, bool line_feed) {
    line_ = stored.substr(0, stored.find('\0'));  // a zero byte ends the text
    if (!line_feed) return 0;
    return line_.empty() ? 1 : static_cast<signed char>(line_[0]);
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::string line_;
};

bool same_star(const StarRecord& a, const StarRecord& b) {
  using vestran::fuzz::bits_of;
  return a.Lppm == b.Lppm && bits_of(a.br) == bits_of(b.br) && std::memcmp(a.chname, b.chname, 3) == 0 &&
         bits_of(a.dra) == bits_of(b.dra) && a.Lra == b.Lra && bits_of(a.dec) == bits_of(b.dec) &&
         a.Ldec == b.Ldec && bits_of(a.rpm) == bits_of(b.rpm) && bits_of(a.dpm) == bits_of(b.dpm);
}

// printf's own rendering of the formatted text line.
std::string printf_line(const StarRecord& s) {
  std::vector<char> out(2048);
  int a = std::snprintf(out.data(), out.size(), "%6ld %4.1lf %2s ", static_cast<long>(s.Lppm), s.br, s.chname);
  check(a > 0 && static_cast<std::size_t>(a) < out.size(), "printf of the first half fits");
  const auto used = static_cast<std::size_t>(a);
  int b = std::snprintf(out.data() + used, out.size() - used, "%10.6f %+10.7f %+7.4f %+6.3f\r\n", s.dra, s.dec,
                        static_cast<double>(s.rpm), static_cast<double>(s.dpm));
  check(b > 0 && static_cast<std::size_t>(b) < out.size() - used, "printf of the second half fits");
  return std::string(out.data(), used + static_cast<std::size_t>(b));
}

std::string expected_copy(std::string_view line) {
  std::size_t n = std::min<std::size_t>(line.size(), kCopyWidth);
  if (line.size() <= kCopyWidth && n > 0 && line[n - 1] == '\r') --n;
  std::string s(line.substr(0, n));
  s.resize(kCopyWidth, ' ');
  return s + '\n';
}

void check_line(std::string_view line) {
  check(line.size() <= CatalogueReader::kLineCapacity - 1, "a line keeps at most 639 characters");
  check(line.find('\0') == std::string_view::npos, "a zero byte ends the line's text");

  RunSettings everything;  // a window that takes every star line
  everything.dLow = std::numeric_limits<double>::infinity();
  everything.dHigh = -std::numeric_limits<double>::infinity();
  StarRecord star;
  const LineClass cls = LineClassifier(everything).classify(line, star);
  StarRecord fast_star;
  const LineClass fast_cls = fast::LineClassifier(everything).classify(line, fast_star);
  check(fast_cls == cls, "the fast classifier agrees with the plain one");
  const bool star_line = line.size() > 32 && line[0] != 'N';
  check((cls == LineClass::skipped) == !star_line, "shape test: more than 32 characters, not 'N'");
  if (!star_line) return;
  check(cls == LineClass::selected, "an infinite window selects every star line");
  check(std::isfinite(star.br), "a four-column magnitude is finite");
  check(same_star(fast_star, star), "the fast classifier decodes as the plain one");

  RunSettings defaults;
  StarRecord windowed;
  const LineClass d = LineClassifier(defaults).classify(line, windowed);
  check(fast::LineClassifier(defaults).classify(line, fast_star) == d, "fast classifier, default window");
  check((d == LineClass::selected) == (star.br <= 6.0 && star.br > -99.0), "default window -99 < m <= 6");

  StarRecord decoded;
  decoded.br = magnitude_of(line);
  decode_fields(line, decoded, kAllFields);
  check(same_star(decoded, star), "classify and decode agree");
  if (line.size() < kCopyWidth) {
    std::string padded(line);
    padded.resize(kCopyWidth, ' ');
    StarRecord filled;
    filled.br = magnitude_of(padded);
    decode_fields(padded, filled, kAllFields);
    check(same_star(filled, star), "missing columns decode as blanks", line, padded);
  }

  std::vector<char> text(kMaxTextLine);  // exactly the room promised
  const std::size_t n = format_text_line(star, text.data());
  check(n <= kMaxTextLine, "text line within its bound");
  const std::string want = printf_line(star);
  check(std::string_view(text.data(), n) == want, "formatted line equals printf", std::string_view(text.data(), n),
        want);
  const std::size_t fast_n = fast::format_text_line(star, text.data());
  check(std::string_view(text.data(), fast_n) == want, "fast formatted line equals printf",
        std::string_view(text.data(), fast_n), want);

  std::vector<char> copy(kCopyWidth + 1);
  check(format_copy_line(line, copy.data()) == kCopyWidth + 1, "copied line is 70 bytes");
  const std::string want_copy = expected_copy(line);
  check(std::string_view(copy.data(), copy.size()) == want_copy, "copied line", std::string_view(copy.data(), copy.size()),
        want_copy);

  static constexpr std::string_view kAllCodes = "nLMmRrDdPps";
  std::vector<char> record(kAllCodes.size() * kMaxFieldSize);
  const std::size_t rec = encode_fields(kAllCodes, star, record.data());
  check(static_cast<std::int64_t>(rec) == record_length(kAllCodes, 0), "record length of every code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vestran::fuzz::Cursor in(data, size);
  const std::size_t block = kBlockSizes[in.byte() % std::size(kBlockSizes)];
  const std::size_t piece = in.byte();
  const std::uint8_t e_hi = in.byte();
  const std::uint8_t e_lo = in.byte();
  const bool fails = (e_hi & 0x80) != 0;
  const std::size_t error_at = static_cast<std::size_t>(e_hi & 0x7F) << 8 | e_lo;
  const std::string_view catalogue = in.rest();

  CatalogueReader reader(block);
  // The catalogue in pieces of at most `piece` bytes (0: any), failing with
  // EIO once `error_at` bytes have been delivered (when `fails`).
  reader.attach(std::make_unique<test::MemorySource>(
      test::MemorySource::borrowed, catalogue,
      test::MemorySource::Shape{.chunk = piece != 0 ? piece : test::MemorySource::kAll,
                                .fail_at = fails ? std::min(error_at, catalogue.size()) : test::MemorySource::kAll}));
  ModelReader model(fails ? catalogue.substr(0, std::min(error_at, catalogue.size())) : catalogue);

  for (std::size_t calls = 0;; ++calls) {
    check(calls <= catalogue.size() + 1, "the reader ends");
    const int got = reader.getaline();
    const int want = model.getaline();
    if (got != want || reader.line() != model.line()) {
      char what[96];
      std::snprintf(what, sizeof what, "reader and model differ at call %zu: result %d, model %d", calls, got, want);
      vestran::fuzz::fail(what, reader.line(), model.line());
    }
    check_line(reader.line());
    if (got == 0) break;
  }
  check(reader.read_error() == fails, "read error reported exactly when one happened");
  if (fails) check(reader.error_number() == EIO, "the read error's errno is kept");
  check(reader.getaline() == 0 && reader.line().empty(), "after the end the reader stays at the end");
  return 0;
}
