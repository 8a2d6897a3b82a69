/*
 * Prepares input for the dump, runs it and takes its output apart for the tests. Catalogue bytes
 * go through vestran into out.bin, the dump's run on that file comes back as a RunResult, and its
 * text is split into names and rows whose cells can be unescaped. Nothing is shared between calls
 * except the folder the caller passes in.
 */
#include "dump_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef DUMP_FIXTURES
#error "DUMP_FIXTURES must name the folder of the dump's fixtures"
#endif

namespace dump_test {
namespace fs = std::filesystem;

std::string fixture(std::string_view name) { return e2e::read_file(fs::path(DUMP_FIXTURES) / std::string(name)); }

e2e::RunResult run_dump(const e2e::TempDir& dir, std::vector<std::string> args, e2e::Stdin in) {
  e2e::RunOptions o;
  o.args = std::move(args);
  o.in = std::move(in);
  return e2e::run(e2e::dump_binary(), dir, o);
}

void write_both(const e2e::TempDir& dir, std::string_view catalogue_bytes, const std::string& fmt) {
  dir.write("cat.dat", catalogue_bytes);
  // The added "t" makes vestran write the text file beside the binary one.
  const e2e::RunResult r = e2e::run_vestran(dir, {"cat.dat", "out.bin", "t" + fmt, "99", "-99"});
  ASSERT_EQ(r.status(), e2e::Status::exited(0)) << r.describe();
}

// Keeps empty parts, so n separators give n + 1 parts and empty input gives one empty part.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    parts.emplace_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

Table parse_dump(std::string_view out) {
  Table t;
  EXPECT_TRUE(!out.empty() && out.back() == '\n') << "output does not end in a line feed";
  // The final line feed is dropped first; split would otherwise add an empty last row.
  std::vector<std::string> lines = split(out.substr(0, out.empty() ? 0 : out.size() - 1), '\n');
  if (lines.empty()) return t;
  t.names = split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) t.rows.push_back(split(lines[i], '\t'));
  return t;
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      // Skips three characters and the loop a fourth, so "\x0A" becomes one byte.
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}


}  // namespace dump_test
