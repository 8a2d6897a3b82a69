// Comparing and reading bytes for the end-to-end tests: hex dumps and diffs
// that show where two outputs part, and little-endian readers and writers
// for laying out expected records by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

// A canonical hex dump, 16 bytes a row: "00000010  01 02 ...  |..|".
std::string hex_dump(std::string_view bytes);

// Compare text (standard output). On a difference, `why` gets a line by line
// diff with control bytes made visible ("\r", "\x1a"), naming `what`.
bool text_equal(std::string_view expected, std::string_view actual, std::string_view what,
                std::string* why);

// Compare binary content. On a difference, `why` gets the sizes, the first
// differing offset and the hex dump rows around it, expected beside actual.
bool bytes_equal(std::string_view expected, std::string_view actual, std::string_view what,
                 std::string* why);

// Little-endian readers (offset must leave room; throws otherwise).
std::uint16_t le16(std::string_view bytes, std::size_t offset);
std::uint32_t le32(std::string_view bytes, std::size_t offset);
inline std::int16_t le16s(std::string_view b, std::size_t o) {
  return static_cast<std::int16_t>(le16(b, o));
}
inline std::int32_t le32s(std::string_view b, std::size_t o) {
  return static_cast<std::int32_t>(le32(b, o));
}

// Little-endian writers, for building expected bytes.
std::string le16_bytes(std::uint16_t v);
std::string le32_bytes(std::uint32_t v);

// Quote an argument for showing a command: plain words as they are, others in
// single quotes with control bytes escaped.
std::string quote(std::string_view arg);
// Make control bytes visible: "\r", "\n", "\f", "\0", "\x1a".
std::string visible(std::string_view text);

}  // namespace e2e
