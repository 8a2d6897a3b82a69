// vestran-dump end to end, refusing: files that do not fit their format are
// refused with one line that says what was expected and what was found;
// standard input, the command line, unreadable input and a full output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "dump_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace dump_test;

// Needed only by the full-output test, which hands the command to a shell; the other tests go
// through run_dump.
const fs::path kDump = dump_binary();

// ---------------------------------------------------------------------------
// Files that do not match their format

struct Mismatch {
  const char* name;
  const char* written;                      // format vestran writes with
  const char* read;                         // format vestran-dump is given
  // npos keeps the whole file.
  std::size_t keep = std::string::npos;     // cut the file to this many bytes
  const char* append_with = nullptr;        // then append a second run with this format
  const char* first_bytes = nullptr;        // then overwrite the first 4 bytes
  // Has no default and stands last, so each row must spell out the optional members before it.
  const char* problem;                      // after "does not match format "READ": "
};

// The catalogue gives nine records, and the numbers follow from that. Nine 16-byte records after a
// count make 4 + 144 = 148 bytes, which without h read as 9 records + 4 bytes. A file without a
// count read with h takes its first number, 100001, as the count and so expects 4 + 100001 x 16 =
// 1600020 bytes. Later tests pick rows by index, so new rows belong at the end.
const Mismatch kMismatches[] = {
    {"count header not named", "bhnmsRD", "bnmsRD", std::string::npos, nullptr, nullptr,
     "expected a whole number of 16-byte records, found 148 bytes (9 records + 4 bytes)"},
    {"count header named, not written", "bnmsRD", "bhnmsRD", std::string::npos, nullptr, nullptr,
     "expected 4 + 0 + 100001 x 16 = 1600020 bytes for its star count 100001, found 144 bytes "
     "(8 records + 12 bytes)"},
    {"record pad named, not written", "bnmsRD", "bnmsRDx", std::string::npos, nullptr, nullptr,
     "expected a whole number of 17-byte records, found 144 bytes (8 records + 8 bytes)"},
    {"header pad written, not named", "bh2nmsRD", "bhnmsRD", std::string::npos, nullptr, nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 150 bytes (9 records + 2 bytes)"},
    {"header pad without count header, not named", "b2nn", "bnn", std::string::npos, nullptr, nullptr,
     "expected a whole number of 8-byte records, found 74 bytes (9 records + 2 bytes)"},
    {"truncated in the last record", "bhnmsRD", "bhnmsRD", 145, nullptr, nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 145 bytes (8 records + 13 bytes)"},
    {"truncated in the count", "bhnmsRD", "bhnmsRD", 2, nullptr, nullptr,
     "expected at least 4 bytes (4-byte star count), found 2 bytes"},
    {"truncated in the header pad", "bh4n", "bh4n", 6, nullptr, nullptr,
     "expected at least 8 bytes (4-byte star count + 4-byte header pad), found 6 bytes"},
    {"stale count: appended without h", "bhnmsRD", "bhnmsRD", std::string::npos, "abnmsRD", nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 292 bytes (18 records + 0 bytes)"},
    {"another format appended", "bhnmsRD", "bhnmsRD", std::string::npos, "abnx", nullptr,
     "expected 4 + 0 + 9 x 16 = 148 bytes for its star count 9, found 193 bytes (11 records + 13 bytes)"},
    {"negative count", "bhn", "bhn", std::string::npos, nullptr, "\xff\xff\xff\xff",
     "expected a star count of 0 or more, found -1 in its first 4 bytes"},
    {"header pad holds a record", "bnn", "b4n", std::string::npos, nullptr, nullptr,
     "expected a 4-byte header pad of zero bytes, found a1 86 01 00"},
};

// Builds out.bin in dir: written by vestran, then cut, then given new first bytes, then lengthened
// by a second run. It returns void because the ASSERT macros return from the function they stand
// in; callers wrap it in ASSERT_NO_FATAL_FAILURE so that they stop as well.
void make_mismatch(const TempDir& dir, const Mismatch& m) {
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "out.bin", m.written, "99", "-99"}).status(), Status::exited(0));
  std::string bytes = dir.read("out.bin");
  // The test for npos is needed, as resize(npos) would throw std::length_error.
  if (m.keep != std::string::npos) bytes.resize(m.keep);
  // The explicit length 4 copies exactly four bytes, whatever their values, so the file keeps its
  // size.
  if (m.first_bytes) bytes.replace(0, 4, m.first_bytes, 4);
  dir.write("out.bin", bytes);
  if (m.append_with) {
    // What an append with that format adds (vestran itself now refuses to
    // append without h to a counted file; older files may be like this).
    const std::string fresh = std::string(m.append_with).substr(1);  // without its "a"
    // The second run goes to a file of its own and is joined by hand, which leaves the count at
    // the front of out.bin as it was: still 9 when the file holds 18 records.
    ASSERT_EQ(run_vestran(dir, {"cat.dat", "more.bin", fresh, "99", "-99"}).status(), Status::exited(0));
    dir.write("out.bin", dir.read("out.bin") + dir.read("more.bin"));
    fs::remove(dir / "more.bin");
  }
}

// The file name is a parameter because input from a pipe is reported as "standard input".
std::string mismatch_message(std::string_view file, const Mismatch& m) {
  return dump_mismatch(file, m.read, m.problem);
}

TEST(dump_cli, mismatched_files_are_refused_before_any_record) {
  for (const Mismatch& m : kMismatches) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    // Taken after the file has been damaged, so the comparison at the end shows that neither run
    // changed it.
    const std::string before = dir.read("out.bin");
    for (const char* mode : {"", "--check"}) {
      std::vector<std::string> args = {"out.bin", m.read};
      // The empty mode stands for a plain dump and must not be passed on as an empty argument,
      // which would count as an operand.
      if (*mode) args.insert(args.begin(), mode);
      const RunResult r = run_dump(dir, args);
      EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, mismatch_message("out.bin", m));
    }
    EXPECT_EQ(dir.read("out.bin"), before);
  }
}

// --force prints every whole record after the header pad, whatever the
// count says; the status stays 1.
TEST(dump_cli, force_prints_what_can_be_decoded) {
  // The records are what fits after the header: 145 - 4 = 141 bytes hold 8 records of 16, the
  // stale count of 9 does not stop at 9 of the 18, and a 72-byte file read as "b4n" gives 68 / 4 =
  // 17.
  struct Case {
    std::size_t mismatch;  // index in kMismatches
    std::size_t records;
  } const cases[] = {{5, 8}, {8, 18}, {0, 9}, {11, 17}, {6, 0}};
  for (const Case& c : cases) {
    const Mismatch& m = kMismatches[c.mismatch];
    SCOPED_TRACE(m.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    const RunResult r = run_dump(dir, {"--force", "out.bin", m.read});
    EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
    EXPECT_EQ(r.err, mismatch_message("out.bin", m));
    // With the count itself cut short, both no output and a line of column names without rows are
    // accepted.
    if (c.records == 0 && r.out.empty()) continue;  // nothing after the header to decode
    const Table t = parse_dump(r.out);
    EXPECT_EQ(t.rows.size(), c.records) << r.out;
    if (!t.rows.empty()) {
      // The first column is the record index from 0, so the last row shows that no record was
      // skipped or numbered twice.
      EXPECT_EQ(t.rows.back()[0], std::to_string(c.records - 1));
    }
  }
}

// Record pads must be zero bytes: a format read with a pad where the writer
// put a field is reported after the records.
TEST(dump_cli, record_pad_that_holds_data_is_reported) {
  // "bss" and "bsX" both have 4-byte records, so the file size fits and only the bytes in the pad
  // can give the mismatch away.
  TempDir dir;
  dir.write("cat.dat", fixture("stars.dat"));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "out.bin", "bss", "99", "-99"}).status(), Status::exited(0));
  const RunResult r = run_dump(dir, {"out.bin", "bsX"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err,
            "vestran-dump: out.bin: does not match format \"bsX\": expected a 2-byte record pad of zero "
            "bytes, found other bytes in 9 records (the first is record 0)\n");
}

// ---------------------------------------------------------------------------
// Standard input

TEST(dump_cli, standard_input_reads_like_the_file) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bh2nLMmRrDdPpsX"));
  const RunResult from_file = run_dump(dir, {"out.bin", "bh2nLMmRrDdPpsX"});
  ASSERT_EQ(from_file.status(), Status::exited(0)) << from_file.describe();
  const RunResult from_pipe =
      run_dump(dir, {"-", "bh2nLMmRrDdPpsX"}, Stdin::from_bytes(dir.read("out.bin")));
  EXPECT_EQ(from_pipe.status(), Status::exited(0)) << from_pipe.describe();
  EXPECT_EQ(from_pipe.out, from_file.out);
  const RunResult check =
      run_dump(dir, {"--check", "-", "bh2nLMmRrDdPpsX"}, Stdin::from_bytes(dir.read("out.bin")));
  EXPECT_EQ(check.out,
            "standard input: matches format \"bh2nLMmRrDdPpsX\": star count 9, 2-byte header pad, "
            "9 records of 46 bytes\n");
}

// From a pipe the size is known only at its end: the records come first (at
// most as many as the count says), then the line about the mismatch.
TEST(dump_cli, standard_input_mismatch_is_reported_at_its_end) {
  // The stale count shows the difference from --force: here 9 of the 18 records are printed, there
  // all 18. Without a count, as in row 0, every whole record is printed and the 4 bytes left over
  // are found at the end.
  struct Case {
    std::size_t mismatch;
    std::size_t records;
  } const cases[] = {{5, 8}, {8, 9}, {0, 9}};
  for (const Case& c : cases) {
    const Mismatch& m = kMismatches[c.mismatch];
    SCOPED_TRACE(m.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_mismatch(dir, m));
    const RunResult r = run_dump(dir, {"-", m.read}, Stdin::from_bytes(dir.read("out.bin")));
    EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
    EXPECT_EQ(r.err, mismatch_message("standard input", m));
    EXPECT_EQ(parse_dump(r.out).rows.size(), c.records);
  }
}

// ---------------------------------------------------------------------------
// Command line

TEST(dump_cli, usage_errors) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } const cases[] = {
      {{}, "vestran-dump: missing FILE and FORMAT"},
      {{"out.bin"}, "vestran-dump: missing FORMAT after 'out.bin'"},
      {{"out.bin", "bn", "more"}, "vestran-dump: extra operand 'more'"},
      {{"--bogus", "out.bin", "bn"}, "vestran-dump: unrecognized option '--bogus'"},
      {{"-z", "out.bin", "bn"}, "vestran-dump: invalid option -- 'z'"},
      {{"--check=yes", "out.bin", "bn"}, "vestran-dump: option '--check' takes no argument"},
      {{"--dtype"}, "vestran-dump: missing FORMAT after --dtype"},
      {{"--c-struct", "bn", "out.bin"}, "vestran-dump: --c-struct takes only FORMAT; extra operand 'out.bin'"},
      {{"--dtype", "--c-struct", "bn"}, "vestran-dump: --dtype and --c-struct cannot be used together"},
      {{"--dtype", "--force", "bn"}, "vestran-dump: --dtype takes no other option"},
      {{"--check", "--force", "out.bin", "bn"}, "vestran-dump: --check and --force cannot be used together"},
      {{"-cn", "out.bin", "bn"}, "vestran-dump: --check prints no columns; --no-names does not go with it"},
      {{"--dtype", "bh2"}, "vestran-dump: format \"bh2\" has no field codes and no record pad: its records are empty"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const RunResult r = run_dump(dir, c.args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status(), Status::exited(2)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dump_usage_error(c.first_line));
    EXPECT_TRUE(dir.list().empty());
  }
}

TEST(dump_cli, help_and_version) {
  TempDir dir;
  for (const char* opt : {"--help", "-h"}) {
    const RunResult r = run_dump(dir, {opt});
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(r.out.rfind("Usage: vestran-dump [OPTION]... FILE FORMAT\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--dtype"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* opt : {"--version", "-V"}) {
    const RunResult r = run_dump(dir, {opt});
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, "vestran-dump (VESTRAN) " VESTRAN_VERSION "\n");
  }
}

TEST(dump_cli, unreadable_input) {
  TempDir dir;
  // On Linux a directory can be opened for reading and fails only at the first read, hence a read
  // error here and an open error for the missing file.
  fs::create_directory(dir / "folder");
  RunResult r = run_dump(dir, {"missing.bin", "bn"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: cannot open missing.bin: No such file or directory\n");
  r = run_dump(dir, {"folder", "bn"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: folder: read error: Is a directory\n");
  EXPECT_EQ(r.out, "");
}

// A crafted name cannot steer the terminal or split the one-line message.
TEST(dump_cli, names_in_messages_are_escaped) {
  TempDir dir;
  // Holds escape sequences that would set the window title and clear the screen, and a newline
  // that would split the message. Messages escape with upper-case hex digits (\x1B), while the
  // dumped characters use lower case (\x0a).
  const std::string crafted = "x\x1b]0;X\a\x1b[2J\ny.bin";
  // Three bytes cannot hold one 4-byte record of "n", so a message with the name in it is certain.
  dir.write(crafted, "abc");
  RunResult r = run_dump(dir, {crafted, "n"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("vestran-dump: x\\x1B]0;X\\x07\\x1B[2J\\x0Ay.bin: does not match", 0), 0u) << r.err;
  // This name does not exist, so the escaping is tried on the message for a failed open as well.
  r = run_dump(dir, {"no\nfile", "n"});
  EXPECT_EQ(r.err, "vestran-dump: cannot open no\\x0Afile: No such file or directory\n");
}

TEST(dump_cli, full_standard_output_is_a_write_error) {
  // /dev/full is a device whose writes fail with "No space left on device"; where it is absent the
  // test has nothing to write to.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bnmsRD"));
  RunOptions o;
  // The word "sh" becomes $0 and the words added below become "$@", so a command of several words
  // arrives unsplit and unquoted. exec replaces the shell, so the status checked is that of
  // vestran-dump itself.
  o.args = {"-c", "exec \"$@\" out.bin bnmsRD > /dev/full", "sh"};
  for (std::string& word : command_words(kDump)) o.args.push_back(std::move(word));
  const RunResult r = run("/bin/sh", dir, o);
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_EQ(r.err, "vestran-dump: write error on standard output: No space left on device\n");
}

}  // namespace
