// The refusals that protect files: an output that is the catalogue by any
// name, both outputs one file, a file holding catalogue lines that would be
// replaced, an append that would damage its file, and
// the same checks on the opened descriptor.
#include "writing/file_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "run/messages.h"
#include "writing/binary_star_file.h"

namespace vestran {
namespace {

// Puts real files in a temporary folder and compares what the output checks say with the exact
// refusal text, an empty text meaning that the run may go on. The first fixture gives the
// catalogue a hard link and a symbolic link; its status is taken with stat and handed to
// check_outputs, or compared with an output's status by check_opened_output. The second fixture
// has one append target: check_append_target fills an AppendPlan from the settings, and
// check_locked_append takes that plan again together with an open descriptor and its fstat result.
struct stat status_of(const std::string& name) {
  struct stat st = {};
  EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
  return st;
}

// A folder with the catalogue cat.dat, a hard link and a symbolic link to
// it, and an unrelated file other.dat.
class output_checks : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in dir_, so path() gives usable names only after
    // this call. A failed ASSERT here also keeps the test body from running.
    ASSERT_NE(mkdtemp(dir_), nullptr);
    cat_ = path("cat.dat");
    write(cat_, "catalogue");
    write(path("other.dat"), "other");
    // A hard link has the device and inode numbers of cat.dat itself. The symbolic link below has
    // an inode of its own, but stat follows it and reports the catalogue's numbers.
    ASSERT_EQ(link(cat_.c_str(), path("hard.dat").c_str()), 0);
    ASSERT_EQ(symlink(cat_.c_str(), path("soft.dat").c_str()), 0);
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so every file must be named here. A test that makes
    // further files has to remove them itself.
    for (const char* n : {"cat.dat", "other.dat", "hard.dat", "soft.dat"})
      std::remove(path(n).c_str());
    rmdir(dir_);
  }
  std::string path(std::string_view name) const {
    return std::string(dir_) + "/" + std::string(name);
  }
  // Mode "wb" empties an existing file first. A failed ASSERT leaves only this helper, not the
  // test that called it.
  static void write(const std::string& name, std::string_view bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // A writable array, not a pointer to a literal, because mkdtemp changes it in place.
  char dir_[32] = "/tmp/vestran_safe_XXXXXX";
  std::string cat_;
};

TEST_F(output_checks, catalogue_by_any_name_and_one_file_for_both_outputs) {
  // One run's output settings and the whole message expected for them, line feed included.
  struct Row {
    const char* name;
    int iBIN, iTEX;
    std::string bfile, tfile;
    std::string refusal;  // empty: the run may go on
  };
  // Another spelling that resolves to the same file, so comparing the names as text would not find
  // it.
  const std::string dot = std::string(dir_) + "/./cat.dat";
  // Where both outputs are the catalogue, the expected text names the text file, which fixes the
  // order of the checks. In the row with new.out neither output exists, so there are no inode
  // numbers to compare, and the folder sub is never made, so the system cannot resolve that path
  // either: the match has to come from the names.
  const Row rows[] = {
      {"binary output is the catalogue by a hard link", 1, 0, path("hard.dat"), "",
       "Can't write bin file " + path("hard.dat") + ": it is the data file\n"},
      {"text output is the catalogue by a symbolic link", 0, 1, "", path("soft.dat"),
       "Can't write text file " + path("soft.dat") + ": it is the data file\n"},
      {"text output is the catalogue by another path", 0, 1, "", dot,
       "Can't write text file " + dot + ": it is the data file\n"},
      {"the text check comes first", 1, 1, cat_, cat_,
       "Can't write text file " + cat_ + ": it is the data file\n"},
      {"both outputs one existing file", 1, 1, path("other.dat"), path("./other.dat"),
       "Can't write text file " + path("./other.dat") + ": it is also the bin file\n"},
      {"both outputs one new file", 1, 1, path("new.out"), path("sub/../new.out"),
       "Can't write text file " + path("sub/../new.out") + ": it is also the bin file\n"},
      {"an output that is switched off is not looked at", 0, 1, cat_, path("other.dat"), ""},
      {"two different files", 1, 1, path("other.dat"), path("new.txt"), ""},
  };
  const struct stat catalogue = status_of(cat_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunSettings s;
    s.iBIN = row.iBIN;
    s.iTEX = row.iTEX;
    s.bfile = row.bfile;
    s.tfile = row.tfile;
    AppendPlan plan;
    // A passing outcome renders as an empty text, so this one comparison covers both refusals and
    // runs that may go on.
    EXPECT_EQ(render(check_outputs(s, catalogue, 0, plan)).text, row.refusal);
  }
}

// What a file to be replaced may hold. PPM star lines (131 characters and
// CR LF) and a catalogue of bare 69-character lines widened by extras are
// refused; everything vestran itself writes, and text that merely has long
// lines, is not.
TEST(catalogue_lines, only_catalogue_star_lines_count) {
  const std::string ppm =
      "      1 BD-06  230  5.5 B5 16 43 56.215  -06 23 38.64  -0.0037 -0.004 12  3 18 11 20 43 "
      "1955.04 1956.01 D             -0.19 Z334 32";
  // The rows below cut and patch this line by position, so its length has to be right first. The
  // line end is not part of the 131.
  ASSERT_EQ(ppm.size(), 131u);
  // 14 characters and 117 blanks make 131, the width of a star line, so the header cannot be told
  // from one by its length.
  const std::string header = "N   PPM header" + std::string(117, ' ');
  const std::string copied =  // a copied line: 69 characters and a line feed
      "      1 BD-06  230  5.5 B5 16 43 56.215  -06 23 38.64  -0.0037 -0.004\n";
  const std::string formatted = "     1  5.5 B5  16.732282  -6.3940667 -0.0037 -0.004\r\n";
  // A formatted line of absurd values, far wider than any catalogue line,
  // still has 7 words.
  const std::string wide_formatted =
      "1234567 " + std::string(120, '9') + ".0 B5  16.732282  -6.3940667 -0.0037 -0.004\r\n";
  // The line is longer than 100 characters, so its width alone would not rule it out.
  const std::string prose(
      "This is a note about the catalogue, written by hand, long enough to pass one hundred "
      "characters on its line.\n");
  struct Row {
    const char* name;
    std::string head;
    bool holds;
  };
  // The 100 and 99 character rows fix the shortest line that counts. The rows with a tab or
  // another number replace characters one for one and keep the length at 131, so only the changed
  // columns can decide. The binary prefix needs its explicit length 4, because it starts with a
  // zero byte, and it ends in a line feed, so that the star line behind it starts a line.
  const Row rows[] = {
      {"a PPM star line with CR LF", ppm + "\r\n", true},
      {"a PPM star line with LF", ppm + "\n", true},
      {"star lines behind a header", header + "\r\n" + ppm + "\r\n" + ppm + "\r\n", true},
      {"a star line after a binary prefix", std::string("\0\1\2\n", 4) + ppm + "\n", true},
      {"a 100-character star line", ppm.substr(0, 100) + "\n", true},
      {"a 99-character star line", ppm.substr(0, 99) + "\n", false},
      {"a star line not ended by a line feed (cut by the look)", ppm, false},
      {"the header alone", header + "\r\n", false},
      {"copied lines", copied + copied, false},
      {"formatted lines", formatted + formatted, false},
      {"a formatted line of absurd values", wide_formatted, false},
      {"prose with long lines", prose + prose, false},
      {"a star line with a tab in it", ppm.substr(0, 50) + "\t" + ppm.substr(51) + "\n", false},
      {"a number not right-aligned in columns 1-7", "1      " + ppm.substr(7) + "\n", false},
      {"a number with a sign", "     -1" + ppm.substr(7) + "\n", false},
      {"blank columns 1-7", "       " + ppm.substr(7) + "\n", false},
      {"binary records", std::string(4096, '\0'), false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(holds_catalogue_lines(row.head), row.holds);
  }
}

// The files here are not the catalogue under another name, so a refusal can come only from what
// they hold.
TEST_F(output_checks, a_file_holding_catalogue_lines_is_never_replaced) {
  const std::string ppm =
      "      1 BD-06  230  5.5 B5 16 43 56.215  -06 23 38.64  -0.0037 -0.004 12  3 18 11 20 43 "
      "1955.04 1956.01 D             -0.19 Z334 32\r\n";
  // Looked at: the first kReplaceLookBytes only.
  const std::string far(kReplaceLookBytes, 'x');
  write(path("p.dat"), ppm + ppm);
  // The star line starts at offset kReplaceLookBytes + 1, behind the x's and the line feed, and so
  // lies wholly outside the part that is looked at.
  write(path("late.dat"), far + "\n" + ppm);
  struct Row {
    const char* name;
    int iBIN, iTEX, iAPP;
    std::string bfile, tfile;
    std::string refusal;
  };
  // The first row and the append row name the same p.dat: only a run that would replace its bytes
  // is refused. The name with "x" added is a file that does not exist.
  const Row rows[] = {
      {"binary output", 1, 0, 0, path("p.dat"), "",
       "Can't write bin file " + path("p.dat") + ": it holds catalogue lines\n"},
      {"text output", 0, 1, 0, "", path("p.dat"),
       "Can't write text file " + path("p.dat") + ": it holds catalogue lines\n"},
      {"binary output beside a new text file", 1, 1, 0, path("p.dat"), path("p.dat") + "x",
       "Can't write bin file " + path("p.dat") + ": it holds catalogue lines\n"},
      {"appending changes nothing of it: allowed", 1, 1, 1, path("p.dat"), path("q.txt"), ""},
      {"catalogue lines past the first block are not looked for", 1, 0, 0, path("late.dat"), "", ""},
      {"a file that does not exist", 1, 1, 0, path("new.bin"), path("new.txt"), ""},
      {"a device", 1, 0, 0, "/dev/null", "", ""},
  };
  const struct stat catalogue = status_of(cat_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunSettings s;
    s.iBIN = row.iBIN;
    s.iTEX = row.iTEX;
    s.iAPP = row.iAPP;
    s.bfile = row.bfile;
    s.tfile = row.tfile;
    AppendPlan plan;
    EXPECT_EQ(render(check_outputs(s, catalogue, 0, plan)).text, row.refusal);
  }
  // TearDown does not know these two files, and its rmdir would fail if they stayed.
  std::remove(path("p.dat").c_str());
  std::remove(path("late.dat").c_str());
}

TEST_F(output_checks, opened_output_that_is_the_catalogue) {
  const struct stat catalogue = status_of(cat_);
  // The kind passed in is the one that comes back when both statuses are of one file, so the
  // caller chooses whether the message is about the binary or the text output.
  EXPECT_EQ(check_opened_output(status_of(path("hard.dat")), catalogue,
                                Outcome::Kind::bin_is_catalogue, "hard.dat")
                .kind(),
            Outcome::Kind::bin_is_catalogue);
  EXPECT_TRUE(check_opened_output(status_of(path("other.dat")), catalogue,
                                  Outcome::Kind::bin_is_catalogue, "x")
                  .ok());
  // Not a regular file: a device is never the catalogue, even with equal numbers.
  struct stat device = catalogue;
  // Only the type and mode bits change. Device and inode numbers stay equal to the catalogue's, so
  // the file type alone must make the check pass.
  device.st_mode = S_IFCHR | 0666;
  EXPECT_TRUE(check_opened_output(device, catalogue, Outcome::Kind::text_is_catalogue, "x").ok());
}

// --- append with a count header ----------------------------------------------

class append_target : public ::testing::Test {
 protected:
  // Only the name is set and no file is made, so a test that writes nothing sees a missing target.
  void SetUp() override {
    ASSERT_NE(mkdtemp(dir_), nullptr);
    path_ = std::string(dir_) + "/stars.bin";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_);
  }
  // Replaces the whole content, so the rows of a table can use the same path one after another.
  void write_file(std::string_view bytes) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Settings for a binary append with a count header: iHbytes is the pad behind the 4-byte count,
  // iRbytes the pad behind each record.
  RunSettings settings(const char* fmtmp, std::int64_t iHbytes, std::int64_t iRbytes) {
    RunSettings s;
    s.bfile = path_;
    s.iBIN = s.iAPP = s.iHEAD = 1;
    s.fmtmp = fmtmp;
    s.iHbytes = iHbytes;
    s.iRbytes = iRbytes;
    return s;
  }
  // The check with the record length of the settings' own layout.
  static Outcome check(const RunSettings& s, AppendPlan& plan) {
    return check_append_target(s, record_length(s.fmtmp, s.iRbytes), plan);
  }
  char dir_[32] = "/tmp/vestran_safe_XXXXXX";
  std::string path_;
};

TEST_F(append_target, missing_file_is_fine) {
  AppendPlan plan;
  EXPECT_TRUE(check(settings("n", 0, 0), plan).ok());
  // A missing target is no refusal; the plan records it, and the check on the opened file depends
  // on that.
  EXPECT_FALSE(plan.exists);
}

TEST_F(append_target, matching_file_gives_its_count) {
  // count 2, header pad 2, two records of "n" plus one pad byte.
  write_file(
      std::string("\x02\x00\x00\x00"
                  "\x00\x00"
                  "AAAAx"
                  "BBBBx",
                  16));
  AppendPlan plan;
  // The size fits exactly: 4 + 2 + 2 x (4 + 1) = 16 bytes.
  EXPECT_TRUE(check(settings("n", 2, 1), plan).ok());
  EXPECT_TRUE(plan.exists);
  EXPECT_EQ(plan.count, 2);
}

TEST_F(append_target, refusals_name_the_file_and_the_sizes) {
  struct Row {
    const char* name;
    std::string content;
    const char* fmtmp;
    std::int64_t iHbytes;
    std::string why;
  };
  // A file that exists but is empty is refused, unlike a missing one. Count 3 with 8 bytes of
  // records gives 12 bytes where 4 + 0 + 3 x 4 = 16 are due. The negative counts would not fit the
  // size either, so their text shows that the sign is looked at first. The literals are split
  // before "AAAA" because A is a hex digit and would be read as part of the escape.
  const Row rows[] = {
      {"empty file", "", "n", 0, "0 bytes are too few to hold a star count"},
      {"three bytes", std::string("\x01\x00\x00", 3), "n", 0,
       "3 bytes are too few to hold a star count"},
      {"count does not match the size",
       std::string("\x03\x00\x00\x00"
                   "AAAABBBB",
                   12),
       "n", 0, "12 bytes do not match its star count 3 (expected 4 + 0 + 3 x 4 = 16 bytes)"},
      {"another header pad",
       std::string("\x01\x00\x00\x00"
                   "AAAA",
                   8),
       "n", 2, "8 bytes do not match its star count 1 (expected 4 + 2 + 1 x 4 = 10 bytes)"},
      {"negative count", std::string("\xff\xff\xff\xff", 4), "n", 0,
       "its first 4 bytes hold -1, not a star count"},
      {"negative count with records behind it",
       std::string("\x00\x00\x00\x80"
                   "AAAA",
                   8),
       "n", 0, "its first 4 bytes hold -2147483648, not a star count"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(row.content);
    AppendPlan plan;
    const Outcome refusal = check(settings(row.fmtmp, row.iHbytes, 0), plan);
    EXPECT_EQ(render(refusal).text, "Can't append to bin file " + path_ + ": " + row.why + "\n");
  }
}

// The check again under the lock, on the opened file: what another run did
// in between (appended, created the file) is taken as it is now; a file
// that lost its bytes, or no longer matches its count, is refused.
TEST_F(append_target, locked_recheck_reads_the_count_again) {
  const std::string one = std::string("\x01\x00\x00\x00", 4) + "AAAA";
  const std::string two = std::string("\x02\x00\x00\x00", 4) + "AAAABBBB";
  // A plan from a real check of the one-record file; it stands for the check made before the file
  // is opened.
  AppendPlan checked_one;
  write_file(one);
  ASSERT_TRUE(check(settings("n", 0, 0), checked_one).ok());
  struct Row {
    const char* name;
    AppendPlan plan;
    std::string now;  // the file when it is opened
    std::string refusal;  // after "Can't append to bin file NAME: "
    bool starts_new;
    std::int32_t count;
  };
  // The same empty file is started as new when the plan found nothing, but refused when the plan
  // had seen bytes.
  const Row rows[] = {
      {"the file checked, unchanged", checked_one, one, "", false, 1},
      {"another run appended since", checked_one, two, "", false, 2},
      {"missing at the check, made by another run since", AppendPlan{}, two, "", false, 2},
      {"missing at the check, empty now: made as new", AppendPlan{}, "", "", true, 0},
      {"checked with bytes, empty now", checked_one, "", "it changed while the run was starting",
       false, 0},
      {"grown past its count", checked_one, one + "C",
       "9 bytes do not match its star count 1 (expected 4 + 0 + 1 x 4 = 8 bytes)", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(row.now);
    const RunSettings s = settings("n", 0, 0);
    const int fd = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    // Taken from the descriptor and not from the path, so it describes the very file that was
    // opened.
    ASSERT_EQ(fstat(fd, &st), 0);
    // Both results start with values no passing row expects, so a call that leaves them unset
    // fails the test.
    bool starts_new = !row.starts_new;
    std::int32_t count = -1;
    // The 4 is the record length of layout "n" without a pad.
    const Outcome o = check_locked_append(s, 4, row.plan, fd, st, starts_new, count);
    ::close(fd);
    EXPECT_EQ(render(o).text,
              row.refusal.empty() ? "" : "Can't append to bin file " + path_ + ": " + row.refusal + "\n");
    // After a refusal neither result is compared; the values in those rows are only fillers.
    if (row.refusal.empty()) {
      EXPECT_EQ(starts_new, row.starts_new);
      EXPECT_EQ(count, row.count);
    }
  }
}

// An append-only file (chattr +a) takes no count header rewrite: refused
// before anything is written.
TEST_F(append_target, append_only_file_is_refused) {
  // Count 1 and one 4-byte record match, so only the attribute can cause the refusal.
  write_file(std::string("\x01\x00\x00\x00", 4) + "AAAA");
  const std::string chattr = "chattr +a " + path_ + " 2>/dev/null";
  // Setting the attribute needs privileges and a file system that has it; without them the test is
  // skipped and not failed.
  if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "no append-only files here (needs root)";
  AppendPlan plan;
  // The attribute is cleared right after the check, because TearDown could not remove an
  // append-only file.
  const Outcome o = check(settings("n", 0, 0), plan);
  (void)std::system(("chattr -a " + path_).c_str());
  EXPECT_EQ(render(o).text, "Can't append to bin file " + path_ +
                                ": it takes appends only, so its star count cannot be rewritten\n");
}

}  // namespace
}  // namespace vestran
