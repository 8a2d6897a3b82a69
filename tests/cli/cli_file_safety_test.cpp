// End to end, the user's files: an output that is the catalogue or the other
// output is refused before anything is opened for writing, and a write
// error is reported with status 1 and the file put back as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// Points outputs at the catalogue or at the other output, and makes writes fail, then checks the
// printed text, the error note and the exit status. The refusal tests reach one file by several
// routes, such as another spelling of the path, a hard link or a symbolic link, made by a setup
// step that needs the given files in place. The write error test uses a Fault in each case, either
// a file size limit or /dev/full, and expects the summary to be printed all the same.
TEST(cli_binary_file, output_that_is_the_catalogue_is_refused) {
  // Turns a kind into a setup step. "none" matches neither test below, so that step leaves the
  // directory alone.
  const auto link = [](const char* kind) {
    return [kind](const TempDir& d) {
      // A hard link needs an existing target, so cat.dat must be written before setup runs. Both
      // names then lead to one file, which comparing the path text would not reveal.
      if (std::strcmp(kind, "hard") == 0) fs::create_hard_link(d / "cat.dat", d / "alias.dat");
      // The target is relative and is resolved from the link's own directory, so it needs no
      // directory prefix.
      if (std::strcmp(kind, "sym") == 0) fs::create_symlink("cat.dat", d / "alias.dat");
    };
  };
  struct Row {
    std::string name;
    std::string out_name;
    std::string fmt;
    // The setup step keeps this pointer and not a copy of the text, so it has to point to
    // something that outlives the step, as the string literals below do.
    const char* kind;
  };
  const std::vector<Row> rows = {
      {"the same name", "cat.dat", "bnmsRD", "none"},
      {"./ before the name", "./cat.dat", "bnmsRD", "none"},
      {"a hard link", "alias.dat", "bnmsRD", "hard"},
      {"a symbolic link", "alias.dat", "bnmsRD", "sym"},
      {"appending to it", "./cat.dat", "abn", "none"},
      {"appending to it with a count header", "cat.dat", "abhn", "none"},
  };
  for (const auto& row : rows) {
    // The message repeats the name as given on the command line, so "./cat.dat" keeps its "./".
    const std::string message = is_the_data_file("bin", row.out_name);
    // The format line leaves out a, b and h: "bnmsRD" is shown as "nmsRD", and both append formats
    // as "n".
    check({.name = row.name,
           .given = {fixture_as("worked-examples.dat", "cat.dat")},
           .setup = link(row.kind),
           .args = {"cat.dat", row.out_name, row.fmt},
           .out = kBanner + bin_format(row.fmt == "bnmsRD" ? "nmsRD" : "n") + message,
           .err = note_will_not_write("bin", row.out_name, "it is the data file"),
           .status = status_of(message)});
  }
}

// With b and t together, argument 2 names the binary file and the text goes to ppmdata.txt; with t
// alone, argument 2 is the text file. Both arrangements are covered here.
TEST(cli_text_file, refusals_leave_every_file_as_it_was) {
  const File cat = fixture_as("worked-examples.dat", "cat.dat");
  const File old_text = {"ppmdata.txt", "keep me\n"};
  // The message names the text file, so it stays the same when argument 2 is spelled
  // "./ppmdata.txt" or is link.bin.
  const std::string also_bin = is_also_the_bin_file("ppmdata.txt");
  const std::string also_bin_note = note_will_not_write("text", "ppmdata.txt", "it is also the bin file");
  // In the first case neither output exists yet, so the clash has to be found from the paths
  // alone. The sub directory is created because "sub/.." resolves only if sub exists. The vector
  // is not const, as more cases are added below.
  std::vector<Case> cases = {
      {.name = "b+t and argument 2 is ppmdata.txt, not existing yet",
       .given = {cat}, .args = {"cat.dat", "ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .err = also_bin_note,
       .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is ./ppmdata.txt, existing",
       .given = {cat, old_text}, .args = {"cat.dat", "./ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .err = also_bin_note,
       .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is sub/../ppmdata.txt",
       .given = {cat},
       .setup = [](const TempDir& d) { fs::create_directory(d / "sub"); },
       .args = {"cat.dat", "sub/../ppmdata.txt", "tbn", "20"},
       .out = kBanner + bin_format("n") + also_bin, .err = also_bin_note,
       .status = status_of(also_bin)},
      {.name = "b+t and argument 2 is a hard link to ppmdata.txt",
       .given = {cat, old_text},
       .setup = [](const TempDir& d) { fs::create_hard_link(d / "ppmdata.txt", d / "link.bin"); },
       .args = {"cat.dat", "link.bin", "tban", "20"},
       .out = kBanner + bin_format("n") + also_bin, .err = also_bin_note,
       .status = status_of(also_bin)},
  };
  // Two spellings times two formats give four cases, "tac" being the appending one. Declaring the
  // loop variables as std::string lets the case name be joined with +.
  for (const std::string name : {"cat.dat", "./cat.dat"}) {
    for (const std::string fmt : {"t", "tac"}) {
      // No binary file is asked for, so the expected output goes from the banner straight to this
      // message, with no format line.
      const std::string m = is_the_data_file("text", name);
      cases.push_back({.name = "the text file is the catalogue: " + name + " " + fmt,
                       .given = {cat}, .args = {"cat.dat", name, fmt, "20"},
                       .out = kBanner + m, .err = note_will_not_write("text", name, "it is the data file"),
                       .status = status_of(m)});
    }
  }
  const std::string m = is_the_data_file("text", "alias.dat");
  cases.push_back({.name = "the text file is a symbolic link to the catalogue",
                   .given = {cat},
                   .setup = [](const TempDir& d) { fs::create_symlink("cat.dat", d / "alias.dat"); },
                   .args = {"cat.dat", "alias.dat", "t", "20"},
                   .out = kBanner + m, .err = note_will_not_write("text", "alias.dat", "it is the data file"),
                   .status = status_of(m)});
  // Runs once, after the loop and the symbolic link case have added theirs.
  check_all(cases);
}

// ---------------------------------------------------------------------------
// Write errors: reported with status 1, the summary still printed, and the
// file put back as it was before the run.

TEST(cli_write_errors, failed_output_is_reported_and_left_as_it_was) {
  const File cat = fixture_as("worked-examples.dat", "cat.dat");
  // The summary counts the stars the file holds from the run: none.
  const std::string sum = summary(9, "cat.dat", 0, 0);
  // Under the 110-byte limit only 10 bytes fit behind these 100, which is two whole records and
  // half of a third. A failed append could therefore leave a torn record if the file were not put
  // back.
  const std::string old(100, 'o');
  // The system's text for ENOSPC, the error that /dev/full gives for every write. The size limit
  // cases expect the text for EFBIG instead.
  const std::string full = "No space left on device";
  // In the count header case the old file has 4 + 8 = 12 bytes and the limit is 20, so 36 new
  // bytes cannot fit and the total stays 2. The "bh" format has no record letters, so there the
  // count alone must bring out the error. Binary errors are expected after the summary, text
  // errors before it.
  const std::vector<Case> cases = {
      // RLIMIT_FSIZE of 110 bytes: the 36 new bytes do not fit behind the 100 old ones.
      {.name = "records appended past the file size limit",
       .given = {cat, {"out.bin", old}}, .args = {"cat.dat", "out.bin", "abn", "20"},
       .out = kBanner + bin_format("n") + sum + bin_write_error("out.bin", "File too large"),
       .err = note_write_error("bin", "out.bin", "File too large"),
       .status = 1, .fault = Fault::file_size_limit(110)},
      {.name = "records appended with a count header past the limit: the count stays",
       .given = {cat, {"out.bin", le32_bytes(2) + numbers({1, 2})}},
       .args = {"cat.dat", "out.bin", "abhn", "20"},
       .out = kBanner + bin_format("n") + summary(9, "cat.dat", 0, 2) +
              bin_write_error("out.bin", "File too large"),
       .err = note_write_error("bin", "out.bin", "File too large"),
       .status = 1, .fault = Fault::file_size_limit(20)},
      // The text file is closed, and its error printed, before the summary.
      {.name = "text lines appended past the limit",
       .given = {cat, {"out.txt", old}}, .args = {"cat.dat", "out.txt", "ta", "20"},
       .out = kBanner + creating_text("out.txt") + text_write_error("out.txt", "File too large") + sum,
       .err = note_write_error("text", "out.txt", "File too large"),
       .status = 1, .fault = Fault::file_size_limit(110)},
      {.name = "records to /dev/full", .given = {cat},
       .args = {"cat.dat", "/dev/full", "bn", "20"},
       .out = kBanner + bin_format("n") + sum + bin_write_error("/dev/full", full),
       .err = note_write_error("bin", "/dev/full", full),
       .status = 1, .fault = Fault::dev_full()},
      {.name = "a count header to /dev/full", .given = {cat},
       .args = {"cat.dat", "/dev/full", "bh", "20"},
       .out = kBanner + bin_format("") + sum + bin_write_error("/dev/full", full),
       .err = note_write_error("bin", "/dev/full", full),
       .status = 1, .fault = Fault::dev_full()},
      {.name = "text lines to /dev/full", .given = {cat},
       .args = {"cat.dat", "/dev/full", "t", "20"},
       .out = kBanner + creating_text("/dev/full") + text_write_error("/dev/full", full) + sum,
       .err = note_write_error("text", "/dev/full", full),
       .status = 1, .fault = Fault::dev_full()},
  };
  check_all(cases);
}

}  // namespace
