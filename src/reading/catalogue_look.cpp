#include "reading/catalogue_look.h"

#include <array>
#include <cstring>

namespace vestran {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view format;  // after "it is "
  std::string_view unpack;  // the command that writes the content to stdout
};

using namespace std::string_view_literals;

// Magic numbers as each format's own tools write them.
constexpr std::array kSignatures = {
    Signature{0, "\x1f\x9d"sv, "compress (.Z) data"sv, "gzip -dc"sv},
    Signature{0, "\xfd" "7zXZ\x00"sv, "xz-compressed"sv, "xz -dc"sv},
    Signature{0, "\x28\xb5\x2f\xfd"sv, "zstd-compressed"sv, "zstd -dc"sv},
    Signature{0, "LZIP"sv, "lzip-compressed"sv, "lzip -dc"sv},
    Signature{0, "\x04\x22\x4d\x18"sv, "lz4-compressed"sv, "lz4 -dc"sv},
    Signature{0, "\x02\x21\x4c\x18"sv, "lz4-compressed"sv, "lz4 -dc"sv},
    Signature{0, "PK\x03\x04"sv, "a zip archive"sv, "unzip -p"sv},
    Signature{0, "PK\x05\x06"sv, "a zip archive"sv, "unzip -p"sv},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "a 7z archive"sv, "7z x -so"sv},
    Signature{257, "ustar"sv, "a tar archive"sv, "tar -xOf"sv},
};

bool starts_with_at(std::string_view s, std::size_t at, std::string_view magic) {
  return s.size() >= at + magic.size() && s.compare(at, magic.size(), magic) == 0;
}

// bzip2: "BZh", the block size '1'..'9', then the magic of a first block or
// of the end of an empty stream.
bool is_bzip2(std::string_view s) {
  if (s.size() < 10 || !s.starts_with("BZh") || s[3] < '1' || s[3] > '9') return false;
  const std::string_view rest = s.substr(4, 6);
  return rest == "\x31\x41\x59\x26\x53\x59"sv || rest == "\x17\x72\x45\x38\x50\x90"sv;
}

bool binary_control(unsigned char c) {
  return c <= 0x08 || (c >= 0x0e && c <= 0x19) || (c >= 0x1c && c <= 0x1f);
}

constexpr std::size_t kHoleRun = 512;

bool looks_binary(std::string_view s) {
  std::size_t counted = 0, control = 0;
  bool all_zero = true;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '\0') {
      std::size_t j = i;
      while (j < s.size() && s[j] == '\0') ++j;
      if (j - i < kHoleRun) {
        counted += j - i;
        control += j - i;
      }
      i = j;
      continue;
    }
    all_zero = false;
    ++counted;
    if (binary_control(static_cast<unsigned char>(s[i]))) ++control;
    ++i;
  }
  if (s.empty()) return false;
  return all_zero || control * 32 >= counted;
}

// The formatted text star line, field by field from its start: each field is
// a number right-aligned in its printf width (wider numbers run on, without
// padding), after one separating blank.
class StarLineShape {
 public:
  explicit StarLineShape(std::string_view line) : s_(line) {}

  // An integer ("%6ld") or a fixed-point number ("%W.Pf", `plus`: "%+W.Pf").
  bool number(std::size_t width, int precision, bool plus = false) {
    const std::size_t start = at_;
    while (at_ < s_.size() && s_[at_] == ' ') ++at_;
    const std::size_t body = at_;
    if (at_ < s_.size() && (s_[at_] == '-' || (plus && s_[at_] == '+'))) {
      ++at_;
    } else if (plus) {
      return false;  // "%+f" always has its sign
    }
    if (precision >= 0 && (word("inf") || word("nan"))) return padded(start, body, width);
    if (digits() == 0) return false;
    if (precision > 0 && (!take('.') || digits() != static_cast<std::size_t>(precision))) return false;
    return padded(start, body, width);
  }
  bool take(char c) {
    if (at_ >= s_.size() || s_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Two characters whatever they are ("%2s" of the spectral type).
  bool any_two() {
    if (s_.size() - at_ < 2) return false;
    at_ += 2;
    return true;
  }
  [[nodiscard]] bool at_end() const { return at_ == s_.size(); }

 private:
  std::size_t digits() {
    const std::size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ - from;
  }
  bool word(std::string_view w) {
    if (s_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  // Blanks before the number exactly as many as fill it up to `width`.
  [[nodiscard]] bool padded(std::size_t start, std::size_t body, std::size_t width) const {
    const std::size_t blanks = body - start, length = at_ - body;
    return length >= width ? blanks == 0 : blanks + length == width;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

bool is_formatted_star_line(std::string_view line) {
  StarLineShape f(line);
  return f.number(6, -1) && f.take(' ') && f.number(4, 1) && f.take(' ') && f.any_two() &&
         f.take(' ') && f.number(10, 6) && f.take(' ') && f.number(10, 7, true) && f.take(' ') &&
         f.number(7, 4, true) && f.take(' ') && f.number(6, 3, true) && f.take('\r') && f.at_end();
}

namespace {

// The first block is a text star file's: each of its complete lines (up to
// kStarLinesLooked, at least one) is a formatted star line.
bool looks_like_text_stars(std::string_view s) {
  std::size_t lines = 0;
  while (lines < kStarLinesLooked) {
    const std::size_t end = s.find('\n');
    if (end == std::string_view::npos) break;
    if (!is_formatted_star_line(s.substr(0, end))) return false;
    ++lines;
    s.remove_prefix(end + 1);
  }
  return lines > 0;
}

}  // namespace

CatalogueLook look_at(std::string_view first) {
  CatalogueLook look;
  if (first.starts_with("\x1f\x8b"sv)) {
    look.kind = CatalogueLook::Kind::gzip;
    return look;
  }
  for (const Signature& sig : kSignatures) {
    if (starts_with_at(first, sig.offset, sig.magic)) {
      look.kind = CatalogueLook::Kind::other;
      look.format = sig.format;
      look.unpack = sig.unpack;
      return look;
    }
  }
  if (is_bzip2(first)) {
    look.kind = CatalogueLook::Kind::other;
    look.format = "bzip2-compressed";
    look.unpack = "bzip2 -dc";
    return look;
  }
  if (looks_binary(first)) {
    look.kind = CatalogueLook::Kind::binary;
  } else if (looks_like_text_stars(first)) {
    look.kind = CatalogueLook::Kind::text_stars;
  }
  return look;
}

std::string_view packed_format(std::string_view first) {
  const CatalogueLook look = look_at(first);
  if (look.kind == CatalogueLook::Kind::gzip) return "gzip-compressed";
  if (look.kind == CatalogueLook::Kind::other) return look.format;
  return {};
}

std::string describe(const CatalogueLook& look, bool inside_gzip) {
  switch (look.kind) {
    case CatalogueLook::Kind::text: return "it is text";
    case CatalogueLook::Kind::gzip:
      return inside_gzip ? "it is gzip-compressed twice" : "it is gzip-compressed";
    case CatalogueLook::Kind::binary: return "it is binary data, not a catalogue";
    case CatalogueLook::Kind::text_stars: return "it is a text star file, not a catalogue";
    case CatalogueLook::Kind::other: return "it is " + std::string(look.format);
  }
  return {};
}

}  // namespace vestran
