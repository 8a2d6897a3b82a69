// The standard streams around a run, end to end: every kind of standard
// input (a key only when a byte is waiting), a standard output that cannot
// be written, and a record longer than the output buffer.

#include <fcntl.h>
#include <unistd.h>

#include "fault_test.h"

namespace {

using namespace fault_test;
using e2e::PrintTo;  // rows print as their names (found with the rows)

// ---------------------------------------------------------------------------
// Standard input

struct StdinCase {
  const char* name;
  Stdin in;
};

class standard_input : public ::testing::TestWithParam<StdinCase> {};

// Only a terminal is a keyboard: whatever a standard input that is no
// terminal holds, the run reads the whole catalogue and leaves every byte
// of it unread (for the next program, as in a shell loop).
TEST_P(standard_input, is_never_a_key_unless_a_terminal) {
  const StdinCase& c = GetParam();
  TempDir dir;
  dir.write("cat.dat", star_lines(2, 3000));
  const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", "bhn"}, {}, c.in);
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.err, "") << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_EQ(s.lines, 3000);
  EXPECT_EQ(s.saved, 1500);
  EXPECT_EQ(counted_file_problem(dir.read("out.bin"), 0, 4), "");
  if (c.in.kind == Stdin::Kind::bytes) {
    EXPECT_EQ(visible(r.stdin_left), visible(c.in.bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(faults, standard_input,
    ::testing::Values(StdinCase{"closed", Stdin::closed()},
                      StdinCase{"dev_null", Stdin::dev_null()},
                      StdinCase{"open_and_empty", Stdin::open_empty()},
                      StdinCase{"one_byte", Stdin::from_bytes("x")},
                      StdinCase{"two_bytes", Stdin::from_bytes("xy")},
                      StdinCase{"extended_key", Stdin::from_bytes(std::string("\0y", 2))},
                      StdinCase{"extended_key_and_more", Stdin::from_bytes(std::string("\0yz", 3))},
                      StdinCase{"lone_zero_byte", Stdin::from_bytes(std::string(1, '\0'))}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Standard output

struct StdoutCase {
  const char* name;
  int (*make)(const TempDir&);  // the descriptor that becomes stdout (-1: closed)
};

int closed_stdout(const TempDir&) { return -1; }
int dev_full_stdout(const TempDir&) { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }
int gone_reader_stdout(const TempDir&) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  ::close(p[0]);  // nobody will ever read
  return p[1];
}

class standard_output : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(standard_output, that_cannot_be_written_ends_with_status_one_and_no_file) {
  TempDir dir;
  const std::string cat = catalogue_of(50);
  dir.write("cat.dat", cat);
  const int out = GetParam().make(dir);
  const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(kVestran, dir.path(), {"cat.dat", "out.bin", "bhn"}, base_env(), -1, out, err);
  if (out >= 0) ::close(out);
  ::close(err);
  // Not killed by SIGPIPE, and no success: the banner could not be written,
  // so the run ended before it opened anything.
  EXPECT_EQ(wait_child(pid), Status::exited(1));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"});
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(faults, standard_output,
                         ::testing::Values(StdoutCase{"closed", closed_stdout}, StdoutCase{"dev_full", dev_full_stdout},
                                           StdoutCase{"reader_gone", gone_reader_stdout}),
                         [](const auto& p) { return std::string(p.param.name); });

// Standard output failing at the summary: status 1, and the binary file is
// still completed and counted.
TEST(standard_output, failing_at_the_summary_still_completes_the_file) {
  TempDir dir;
  dir.write("cat.dat", catalogue_of(50));
  const RunResult clean = run_vestran(dir, {"cat.dat", "clean.bin", "bh2nmsRD"});
  ASSERT_EQ(clean.status(), Status::exited(0)) << clean.describe();

  const std::string before_summary = kBanner + bin_format("nmsRD");
  const int out = ::open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  const pid_t pid = spawn(kVestran, dir.path(), {"cat.dat", "out.bin", "bh2nmsRD"},
                                  with_fault(base_env(), Fault::shim("write", "console.txt", before_summary.size(), ENOSPC),
                                             dir.path()),
                                  -1, out, out);
  ::close(out);
  EXPECT_EQ(wait_child(pid), Status::exited(1));
  EXPECT_EQ(dir.read("console.txt"), before_summary);
  EXPECT_BYTES(dir.read("clean.bin"), dir.read("out.bin"), "binary file");
}

// ---------------------------------------------------------------------------
// A record longer than the output buffer (a format string of 33000 field
// codes): written whole, field by field.

TEST(long_record, is_written_whole) {
  TempDir dir;
  dir.write("cat.dat", catalogue_of(6));
  const RunResult one = run_vestran(dir, {"cat.dat", "one.bin", "bL"});
  ASSERT_EQ(one.status(), Status::exited(0)) << one.describe();
  const RunResult many = run_vestran(dir, {"cat.dat", "many.bin", "b" + std::string(33000, 'L')});
  ASSERT_EQ(many.status(), Status::exited(0)) << many.describe();
  const std::string fields = dir.read("one.bin");
  ASSERT_EQ(fields.size(), 3u * 8);
  std::string expected;
  for (std::size_t star = 0; star < 3; ++star) {
    for (int i = 0; i < 33000; ++i) expected.append(fields, star * 8, 8);
  }
  EXPECT_TRUE(dir.read("many.bin") == expected) << "records of 264000 bytes differ";
}

}  // namespace
