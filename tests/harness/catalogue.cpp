/*
 * Builds star catalogues as fixed-column text, and builds or checks the binary data expected from
 * them. A generated star depends only on its number and the brightness interval, so the same
 * arguments give the same bytes in each test. The readers at the end report a bad file or a
 * missing summary through their result, and leave the failure to the caller.
 */
#include "catalogue.h"

#include <cstdint>
#include <cstdio>

#include "bytes.h"

namespace e2e {

namespace {

std::string field(long long v, int width, bool zero_fill = true) {
  char s[32];
  std::snprintf(s, sizeof s, zero_fill ? "%0*lld" : "%*lld", width, v);
  return s;
}

}  // namespace

std::string header_line() {
  std::string h = "N   invented stars for the fault tests";
  h.resize(131, ' ');
  return h + "\r\n";
}

std::string catalogue_of(int stars) { return header_line() + star_lines(1, stars); }

std::string star_lines(int first, int count, int bright) {
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * 133);
  for (int k = 0; k < count; ++k) {
    const long long n = first + k;
    std::string line(131, ' ');
    // Overwrites in place, so the line stays 131 characters long while each text ends inside it.
    // Star 61 gets "13 01 01.061" at column 27 and "-61 08 20.61" at column 41.
    auto put = [&line](std::size_t at, const std::string& text) { line.replace(at, text.size(), text); };
    put(0, field(n % 10000000, 7, false));
    put(7, " BD+00 0000 ");
    // With bright at 2, even numbers get 5.5 and odd ones 9.5; zero or less makes them all 9.5 and
    // avoids the modulo by zero.
    put(19, bright > 0 && n % bright == 0 ? " 5.5" : " 9.5");
    put(24, "K0");
    put(27, field(n % 24, 2) + " " + field(n % 60, 2) + " " + field(n % 60, 2) + "." + field(n % 1000, 3));
    put(41, std::string(n % 2 ? "-" : "+") + field(n % 90, 2) + " " + field((n / 7) % 60, 2) + " " +
                field((n / 3) % 60, 2) + "." + field(n % 100, 2));
    put(55, "-0.0012 +0.012");
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string plain_star(int number, const std::string& mag) {
  std::string line = "      1 BD+00 0000  5.0 G2 01 02 03.000  +04 05 06.00  +0.0010 -0.010";
  char num[16];
  std::snprintf(num, sizeof num, "%7d", number);
  line.replace(0, 7, num);
  // mag must be exactly four characters, such as " 5.0", or the columns after it shift.
  line.replace(19, 4, mag);
  return line;
}

std::string many_plain_lines(int count, int form_feed_every) {
  std::string cat;
  cat.reserve(static_cast<std::size_t>(count) * 72);
  for (int i = 1; i <= count; ++i) {
    if (form_feed_every > 0 && i % form_feed_every == 0) cat += '\f';
    cat += plain_star(i) + "\n";
  }
  return cat;
}

std::string copied(const std::string& line) {
  // Cuts off whatever follows column 69, a CR LF after it included, and pads a shorter line to the
  // same width.
  std::string c = line.substr(0, 69);
  c.resize(69, ' ');
  return c + "\n";
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

std::string numbers(std::initializer_list<int> ns) {
  std::string r;
  for (const int n : ns) r += le32_bytes(static_cast<std::uint32_t>(n));
  return r;
}

std::string numbers_range(int from, int to) {
  std::string r;
  for (int n = from; n <= to; ++n) r += le32_bytes(static_cast<std::uint32_t>(n));
  return r;
}

std::string counted_file_problem(std::string_view bytes, std::size_t pad, std::size_t record) {
  // This comes first so that neither the count nor the pad is read past the end and the
  // subtraction for the body cannot wrap.
  if (bytes.size() < 4 + pad) return "only " + std::to_string(bytes.size()) + " bytes, no room for count and pad";
  const std::uint32_t count = le32(bytes, 0);
  for (std::size_t i = 4; i < 4 + pad; ++i) {
    if (bytes[i] != '\0') return "header pad byte " + std::to_string(i) + " is not zero";
  }
  const std::size_t body = bytes.size() - 4 - pad;
  // A record size of 0 means no records may follow; the count is then not compared, which also
  // avoids dividing by zero.
  if (record == 0 ? body != 0 : body % record != 0) {
    return std::to_string(body) + " bytes of records are not whole records of " + std::to_string(record);
  }
  if (record != 0 && body / record != count) {
    return "count header " + std::to_string(count) + " but " + std::to_string(body / record) + " records";
  }
  return {};
}

Summary read_summary(std::string_view console) {
  Summary s;
  const std::size_t at = console.rfind("\nProcessed ");
  if (at == std::string_view::npos) return s;
  const std::string tail(console.substr(at));
  char name[256];
  // A partial match can already have set some numbers, so callers must test found before using
  // them. A file name that contains a comma or exceeds 255 characters does not match.
  if (std::sscanf(tail.c_str(), "\nProcessed %lld lines in %255[^,], saved %lld stars (%lld total).", &s.lines, name,
                  &s.saved, &s.total) == 4) {
    s.found = true;
  }
  return s;
}

}  // namespace e2e
