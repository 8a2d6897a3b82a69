// Outputs that fail in the middle of a run, end to end: /dev/full, a full
// disk (the fault injector), a file size limit, a FIFO whose reader goes.
// Each case checks the status, the messages and that no file was lost or
// damaged: the catalogue stays byte-identical, and an existing output is
// either untouched or complete and consistent.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_test.h"

namespace {

using namespace fault_test;
using e2e::PrintTo;  // rows print as their names (found with the rows)
constexpr std::size_t kDefaultRecord = 16;  // n m s R D

// ---------------------------------------------------------------------------
// Outputs that cannot be written

struct FullDeviceCase {
  const char* name;
  int stars;           // catalogue size
  bool stops_early;    // the failure comes with a full buffer, not at the end
};

class binary_file_on_dev_full : public ::testing::TestWithParam<FullDeviceCase> {};

TEST_P(binary_file_on_dev_full, fails_with_status_one_and_names_the_file) {
  const FullDeviceCase& c = GetParam();
  TempDir dir;
  const std::string cat = catalogue_of(c.stars);
  dir.write("cat.dat", cat);
  const RunResult r = run_vestran(dir, {"cat.dat", "/dev/full", "bnmsRD", "6"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  // The run stops at the first write that fails, and the summary counts
  // what reached the device: nothing.
  if (c.stops_early) {
    EXPECT_LT(s.lines, c.stars) << r.describe();
  } else {
    EXPECT_EQ(s.lines, c.stars) << r.describe();
  }
  EXPECT_EQ(s.saved, 0) << r.describe();
  std::string why;
  EXPECT_TRUE(text_equal(kBanner + bin_format("nmsRD") + summary(s.lines, "cat.dat", s.saved, s.total) +
                                  bin_write_error("/dev/full", "No space left on device"),
                              r.out, "stdout", &why))
      << why;
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(faults, binary_file_on_dev_full,
                         ::testing::Values(FullDeviceCase{"at_the_end", 20, false},
                                           FullDeviceCase{"in_the_middle", 60000, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(text_file_on_dev_full, fails_before_the_summary_with_status_one) {
  TempDir dir;
  const std::string cat = catalogue_of(20);
  dir.write("cat.dat", cat);
  const RunResult r = run_vestran(dir, {"cat.dat", "/dev/full", "t"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  std::string why;
  EXPECT_TRUE(text_equal(kBanner + creating_text("/dev/full") +
                                  text_write_error("/dev/full", "No space left on device") +
                                  summary(20, "cat.dat", 0, 0),
                              r.out, "stdout", &why))
      << why;
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

// One failed output: the other is not kept either.
TEST(text_file_on_dev_full, keeps_no_binary_file) {
  TempDir dir;
  dir.write("cat.dat", catalogue_of(20));
  fs::create_symlink("/dev/full", dir / "ppmdata.txt");
  const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", "bht2nmsRD"});
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_NE(r.out.find(text_write_error("ppmdata.txt", "No space left on device")), std::string::npos)
      << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_EQ(s.saved, 0);
  EXPECT_FALSE(dir.exists("out.bin"));
}

// A full disk, made by the fault injector: ENOSPC on out.bin from the n-th
// byte on, for the calls named.
struct FullDiskCase {
  const char* name;
  Fault fault;
  const char* format;
  bool existing;  // append to a complete file made by a clean run first
};

FullDiskCase disk_full_at(const char* name, const char* op, unsigned long long after, const char* format,
                       bool existing) {
  return {name, Fault::shim(op, "out.bin", after, ENOSPC), format, existing};
}

class full_disk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(full_disk, leaves_the_binary_file_as_it_was) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  const std::string cat = catalogue_of(40);
  dir.write("cat.dat", cat);
  std::string before;
  if (c.existing) {
    const RunResult first = run_vestran(dir, {"cat.dat", "out.bin", "bh2nmsRD"});
    ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
    before = dir.read("out.bin");
  }
  const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", c.format}, c.fault);
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  const std::string message = bin_write_error("out.bin", "No space left on device");
  ASSERT_GE(r.out.size(), message.size()) << r.describe();
  EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << r.describe();
  EXPECT_TRUE(read_summary(r.out).found) << r.describe();
  if (c.existing) {
    EXPECT_BYTES(before, dir.read("out.bin"), "appended file after the failed run");
  } else {
    // A new file is removed again: no empty file stays to block later appends.
    EXPECT_FALSE(dir.exists("out.bin")) << hex_dump(dir.read("out.bin"));
  }
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(faults, full_disk,
    ::testing::Values(disk_full_at("count_update_of_new_file", "pwrite", 0, "bh2nmsRD", false),
                      disk_full_at("count_update_of_appended_file", "pwrite", 0, "abh2nmsRD", true),
                      disk_full_at("records_of_appended_file", "write", 100, "abh2nmsRD", true),
                      disk_full_at("records_appended_without_count", "write", 40, "abnmsRD", true),
                      disk_full_at("header_of_new_file", "write", 0, "bh2nmsRD", false)),
    [](const auto& p) { return std::string(p.param.name); });

// A file size limit (ulimit -f) is a write error like a full disk, not a
// death by SIGXFSZ.
TEST(full_disk, file_size_limit_leaves_the_appended_file_as_it_was) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to set a file size limit with";
  TempDir dir;
  dir.write("small.dat", catalogue_of(40));
  dir.write("cat.dat", catalogue_of(400));
  const RunResult first = run_vestran(dir, {"small.dat", "out.bin", "bh2nmsRD"});
  ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
  const std::string before = dir.read("out.bin");
  RunOptions o;
  o.args = {"--fsize=3000:3000", kVestran.string(), "cat.dat", "out.bin", "abh2nmsRD"};
  const RunResult r = run(prlimit, dir, o);
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_TRUE(r.out.ends_with(bin_write_error("out.bin", "File too large"))) << r.describe();
  EXPECT_BYTES(before, dir.read("out.bin"), "appended file after the failed run");
}

TEST(full_disk, leaves_an_appended_text_file_as_it_was) {
  TempDir dir;
  dir.write("cat.dat", catalogue_of(40));
  const std::string old = "a line written before\r\n";
  dir.write("stars.txt", old);
  const RunResult r =
      run_vestran(dir, {"cat.dat", "stars.txt", "ta"}, Fault::shim("write", "stars.txt", 60, ENOSPC));
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_NE(r.out.find(text_write_error("stars.txt", "No space left on device")),
            std::string::npos)
      << r.describe();
  EXPECT_BYTES(old, dir.read("stars.txt"), "text file");
}

// A binary file that is a FIFO whose reader goes away in the middle of the
// run: not a death by SIGPIPE, but the end a filter has: no write error
// told, status 128 + SIGPIPE, the summary with what the reader took.
TEST(reader_gone, of_a_binary_fifo_ends_the_run_quietly) {
  TempDir dir;
  dir.write("cat.dat", star_lines(1, 200000, 1));
  ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
  const int reader = ::open((dir / "out.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunOptions o;
  o.args = {"cat.dat", "out.bin", "bnmsRD"};
  Process p = Process::start(kVestran, dir.path(), o);
  // The first block of records arrives: then the reader goes.
  pollfd in{reader, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 20000), 1);
  ::close(reader);
  const RunResult r = p.wait();
  EXPECT_EQ(r.status(), Status::exited(141)) << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_LT(s.lines, 200000) << "the run goes on after the failed write";
  // What the reader took stays taken: the summary says so.
  EXPECT_GT(s.saved, 0) << r.describe();
  EXPECT_EQ(r.out.find("Write error"), std::string::npos) << r.describe();
  EXPECT_EQ(r.err, "");
}

// Standard output as an output, its reader gone before the first write (a
// pipe whose reading end is closed): the run ends quietly with 141, the
// console texts and the summary on standard error and nothing else; the
// other output, an existing text file, is as it was, and nothing is made.
TEST(reader_gone, of_standard_output_ends_quietly_and_puts_back_the_other_output) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string console;  // on standard error
  };
  const std::string old_text = "an older text file\n";
  const std::vector<Row> rows = {
      {"the text file", {"cat.dat", "-", "t", "99"},
       kBanner + creating_text("/dev/stdout") + summary(40, "cat.dat", 0, 0)},
      {"the bin file beside a text file", {"cat.dat", "-", "bnt", "99"},
       kBanner + bin_format("n") + creating_text("ppmdata.txt") + summary(40, "cat.dat", 0, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string cat = star_lines(1, 40, 1);
    dir.write("cat.dat", cat);
    dir.write("ppmdata.txt", old_text);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(err, 0);
    const pid_t pid = e2e::spawn(kVestran, dir.path(), row.args, e2e::base_env(), -1, pipe_fds[1], err);
    ::close(pipe_fds[1]);
    ::close(err);
    EXPECT_EQ(e2e::wait_child(pid), Status::exited(141));
    EXPECT_EQ(dir.read("err"), row.console);
    EXPECT_EQ(dir.read("cat.dat"), cat);
    EXPECT_EQ(dir.read("ppmdata.txt"), old_text);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "err", "ppmdata.txt"}));
  }
}

// Standard output as an output (a regular file, replaced under a temporary
// name), with the console texts diverted to standard error: a failed write
// is told there once (the line, not the note that would repeat it).
TEST(full_disk, of_standard_output_told_once) {
  TempDir dir;
  const std::string cat = star_lines(1, 40, 1);
  dir.write("cat.dat", cat);
  dir.write("o.bin", "old");
  const int out = ::open((dir / "o.bin").c_str(), O_WRONLY | O_CLOEXEC);
  const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  const auto env = e2e::with_fault(e2e::base_env(), Fault::shim("write", "o.bin", 0, ENOSPC), dir.path());
  const pid_t pid = e2e::spawn(kVestran, dir.path(), {"cat.dat", "/dev/stdout", "bn", "99"}, env, -1, out, err);
  ::close(out);
  ::close(err);
  EXPECT_EQ(e2e::wait_child(pid), Status::exited(1));
  EXPECT_EQ(dir.read("err"), kBanner + bin_format("n") + summary(40, "cat.dat", 0, 0) +
                                 bin_write_error("/dev/stdout", "No space left on device"));
  EXPECT_EQ(dir.read("o.bin"), "old");
  EXPECT_EQ(dir.read("cat.dat"), cat);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "err", "o.bin"}));
}

}  // namespace
