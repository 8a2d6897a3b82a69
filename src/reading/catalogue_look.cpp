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
  if (looks_binary(first)) look.kind = CatalogueLook::Kind::binary;
  return look;
}

std::string_view packed_format(std::string_view first) {
  const CatalogueLook look = look_at(first);
  if (look.kind == CatalogueLook::Kind::gzip) return "gzip-compressed";
  if (look.kind == CatalogueLook::Kind::other) return look.format;
  return {};
}

std::string describe(const CatalogueLook& look, bool inside_gzip) {
  const std::string gz = inside_gzip ? "gzip-compressed " : "";
  switch (look.kind) {
    case CatalogueLook::Kind::text:
      return inside_gzip ? "it is gzip-compressed text" : "it is text";
    case CatalogueLook::Kind::gzip:
      return inside_gzip ? "it is gzip-compressed twice" : "it is gzip-compressed";
    case CatalogueLook::Kind::binary:
      return "it is " + gz + "binary data, not a catalogue";
    case CatalogueLook::Kind::other: {
      std::string f(look.format);
      if (inside_gzip) {
        // "a tar archive" -> "a gzip-compressed tar archive"
        if (f.starts_with("a ")) return "it is a " + gz + f.substr(2);
        return "it is " + gz + f;
      }
      return "it is " + f;
    }
  }
  return {};
}

}  // namespace vestran
