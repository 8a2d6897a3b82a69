// Replacing and creating outputs: an existing regular file is replaced only
// when the run has succeeded (written under a temporary name beside it, then
// renamed over it, its permission bits kept); a failed run leaves it byte
// for byte as it was and removes whatever it created. Files with more than
// one name and outputs that are no regular file are written in place, and a
// failure then says what is true of them. Two outputs that turn out to be
// one file (through a symbolic link to a missing file) are refused.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A small tmpfs at `at`, when this test may mount one (root), filled up to
// its last byte on request; unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& at) : at_(at) {
    fs::create_directory(at);
    mounted_ = geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  [[nodiscard]] bool mounted() const noexcept { return mounted_; }
  void fill() const {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// The "n" records of star_lines(1, to): the bright stars, the even ones.
std::string even_numbers(int to) {
  std::string n;
  for (int k = 2; k <= to; k += 2) n += numbers({k});
  return n;
}

struct FullCase {
  const char* name;
  const char* format;
  const char* output;  // in the folder "full"
  bool existing;       // replace a file made by a clean run, else create one
  const char* kind;    // "bin" or "text": which message
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class full_file_system : public ::testing::TestWithParam<FullCase> {};

TEST_P(full_file_system, leaves_the_old_file_or_no_file) {
  const FullCase& c = GetParam();
  TempDir dir;
  dir.write("small.dat", header_line() + star_lines(1, 40));
  dir.write("cat.dat", header_line() + star_lines(1, 20000));
  SmallTmpfs tmpfs(dir / "full");
  const std::string out = std::string("full/") + c.output;
  std::string before;
  if (c.existing) {
    const RunResult first = run_vestran(dir, {"small.dat", out, c.format});
    ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
    before = dir.read(out);
  }
  Fault fault;  // the disk full for real, or the fault injector where no tmpfs can be had
  if (tmpfs.mounted()) {
    tmpfs.fill();
  } else {
    const std::string written = c.existing ? std::string("full/.") + c.output + ".*" : out;
    fault = Fault::shim("write", written, 0, ENOSPC);
  }
  const RunResult r = run_vestran(dir, {"cat.dat", out, c.format}, fault);
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  const std::string message = "Write error on " + std::string(c.kind) + " file " + out +
                              ": No space left on device; file left as it was\n";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.describe();
  const Summary s = read_summary(r.out);
  ASSERT_TRUE(s.found) << r.describe();
  EXPECT_EQ(s.saved, 0) << "the summary counts what the file holds";
  std::vector<std::string> left = c.existing ? std::vector<std::string>{c.output} : std::vector<std::string>{};
  if (tmpfs.mounted()) left.push_back("filler");
  std::sort(left.begin(), left.end());
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir / "full")) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, left) << "no temporary or half-written file stays";
  if (c.existing) EXPECT_BYTES(before, dir.read(out), out);
}

INSTANTIATE_TEST_SUITE_P(faults, full_file_system,
    ::testing::Values(FullCase{"replace_binary", "bnmsRD", "a.bin", true, "bin"},
                      FullCase{"replace_counted_binary", "bh2nmsRD", "a.bin", true, "bin"},
                      FullCase{"create_binary", "bnmsRD", "a.bin", false, "bin"},
                      FullCase{"create_counted_binary", "bhnmsRD", "a.bin", false, "bin"},
                      FullCase{"replace_text", "t", "a.txt", true, "text"},
                      FullCase{"create_text", "tc", "a.txt", false, "text"}),
    [](const auto& p) { return std::string(p.param.name); });

// After a failed run that created its file, an append with a count header
// finds no empty file in its way.
TEST(full_file_system, a_failed_creation_does_not_block_later_appends) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  const RunResult failed = run_vestran(dir, {"cat.dat", "new.bin", "abhnmsRD", "99"},
                                       Fault::shim("write", "new.bin", 0, ENOSPC));
  EXPECT_EQ(failed.status(), Status::exited(1)) << failed.describe();
  EXPECT_FALSE(dir.exists("new.bin"));
  const RunResult again = run_vestran(dir, {"cat.dat", "new.bin", "abhnmsRD", "99"});
  EXPECT_EQ(again.status(), Status::exited(0)) << again.describe();
  EXPECT_EQ(counted_file_problem(dir.read("new.bin"), 0, 16), "");
}

// A successful replacement: the new content under the old name, with the
// old permission bits, and nothing else left in the folder.
TEST(replacement, keeps_the_permission_bits_and_leaves_no_temporary_file) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  for (const fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0664)}) {
    dir.write("a.bin", "old content");
    fs::permissions(dir / "a.bin", mode);
    const RunResult r = run_vestran(dir, {"cat.dat", "a.bin", "bn"});
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_BYTES(even_numbers(40), dir.read("a.bin"), "a.bin");
    EXPECT_EQ(fs::status(dir / "a.bin").permissions(), mode);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.bin", "cat.dat"}));
  }
}

// A folder that takes no new file (here: immutable, which root cannot get
// round either) leaves no room for a temporary file: the file is replaced
// in place, and the run says so on standard error.
TEST(replacement, in_a_folder_that_takes_no_new_file_is_in_place_with_a_note) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  fs::create_directory(dir / "sub");
  dir.write("sub/a.bin", "old content");
  const std::string sub = (dir / "sub").string();
  if (std::system(("chattr +i " + sub + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no immutable folders here";
  const RunResult r = run_vestran(dir, {"cat.dat", "sub/a.bin", "bn"});
  (void)std::system(("chattr -i " + sub).c_str());
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.err, diagnostic("cannot create a temporary file beside 'sub/a.bin': Operation not permitted; "
                              "replacing it in place"));
  EXPECT_BYTES(even_numbers(40), dir.read("sub/a.bin"), "sub/a.bin");
}

// A file with two names is written in place, so that both names see the
// new content; when that fails, the message says the file was emptied.
TEST(replacement, of_a_file_with_two_names_is_in_place_and_says_what_is_left) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  dir.write("a.bin", "old content");
  fs::create_hard_link(dir / "a.bin", dir / "b.bin");
  const RunResult ok = run_vestran(dir, {"cat.dat", "a.bin", "bn"});
  EXPECT_EQ(ok.status(), Status::exited(0)) << ok.describe();
  EXPECT_EQ(dir.read("b.bin"), dir.read("a.bin"));
  EXPECT_EQ(dir.read("a.bin").size(), 20u * 4);

  const RunResult r = run_vestran(dir, {"cat.dat", "a.bin", "bn"}, Fault::shim("write", "a.bin", 0, ENOSPC));
  EXPECT_EQ(r.status(), Status::exited(1)) << r.describe();
  EXPECT_TRUE(r.out.ends_with(summary(40, "cat.dat", 0, 0) +
                              bin_write_error_emptied("a.bin", "No space left on device")))
      << r.describe();
  EXPECT_EQ(dir.read("a.bin"), "");
  EXPECT_EQ(dir.read("b.bin"), "");
}

// An empty file with two names, written in place by a run that ends on a
// read error: cut back to nothing, as it was (it used to keep the records).
TEST(replacement, an_empty_file_written_in_place_is_put_back) {
  TempDir dir;
  const std::string cat = header_line() + star_lines(1, 4000);
  dir.write("cat.dat", cat);
  dir.write("a.bin", "");
  fs::create_hard_link(dir / "a.bin", dir / "b.bin");
  const RunResult r =
      run_vestran(dir, {"cat.dat", "a.bin", "bn"}, Fault::shim("read", "cat.dat", cat.size() / 2, EIO));
  EXPECT_EQ(r.status(), Status::exited(2)) << r.describe();
  EXPECT_EQ(dir.read("a.bin"), "");
  EXPECT_EQ(dir.read("b.bin"), "");
}

// A count header needs an output that can seek: a FIFO is refused before
// anything is written (and before its open would wait for a reader).
TEST(replacement, a_count_header_on_a_fifo_is_refused_up_front) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  ASSERT_EQ(mkfifo((dir / "out.bin").c_str(), 0644), 0);
  for (const char* format : {"bhn", "abhn"}) {
    const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", format});
    const std::string refusal = "Can't write bin file out.bin: it cannot seek, so its star count cannot be written\n";
    EXPECT_EQ(r.status(), Status::exited(status_of(refusal))) << r.describe();
    std::string why;
    EXPECT_TRUE(text_equal(kBanner + bin_format("n") + refusal, r.out, "stdout", &why)) << why;
  }
}

// chattr +a: appends without a count header go through O_APPEND; with one
// the run is refused up front, since the count could not be rewritten.
TEST(replacement, an_append_only_file_takes_appends_but_no_count_header) {
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 40));
  dir.write("plain.bin", "old");
  dir.write("counted.bin", std::string(4, '\0'));
  const std::string chattr = "chattr +a " + (dir / "plain.bin").string() + " " + (dir / "counted.bin").string();
  if (std::system((chattr + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no append-only files here";
  const RunResult plain = run_vestran(dir, {"cat.dat", "plain.bin", "abn"});
  const RunResult counted = run_vestran(dir, {"cat.dat", "counted.bin", "abhn"});
  (void)std::system(("chattr -a " + (dir / "plain.bin").string() + " " + (dir / "counted.bin").string()).c_str());
  EXPECT_EQ(plain.status(), Status::exited(0)) << plain.describe();
  EXPECT_BYTES("old" + even_numbers(40), dir.read("plain.bin"), "plain.bin");
  const std::string refusal =
      cant_append("counted.bin", "it takes appends only, so its star count cannot be rewritten");
  EXPECT_EQ(counted.status(), Status::exited(status_of(refusal))) << counted.describe();
  EXPECT_TRUE(counted.out.ends_with(refusal)) << counted.describe();
  EXPECT_BYTES(std::string(4, '\0'), dir.read("counted.bin"), "counted.bin");
}

// ppmdata.txt -> a.bin with no a.bin, and the other way round: the names
// differ and neither file is there before the run, yet both outputs would
// be one file. Refused once both are open; what the run created is removed.
TEST(both_outputs, through_a_dangling_symbolic_link_are_refused) {
  struct Row {
    const char* link;
    const char* target;
  };
  for (const Row& row : {Row{"ppmdata.txt", "a.bin"}, Row{"a.bin", "ppmdata.txt"}}) {
    SCOPED_TRACE(row.link);
    TempDir dir;
    dir.write("cat.dat", header_line() + star_lines(1, 40));
    fs::create_symlink(row.target, dir / row.link);
    const RunResult r = run_vestran(dir, {"cat.dat", "a.bin", "fth", "99"});
    const std::string refusal = is_also_the_bin_file("ppmdata.txt");
    EXPECT_EQ(r.status(), Status::exited(status_of(refusal))) << r.describe();
    std::string why;
    EXPECT_TRUE(text_equal(kBanner + bin_format("nmsRD") + creating_text("ppmdata.txt") + refusal, r.out, "stdout",
                           &why))
        << why;
    std::vector<std::string> left = {row.link, "cat.dat"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.list(), left) << "the link's target is not left behind";
    EXPECT_TRUE(fs::is_symlink(dir / row.link));
  }
}

}  // namespace
