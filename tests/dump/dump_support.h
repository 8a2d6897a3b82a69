// What the end-to-end tests of vestran-dump share: its fixtures, a run of
// the dump, a file written by vestran beside its text file, and the dump's
// tab-separated output read back into a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case.h"

namespace dump_test {

// A file of tests/dump.
std::string fixture(std::string_view name);

e2e::RunResult run_dump(const e2e::TempDir& dir, std::vector<std::string> args,
                        e2e::Stdin in = e2e::Stdin::dev_null());

// Every selected star of the catalogue, into out.bin with the format and
// into ppmdata.txt as formatted text lines (a fatal failure when vestran
// fails: call it in ASSERT_NO_FATAL_FAILURE).
void write_both(const e2e::TempDir& dir, std::string_view catalogue_bytes, const std::string& fmt);

std::vector<std::string> split(std::string_view s, char sep);

struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};

// The dump's output: a line of names, then one line per record, all ending
// in a line feed.
Table parse_dump(std::string_view out);

// "\xHH" back to the byte.
std::string unescape(std::string_view s);

}  // namespace dump_test
