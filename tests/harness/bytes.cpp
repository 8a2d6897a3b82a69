/*
 * Makes byte strings readable and reports where two of them part. Both comparisons return true at
 * once for equal content; on a difference, if the caller passed a string, they fill it with a
 * report: a line diff with control bytes escaped for text, hex rows around the first difference
 * for binary. The little-endian readers and writers use shifts, so their results do not depend on
 * the host's byte order.
 */
#include "bytes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace e2e {

// ---------------------------------------------------------------------------
// Bytes

std::string visible(std::string_view text) {
  std::string v;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': v += "\\n\n"; break;  // keep the lines apart when printed
      case '\r': v += "\\r"; break;
      case '\t': v += "\\t"; break;
      case '\f': v += "\\f"; break;
      case '\0': v += "\\0"; break;
      case '\\': v += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          v += hex;
        } else {
          v += ch;
        }
    }
  }
  return v;
}

std::string quote(std::string_view arg) {
  // An empty argument is not plain: it has to show as '' or it would vanish from the command.
  const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./+,=:", c) != nullptr;
  });
  if (plain) return std::string(arg);
  std::string q = "'";
  for (const char c : arg) {
    if (c == '\'') {
      q += "'\\''";
    } else if (c == '\n') {
      // visible() would add a real line break after the escape and split the command over two
      // rows.
      q += "\\n";
    } else {
      std::string one = visible(std::string_view(&c, 1));
      q += one;
    }
  }
  return q + "'";
}

namespace {

std::string hex_row(std::string_view bytes, std::size_t row) {
  const std::size_t begin = row * 16;
  char head[16];
  std::snprintf(head, sizeof head, "%08zx ", begin);
  std::string line = head;
  std::string ascii;
  for (std::size_t i = begin; i < begin + 16; ++i) {
    if (i % 8 == 0) line += ' ';
    if (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      char h[4];
      std::snprintf(h, sizeof h, "%02x ", c);
      line += h;
      ascii += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    } else {
      // Three blanks stand in for each absent byte, so the |..| column stays aligned on a short
      // last row.
      line += "   ";
    }
  }
  return line + " |" + ascii + "|";
}

std::vector<std::string_view> split_lines(std::string_view t) {
  std::vector<std::string_view> lines;
  while (!t.empty()) {
    const std::size_t lf = t.find('\n');
    // The line feed stays with its line, so a missing one at the end of the text shows up as a
    // difference.
    const std::size_t n = lf == std::string_view::npos ? t.size() : lf + 1;
    lines.push_back(t.substr(0, n));
    t.remove_prefix(n);
  }
  return lines;
}

}  // namespace

std::string hex_dump(std::string_view bytes) {
  std::string d;
  for (std::size_t row = 0; row * 16 < bytes.size(); ++row) d += hex_row(bytes, row) + "\n";
  return d;
}

bool text_equal(std::string_view expected, std::string_view actual, std::string_view what,
                std::string* why) {
  if (expected == actual) return true;
  if (why == nullptr) return false;
  // A line diff by longest common subsequence; console output is short.
  const auto a = split_lines(expected), b = split_lines(actual);
  // lcs[i][j] is how many lines the tails a[i..] and b[j..] can share in order. The extra row and
  // column are the empty tails, and filling from the end lets the walk below go forwards.
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  auto show = [](std::string_view l) {
    std::string v = visible(l);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  std::string d = std::string(what) + " differs (- expected, + actual):\n";
  std::size_t i = 0, j = 0;
  // The walk skips the line whose loss keeps more lines in common, an added one first on a tie.
  // With "a", "b" expected and only "b" received, lcs[0][1] is 0 and lcs[1][0] is 1, so "a" prints
  // as removed and "b" as common. The size tests keep the lookups inside the table.
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      d += "  " + show(a[i++]) + "\n";
      ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      d += "+ " + show(b[j++]) + "\n";
    } else {
      d += "- " + show(a[i++]) + "\n";
    }
  }
  *why = d;
  return false;
}

bool bytes_equal(std::string_view expected, std::string_view actual, std::string_view what,
                 std::string* why) {
  if (expected == actual) return true;
  if (why == nullptr) return false;
  std::size_t first = 0;
  while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
    ++first;
  }
  std::string d = std::string(what) + " differs: expected " + std::to_string(expected.size()) +
                  " bytes, got " + std::to_string(actual.size()) + "; first difference at offset " +
                  std::to_string(first) + "\n";
  const std::size_t rows = (std::max(expected.size(), actual.size()) + 15) / 16;
  const std::size_t first_row = first / 16;
  // Two rows of context, then six rows from the difference on: offset 100 is in row 6, so rows 4
  // to 11 print if they exist. The test keeps the unsigned subtraction from wrapping.
  const std::size_t from = first_row >= 2 ? first_row - 2 : 0;
  const std::size_t to = std::min(rows, first_row + 6);
  d += "  expected:\n";
  for (std::size_t r = from; r < to; ++r) {
    if (r * 16 < expected.size()) d += "    " + hex_row(expected, r) + "\n";
  }
  d += "  actual:\n";
  for (std::size_t r = from; r < to; ++r) {
    if (r * 16 < actual.size()) {
      // The start is clamped because substr() throws when it is past the end, as happens when
      // actual is rows longer than expected.
      const bool same = expected.substr(std::min(expected.size(), r * 16), 16) ==
                        actual.substr(r * 16, 16);
      d += (same ? "    " : "  ! ") + hex_row(actual, r) + "\n";
    }
  }
  if (to < rows) d += "  (" + std::to_string(rows - to) + " more rows)\n";
  *why = d;
  return false;
}

std::uint16_t le16(std::string_view b, std::size_t o) {
  if (o + 2 > b.size()) throw std::out_of_range("le16 past the end");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[o]) |
                                    static_cast<unsigned char>(b[o + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t o) {
  if (o + 4 > b.size()) throw std::out_of_range("le32 past the end");
  return static_cast<std::uint32_t>(le16(b, o)) | static_cast<std::uint32_t>(le16(b, o + 2)) << 16;
}

std::string le16_bytes(std::uint16_t v) {
  // The braces build a string of these two characters, low byte first: 0x1234 gives 34 12.
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32_bytes(std::uint32_t v) {
  return le16_bytes(static_cast<std::uint16_t>(v & 0xFFFF)) +
         le16_bytes(static_cast<std::uint16_t>(v >> 16));
}

}  // namespace e2e
