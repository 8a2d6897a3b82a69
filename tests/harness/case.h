// One end-to-end case as a row: the files put in a fresh folder, the
// arguments, standard input, environment and an optional fault, and what
// must come out: standard output and standard error exactly, the exit
// status, the files named byte for byte. Every file a case does not name must be left as it was,
// and no other file may appear.
//
//   e2e::check_all({
//       {.name = "records appended past the file size limit",
//        .given = {e2e::fixture_as("worked-examples.dat", "cat.dat"), {"out.bin", old}},
//        .args = {"cat.dat", "out.bin", "abn", "20"},
//        .out = e2e::kBanner + e2e::bin_format("n") + ...,
//        .status = 1,
//        .fault = e2e::Fault::file_size_limit(110)},
//   });
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "process.h"
#include "texts.h"

namespace e2e {

struct File {
  std::string name;
  std::string bytes;
};
// A fixture's bytes under the name `as`.
File fixture_as(const std::string& fixture, const std::string& as);

struct Case {
  std::string name = {};
  std::vector<File> given = {};                     // put in the folder first
  std::function<void(const TempDir&)> setup = {};   // links, folders
  std::filesystem::path program = {};              // empty: vestran
  std::vector<std::string> args = {};
  Stdin in = {};
  std::vector<std::string> env = base_env();
  std::string out = {};                             // standard output, exactly
  std::string err = {};                             // standard error, exactly
  int status = 0;
  std::vector<File> expect = {};                    // these files, exactly, after the run
  Fault fault = {};                                 // a case the machine cannot stage is skipped
};

// Run vestran for `c` in `dir` and check everything (GoogleTest failures):
// stdout, stderr, status, the files of `c.expect`, every other file
// unchanged and no file added. Several cases may run in one folder in turn.
void check_in(const TempDir& dir, const Case& c);
// check_in() in a fresh folder.
void check(const Case& c);
void check_all(const std::vector<Case>& cases);

// Binary content compared, a hex dump of the rows around the first
// difference on failure (in a GoogleTest test).
#define EXPECT_BYTES(expected, actual, what)                                \
  do {                                                                      \
    std::string why_;                                                       \
    EXPECT_TRUE(::e2e::bytes_equal(expected, actual, what, &why_)) << why_; \
  } while (0)

}  // namespace e2e
