// A whole run on temporary files, with the console in memory and a keyboard
// that presses a key at a chosen pass of the loop.
#include "run/run.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "run/messages.h"
#include "support/string_console.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::hex_bytes;
using test::with;

// Presses a key at pass `press_at` (never when negative); remembers every
// pass it was asked about.
class FakeKeys final : public KeySource {
 public:
  FakeKeys(long press_at, std::vector<long>& seen) : press_at_(press_at), seen_(seen) {}
  // The pass is recorded before the comparison, so the list also holds the pass that presses the
  // key. The test is for equality, so asking about a later pass gives false again.
  bool key_pressed(long pass) override {
    seen_.push_back(pass);
    return pass == press_at_;
  }

 private:
  long press_at_;
  // Held by reference, so the vector must outlive this object. run_with passes the passes list of
  // its own Result, which lives past the call to run.
  std::vector<long>& seen_;
};

// A star line with its number and magnitude, CR LF ended.
std::string star(int number, const char* magnitude) {
  // Seven characters and the closing null fill the array exactly. Star 1 becomes six blanks and a
  // 1; a number of eight digits would lose its last digit.
  char num[8];
  std::snprintf(num, sizeof num, "%7d", number);
  return with(with(test::kStarLine, test::column::number, num), test::column::magnitude, magnitude) +
         "\r\n";
}

// Magnitudes 5.5, 7.1, 2.0, -1.5, 6.1: the default window (-99, 6] selects
// stars 1, 3 and 4.
const std::string kStars =
    star(1, " 5.5") + star(2, " 7.1") + star(3, " 2.0") + star(4, "-1.5") + star(5, " 6.1");
// A line starting with N is read but not counted: with this header before kStars the summary still
// says 5 lines.
const std::string kHeader = "N   invented catalogue for the run tests\r\n";

// The expected closing message. saved counts the stars of this run alone, while total also takes
// in the count found in the header of a file that is appended to.
std::string summary(long lines, const std::string& name, long saved, long total) {
  return "\nProcessed " + std::to_string(lines) + " lines in " + name + ", saved " +
         std::to_string(saved) + " stars (" + std::to_string(total) + " total).\n";
}

class run_test : public ::testing::Test {
 protected:
  // The old folder is noted before anything changes, because TearDown goes back to it. mkdtemp
  // must run before chdir, since it turns dir_ into the name of a real folder. From then on the
  // tests can use bare file names.
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_NE(mkdtemp(dir_), nullptr);
    ASSERT_EQ(chdir(dir_), 0);
  }
  // files() gives bare names, so the removal has to happen while the temporary folder is still the
  // current one. rmdir removes only an empty folder and therefore comes last.
  void TearDown() override {
    for (const std::string& f : files()) std::remove(f.c_str());
    EXPECT_EQ(chdir(old_cwd_), 0);
    rmdir(dir_);
  }

  // Binary mode keeps the CR LF pairs as given, and an existing file is replaced. The stream is a
  // temporary that closes at the end of the statement, so the bytes are in the file before a run
  // reads it.
  static void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, just as an empty file does.
  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names come back sorted, so comparisons do not depend on the order readdir returns. dir_ is
  // an absolute path, which makes this work from any current folder.
  std::set<std::string> files() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_)) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
      }
      closedir(d);
    }
    return names;
  }

  struct Result {
    int status;
    std::string console;
    std::string notes;  // standard error
    std::vector<long> passes;
  };
  // argv borrows the characters of args, so args must stay alive until run returns. The null at
  // the end is not counted: one argument gives three entries and an argc of 2.
  static Result run_with(const std::vector<std::string>& args, long press_at = -1) {
    std::vector<const char*> argv{"vestran"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    StringConsole console;
    Result r;
    // The lambda holds r and press_at by reference, so the key source it makes writes its passes
    // straight into the result returned below.
    RunEnvironment env{console, [&](const struct stat&) {
                         return std::make_unique<FakeKeys>(press_at, r.passes);
                       }};
    r.status = run(static_cast<int>(argv.size() - 1), argv.data(), env);
    r.console = console.text();
    r.notes = console.notes();
    return r;
  }

  char old_cwd_[4096] = {};
  // mkdtemp replaces the six X characters in place, which is why this is a writable array and not
  // a pointer to a literal.
  char dir_[32] = "/tmp/vestran_run_XXXXXX";
};

const std::string kBanner(msg::kBanner);

// The format nm has none of b, f or t, so no output is selected and out.bin must not appear,
// though the window still picks three stars.
TEST_F(run_test, counting_run_creates_no_file) {
  write_file("cat.dat", kHeader + kStars);
  const Result r = run_with({"cat.dat", "out.bin", "nm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner + "No output file specified! Counting stars...\n" +
                           summary(5, "cat.dat", 3, 3));
  EXPECT_EQ(files(), std::set<std::string>{"cat.dat"});
}

TEST_F(run_test, default_run_writes_16_byte_records) {
  write_file("cat.dat", kHeader + kStars);
  const Result r = run_with({"cat.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBanner + "Binary Format string: nmsRD\n" + summary(5, "cat.dat", 3, 3));
  const std::string bin = read_file("ppmdat.bin");
  // Three selected stars at 16 bytes each; the records start at offsets 0, 16 and 32.
  ASSERT_EQ(bin.size(), 48u);
  // Number and magnitude code of each record: stars 1, 3 and 4.
  EXPECT_EQ(hex_bytes(bin.substr(0, 6)), "01 00 00 00 26 02");   // 550
  EXPECT_EQ(hex_bytes(bin.substr(16, 6)), "03 00 00 00 c8 00");  // 200
  // Low byte first, 6b ff is 0xff6b, or 65387 - 65536 = -149. The code expected for -1.5 is thus
  // one above -150, and a change in rounding would show here.
  EXPECT_EQ(hex_bytes(bin.substr(32, 6)), "04 00 00 00 6b ff");  // -149
}

TEST_F(run_test, key_press_ends_the_run_after_the_line_in_hand) {
  struct Row {
    const char* name;
    std::string catalogue;
    long press_at;
    long lines, saved;
    std::vector<long> passes;
  };
  // The key is asked for once per pass, after the line was handled: a press at pass 1 leaves two
  // lines, of which star 2 at 7.1 lies outside the window. When the last line ends in a line feed,
  // the end is met only by a sixth pass. Without it the fifth pass meets the end itself.
  const Row rows[] = {
      {"key at pass 0 handles exactly one line", kStars, 0, 1, 1, {0}},
      {"key at pass 1 handles two lines", kStars, 1, 2, 1, {0, 1}},
      {"key at the last line", kStars, 4, 5, 3, {0, 1, 2, 3, 4}},
      {"no key: one more pass meets the end", kStars, -1, 5, 3, {0, 1, 2, 3, 4, 5}},
      {"key at the final pass", kStars, 5, 5, 3, {0, 1, 2, 3, 4, 5}},
      {"key at pass 0 on a header line", kHeader + kStars, 0, 0, 0, {0}},
      {"last line without line feed is handled once", kStars.substr(0, kStars.size() - 2), -1, 5,
       3, {0, 1, 2, 3, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file("cat.dat", row.catalogue);
    const Result r = run_with({"cat.dat", "out.bin", "bn"}, row.press_at);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, kBanner + "Binary Format string: n\n" +
                             summary(row.lines, "cat.dat", row.saved, row.saved));
    EXPECT_EQ(r.passes, row.passes);
    // The format bn writes just the four-byte number per star. Every row reuses out.bin, so the
    // size also proves that a run without a starts the file afresh.
    EXPECT_EQ(read_file("out.bin").size(), static_cast<std::size_t>(4 * row.saved));
    // A stop by a key is told on standard error with the lines counted.
    EXPECT_EQ(r.notes, row.press_at >= 0 && row.press_at < static_cast<long>(row.passes.size())
                           ? msg::stopped_by_key(row.lines)
                           : "");
  }
}

TEST_F(run_test, count_header_is_updated_after_an_early_stop) {
  write_file("cat.dat", kStars);
  // Passes 0 to 2 handle stars 1 (selected), 2 (outside) and 3 (selected).
  const Result first = run_with({"cat.dat", "out.bin", "bhn"}, 2);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.console, kBanner + "Binary Format string: n\n" + summary(3, "cat.dat", 2, 2));
  // The h puts a four-byte star count before the records: 2, then stars 1 and 3.
  EXPECT_EQ(hex_bytes(read_file("out.bin")), "02 00 00 00 01 00 00 00 03 00 00 00");

  const Result second = run_with({"cat.dat", "out.bin", "abhn"}, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.console, kBanner + "Binary Format string: n\n" + summary(1, "cat.dat", 1, 3));
  // The second run stops after one line and saves star 1 again. Its record goes to the end,
  // duplicates are kept, and the count at the front is rewritten from 2 to 3.
  EXPECT_EQ(hex_bytes(read_file("out.bin")), "03 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00");
}

TEST_F(run_test, append_with_header_pad_adds_no_second_pad) {
  write_file("cat.dat", kStars);
  ASSERT_EQ(run_with({"cat.dat", "out.bin", "bh2n"}).status, 0);
  // h2 adds two zero bytes after the count, so the file has 4 + 2 + 3 * 4 = 18 bytes.
  EXPECT_EQ(hex_bytes(read_file("out.bin")), "03 00 00 00 00 00 01 00 00 00 03 00 00 00 04 00 00 00");
  const Result again = run_with({"cat.dat", "out.bin", "abh2n"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.console, kBanner + "Binary Format string: n\n" + summary(5, "cat.dat", 3, 6));
  // Appending adds 12 bytes of records and raises the count to 6, giving 30 bytes with a single
  // pad.
  EXPECT_EQ(hex_bytes(read_file("out.bin")),
            "06 00 00 00 00 00 01 00 00 00 03 00 00 00 04 00 00 00 "
            "01 00 00 00 03 00 00 00 04 00 00 00");
}

TEST_F(run_test, text_file_formatted_and_copied) {
  const std::string example = test::example_line();
  write_file("cat.dat", kHeader + example + "\r\n" + example.substr(0, 40) + "\r\n");
  // Only a text file: it takes the output name, here the default one.
  const Result formatted = run_with({"cat.dat", "ppmdat.bin", "t", "99"});
  EXPECT_EQ(formatted.status, 0);
  EXPECT_EQ(formatted.console,
            kBanner + "Creating Text file:   ppmdat.bin\n" + summary(2, "cat.dat", 2, 2));
  EXPECT_EQ(read_file("ppmdat.bin"),
            "100001  9.2 K0  12.582441 -0.5000000 -0.0012 +0.012\r\n"
            "100001  9.2 K0  12.582441 +0.0000000 +0.0000 +0.000\r\n");  // 40 characters

  const Result copied = run_with({"cat.dat", "copy.txt", "tc", "99"});
  EXPECT_EQ(copied.status, 0);
  // A copied line loses its CR LF, is filled with blanks to 69 characters (40 + 29) and gets one
  // line feed, so each takes 70 bytes.
  EXPECT_EQ(read_file("copy.txt"), example + "\n" + example.substr(0, 40) + std::string(29, ' ') + "\n");

  const Result appended = run_with({"cat.dat", "copy.txt", "tca", "99"});
  // A text file carries no count, so the total starts again at 2 although the file now holds four
  // lines.
  EXPECT_EQ(appended.console,
            kBanner + "Creating Text file:   copy.txt\n" + summary(2, "cat.dat", 2, 2));
  EXPECT_EQ(read_file("copy.txt").size(), 4 * 70u);
}

TEST_F(run_test, set_up_failures_print_one_line_and_exit_with_its_length) {
  write_file("cat.dat", kStars);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // The row with ./cat.dat shows that another spelling of the catalogue's path is recognised too.
  // In the last row the text file takes its default name, ppmdata.txt, because b already uses the
  // output name, and the two collide.
  const Row rows[] = {
      {"missing default catalogue", {}, "Can't read data file ppmnorth.dat\n"},  // 34
      {"missing catalogue", {"none.dat"}, "Can't read data file none.dat\n"},
      {"binary output is the catalogue", {"cat.dat", "cat.dat"},
       "Can't write bin file cat.dat: it is the data file\n"},
      {"text output is the catalogue", {"cat.dat", "./cat.dat", "t"},
       "Can't write text file ./cat.dat: it is the data file\n"},
      {"both outputs one file", {"cat.dat", "ppmdata.txt", "bt"},
       "Can't write text file ppmdata.txt: it is also the bin file\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = run_with(row.args);
    EXPECT_EQ(r.status, static_cast<int>(row.message.size()));
    EXPECT_EQ(r.console.substr(0, kBanner.size()), kBanner);
    EXPECT_TRUE(r.console.ends_with(row.message)) << r.console;
    EXPECT_EQ(r.console.find("Processed"), std::string::npos);
    // The refusal comes before the loop, so the keyboard is never asked. The checks below make
    // sure no output file is left behind and the catalogue keeps its bytes.
    EXPECT_TRUE(r.passes.empty());
    EXPECT_EQ(files(), std::set<std::string>{"cat.dat"});
    EXPECT_EQ(read_file("cat.dat"), kStars);
  }
  // An exit status keeps only eight bits. A length of 300 becomes 300 - 256 = 44, and 256 would
  // wrap to 0 and read as success, so it gives 255.
  EXPECT_EQ(setup_failure_status(std::string("Can't read data file ppmnorth.dat\n").size()), 34);
  EXPECT_EQ(setup_failure_status(256), 255);  // never 0
  EXPECT_EQ(setup_failure_status(300), 44);
}

TEST_F(run_test, usage_and_empty_catalogue) {
  const Result usage = run_with({"/"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.console, kBanner + std::string(msg::kUsage));
  EXPECT_TRUE(files().empty());

  write_file("empty.dat", "");
  const Result empty = run_with({"empty.dat", "out.bin", "bn"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.console, kBanner + "Binary Format string: n\n" + summary(0, "empty.dat", 0, 0));
  // Even an empty catalogue takes one pass, in which the end is met.
  EXPECT_EQ(empty.passes, std::vector<long>{0});
  EXPECT_EQ(read_file("out.bin"), "");
}

}  // namespace
}  // namespace vestran
