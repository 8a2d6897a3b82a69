/*
 * Turns the raw bytes of one record into a tab-separated text line. put_record_line walks the
 * layout's values, reads each at its offset and hands it to a function that writes at out and
 * returns the new end. None of these is told how much room is left, so the caller sizes the buffer
 * with max_line_length, whose bounds have to follow any change to what is printed.
 */
#include "dump_decode.h"

#include <charconv>
#include <cstring>

#include "rules/little_endian.h"
#include "writing/text_star_file.h"

namespace vestran::dump {
namespace {

char* put_int(char* out, std::int64_t v) noexcept {
  return std::to_chars(out, out + 24, v).ptr;
}

// Indexed by the decimals of put_scaled, so only 0 to 7 are valid there; the decoders below use 2,
// 3 and 4.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Bytes the printed form of one value (and its decoded column) can take.
std::size_t max_value_text(const StoredValue& v) noexcept {
  // For a mag_code: 6 for "-32768", 1 + 24 for a tab and the text of put_scaled, and 1 for the
  // leading tab, 32 in all.
  std::size_t n = 0;
  switch (v.type) {
    case ValueType::i32: n = 11; break;
    case ValueType::i16: n = 6; break;
    case ValueType::u16: n = 5; break;
    case ValueType::f32: n = kMaxFloatText; break;
    case ValueType::chars2: n = 8; break;
  }
  switch (v.decoding) {
    case Decoding::none: break;
    case Decoding::ra_code:
    case Decoding::dec_code: n += 1 + kMaxFixedLength; break;
    default: n += 1 + 24; break;
  }
  return n + 1;  // the tab before it
}

}  // namespace

char* put_scaled(char* out, std::int64_t v, int decimals) noexcept {
  const std::int64_t unit = kPow10[decimals];
  // Work on the magnitude as unsigned, so that INT64_MIN needs no care.
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  // The sign is written apart because the quotient can be 0: -11 with 4 decimals has 0 before the
  // point and must still print as -0.0011.
  if (v < 0) *out++ = '-';
  out = std::to_chars(out, out + 24, m / static_cast<std::uint64_t>(unit)).ptr;
  if (decimals > 0) {
    *out++ = '.';
    m %= static_cast<std::uint64_t>(unit);
    // Filling from the right gives the leading zeros without a special case: 5 with 2 decimals
    // puts '5' in out[1], then '0' in out[0].
    for (int i = decimals - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + m % 10);
      m /= 10;
    }
    out += decimals;
  }
  return out;
}

char* put_float(char* out, float v) noexcept {
  return std::to_chars(out, out + kMaxFloatText, v, std::chars_format::fixed).ptr;
}

char* put_chars2(char* out, const unsigned char* bytes, bool quoted) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 2; ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '\\' && !(quoted && c == '"')) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
    }
  }
  return out;
}

std::size_t max_line_length(const RecordLayout& layout) noexcept {
  std::size_t n = 20 + 1;  // index, line feed
  for (const StoredValue& v : layout.values) n += max_value_text(v);
  return n;
}

char* put_record_line(const RecordLayout& layout, std::int64_t index,
                      const unsigned char* record, char* out) noexcept {
  out = put_int(out, index);
  for (const StoredValue& v : layout.values) {
    const unsigned char* p = record + v.offset;
    *out++ = '\t';
    switch (v.type) {
      case ValueType::i32: out = put_int(out, static_cast<std::int32_t>(get_u32(p))); break;
      case ValueType::i16: out = put_int(out, static_cast<std::int16_t>(get_u16(p))); break;
      case ValueType::u16: out = put_int(out, get_u16(p)); break;
      case ValueType::f32: {
        float f;
        const std::uint32_t bits = get_u32(p);
        // Copies the bit pattern; a cast from bits would convert the integer's value instead.
        std::memcpy(&f, &bits, sizeof f);
        out = put_float(out, f);
        break;
      }
      case ValueType::chars2: out = put_chars2(out, p); break;
    }
    if (v.decoding == Decoding::none) continue;
    *out++ = '\t';
    // Decodes the same bytes at p a second time: a mag_code of -149 prints as -149, then as -1.50.
    switch (v.decoding) {
      case Decoding::mag_code:
        out = put_scaled(out, mag_hundredths_of_code(static_cast<std::int16_t>(get_u16(p))), 2);
        break;
      case Decoding::ra_code: out += format_fixed(out, ra_hours_of_code(get_u16(p)), 6, false, 0); break;
      case Decoding::dec_code: out += format_fixed(out, dec_degrees_of_code(get_u16(p)), 7, false, 0); break;
      case Decoding::pm_ra_code: out = put_scaled(out, static_cast<std::int16_t>(get_u16(p)), 4); break;
      case Decoding::pm_dec_code: out = put_scaled(out, static_cast<std::int16_t>(get_u16(p)), 3); break;
      case Decoding::none: break;
    }
  }
  *out++ = '\n';
  return out;
}

}  // namespace vestran::dump
