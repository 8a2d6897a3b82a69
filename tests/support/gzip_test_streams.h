// gzip streams for the tests, made with zlib: whole members at a level, and
// members put together by hand around raw deflate data (header fields,
// damaged trailers).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gztest {

// Raw deflate data of `data` (no framing).
inline std::string deflate_raw(std::string_view data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Header {
  std::string extra;    // FEXTRA when not empty
  std::string name;     // FNAME when not empty
  std::string comment;  // FCOMMENT when not empty
  bool header_crc = false;
};

// One member: header, raw deflate data, CRC-32 and length.
inline std::string member(std::string_view data, int level = 9, const Header& h = {},
                          int strategy = Z_DEFAULT_STRATEGY) {
  std::string head = "\x1f\x8b\x08";
  unsigned flags = 0;
  if (!h.extra.empty()) flags |= 0x04;
  if (!h.name.empty()) flags |= 0x08;
  if (!h.comment.empty()) flags |= 0x10;
  if (h.header_crc) flags |= 0x02;
  head += static_cast<char>(flags);
  head += std::string("\x00\x00\x00\x00\x02\x03", 6);  // MTIME, XFL, OS
  if (!h.extra.empty()) {
    head += static_cast<char>(h.extra.size() & 0xff);
    head += static_cast<char>(h.extra.size() >> 8);
    head += h.extra;
  }
  if (!h.name.empty()) head += h.name + std::string(1, '\0');
  if (!h.comment.empty()) head += h.comment + std::string(1, '\0');
  if (h.header_crc) head += le32(crc_of(head)).substr(0, 2);
  return head + deflate_raw(data, level, strategy) + le32(crc_of(data)) +
         le32(static_cast<std::uint32_t>(data.size()));
}

// A catalogue-like text of about `bytes` bytes: numbered lines of fixed
// columns with some variety, compressible as the real one is.
inline std::string sample_text(std::size_t bytes, std::uint32_t seed = 1) {
  std::string out;
  std::uint32_t x = seed * 2654435761u + 1;
  for (int n = 1; out.size() < bytes; ++n) {
    x = x * 1103515245u + 12345u;
    char line[160];
    const int k = std::snprintf(line, sizeof line,
                                "%7d BD+%02u %4u  %2u.%u %c%u %02u %02u %02u.%03u  %c%02u %02u %02u.%02u\r\n",
                                n, (x >> 3) % 90, (x >> 9) % 9999, (x >> 13) % 14, (x >> 17) % 10,
                                "OBAFGKM"[(x >> 20) % 7], (x >> 23) % 10, (x >> 5) % 24, (x >> 7) % 60,
                                (x >> 11) % 60, (x >> 2) % 1000, (x & 1) ? '-' : '+', (x >> 4) % 90,
                                (x >> 8) % 60, (x >> 12) % 60, (x >> 16) % 100);
    out.append(line, static_cast<std::size_t>(k));
  }
  return out;
}

}  // namespace gztest
