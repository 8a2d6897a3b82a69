/*
 * Decides from a file's size, star count and pad bytes whether it fits a RecordLayout, and words
 * the complaint when it does not. check_size works on numbers alone and check_header_pad on bytes
 * already in memory, so nothing here opens a file. record_pad_problem and mismatch_line only build
 * text: the caller supplies the tallies and joins a problem to its file name and format.
 */
#include "dump_check.h"

#include "rules/record_encoding.h"

namespace vestran::dump {
namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return num(n) + " " + std::string(n == 1 ? one : many);
}

// "1000 bytes (62 records + 8 bytes)": what the found size holds.
std::string found_text(const RecordLayout& layout, std::int64_t size) {
  std::string t = "found " + plural(size, "byte", "bytes");
  const std::int64_t after = size - layout.data_offset();
  // Empty records leave nothing to divide by, and a file shorter than its header holds no records,
  // so both get the plain byte count.
  if (layout.record_length > 0 && after >= 0) {
    t += " (" + plural(after / layout.record_length, "record", "records") + " + " +
         plural(after % layout.record_length, "byte", "bytes") + ")";
  }
  return t;
}

std::string header_parts(const RecordLayout& layout) {
  std::string t;
  if (layout.count_header) t += "4-byte star count";
  // A layout with neither part still names "0-byte header pad", so the brackets in a message are
  // not left empty.
  if (layout.header_pad > 0 || !layout.count_header) {
    if (!t.empty()) t += " + ";
    t += num(layout.header_pad) + "-byte header pad";
  }
  return t;
}

}  // namespace

SizeVerdict check_size(const RecordLayout& layout, std::int64_t size, std::int32_t count) {
  SizeVerdict v;
  const std::int64_t offset = layout.data_offset();
  const std::int64_t reclen = layout.record_length;
  const std::int64_t after = size - offset;
  // Set before any verdict, so the count is there on a mismatch too: 1000 bytes of 16-byte records
  // with no header give 62.
  if (after >= 0 && reclen > 0) v.whole_records = after / reclen;

  if (after < 0) {
    v.problem = "expected at least " + plural(offset, "byte", "bytes") + " (" + header_parts(layout) +
                "), " + found_text(layout, size);
    return v;
  }
  if (layout.count_header) {
    if (count < 0) {
      v.problem = "expected a star count of 0 or more, found " + num(count) + " in its first 4 bytes";
      return v;
    }
    std::int64_t expected = 0;
    const bool fits = counted_file_size(count, layout.header_pad, reclen, expected);
    if (fits && size == expected) {
      v.matches = true;
      return v;
    }
    v.problem = "expected 4 + " + num(layout.header_pad) + " + " + num(count) + " x " + num(reclen);
    // The total is printed only when counted_file_size reports that it fits; otherwise the message
    // stops at the product.
    if (fits) v.problem += " = " + num(expected);
    v.problem += " bytes for its star count " + num(count) + ", " + found_text(layout, size);
    return v;
  }
  // Has to come before the remainder below, which would divide by zero. Empty records add no
  // bytes, so only a file that ends right after its header matches.
  if (reclen == 0) {
    if (after == 0) {
      v.matches = true;
      return v;
    }
    v.problem = "expected " + plural(offset, "byte", "bytes") + " (" + header_parts(layout) +
                "; the records are empty), " + found_text(layout, size);
    return v;
  }
  if (after % reclen == 0) {
    v.matches = true;
    return v;
  }
  v.problem = "expected ";
  if (offset > 0) v.problem += num(offset) + " + ";
  v.problem += "a whole number of " + num(reclen) + "-byte records, " + found_text(layout, size);
  return v;
}

std::string check_header_pad(const unsigned char* pad, std::size_t n) {
  bool zero = true;
  for (std::size_t i = 0; i < n; ++i) zero = zero && pad[i] == 0;
  // An empty pad (n == 0) also ends here, since the loop had no byte to object to.
  if (zero) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t = "expected a " + num(static_cast<std::int64_t>(n)) +
                  "-byte header pad of zero bytes, found";
  constexpr std::size_t kShown = 16;
  for (std::size_t i = 0; i < n && i < kShown; ++i) {
    t += ' ';
    t += kHex[pad[i] >> 4];
    t += kHex[pad[i] & 0xF];
  }
  if (n > kShown) t += " ...";
  return t;
}

std::string record_pad_problem(std::int64_t pad_bytes, std::int64_t bad_records,
                               std::int64_t first_bad) {
  return "expected a " + num(pad_bytes) + "-byte record pad of zero bytes, found other bytes in " +
         plural(bad_records, "record", "records") + " (the first is record " + num(first_bad) + ")";
}

std::string mismatch_line(std::string_view file, std::string_view fmt, std::string_view problem) {
  std::string t = "vestran-dump: ";
  t += file;
  t += ": does not match format \"";
  t += fmt;
  t += "\": ";
  t += problem;
  t += '\n';
  return t;
}

}  // namespace vestran::dump
