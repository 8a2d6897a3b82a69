// A run keeps its outputs only when it reaches the end of the catalogue (or
// a key stops it); every other ending leaves each file byte for byte as it
// was and no new one. Here: outputs that are compressed files, appends that
// would break a counted file, temporary files that cannot be made or whose
// names are planted, SIGKILL at random moments, crossed outputs of two runs
// at once, and extended attributes kept over a replacement.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

const fs::path kVestran = vestran_binary();

std::string refused_bin(const std::string& name, const std::string& what) {
  return "Can't write bin file " + name + ": it is " + what + "\n";
}

// Every compressed or archive signature, as the file to be replaced: refused,
// the file untouched (the harness checks every file of the folder).
TEST(all_or_nothing, compressed_files_are_never_replaced) {
  using namespace std::string_literals;
  struct Sig {
    const char* what;
    std::string bytes;
  };
  std::string tar(512, '\0');
  tar.replace(257, 6, "ustar\0"s);
  const std::vector<Sig> sigs = {
      {"gzip-compressed", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03rest"s},
      {"bzip2-compressed", "BZh91AY&SYrest"s},
      {"xz-compressed", "\xfd" "7zXZ\x00rest"s},
      {"zstd-compressed", "\x28\xb5\x2f\xfdrest"s},
      {"lz4-compressed", "\x04\x22\x4d\x18rest"s},
      {"a zip archive", "PK\x03\x04rest"s},
      {"a 7z archive", "7z\xbc\xaf\x27\x1crest"s},
      {"a tar archive", tar},
  };
  std::vector<Case> cases;
  for (const Sig& sig : sigs) {
    const std::string line = refused_bin("south.dat.gz", sig.what);
    cases.push_back({.name = sig.what,
                     .given = {{"north.dat", catalogue_of(10)}, {"south.dat.gz", sig.bytes}},
                     .args = {"north.dat", "south.dat.gz"},
                     .out = kBanner + bin_format("nmsRD") + line,
                     .err = "vestran: will not replace bin file 'south.dat.gz': it is " + std::string(sig.what) +
                            ", which no output of vestran is (arguments swapped?)\n",
                     .status = status_of(line)});
  }
  const std::string text_line = "Can't write text file sel.txt: it is gzip-compressed\n";
  cases.push_back({.name = "as the text file",
                   .given = {{"ppm.dat", catalogue_of(10)}, {"sel.txt", sigs[0].bytes}},
                   .args = {"ppm.dat", "sel.txt", "t"},
                   .out = kBanner + text_line,
                   .err = "vestran: will not replace text file 'sel.txt': it is gzip-compressed, which no "
                          "output of vestran is (arguments swapped?)\n",
                   .status = status_of(text_line)});
  check_all(cases);
}

// "a" without "h" on a file that has a count header: refused where only
// that reading fits (16-byte records: 4 + 16k bytes is no whole number of
// records), a note where both fit (4-byte records).
TEST(all_or_nothing, append_without_h_to_a_counted_file) {
  const std::string counted16 = le32_bytes(2) + std::string(32, 'r');
  const std::string counted4 = le32_bytes(2) + numbers({5, 6});
  const std::string why = "it begins with a star count of 2 (append to it with h)";
  check_all({
      {.name = "only a counted file",
       .given = {{"cat.dat", catalogue_of(4)}, {"out.bin", counted16}},
       .args = {"cat.dat", "out.bin", "abnmsRD"},
       .out = kBanner + bin_format("nmsRD") + cant_append("out.bin", why),
       .err = note_will_not_append("out.bin", why),
       .status = status_of(cant_append("out.bin", why))},
      {.name = "both readings fit",
       .given = {{"cat.dat", catalogue_of(4)}, {"out.bin", counted4}},
       .args = {"cat.dat", "out.bin", "abn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 2, 2),
       .err = "vestran: note: bin file 'out.bin' may also be a file with a star count of 2; appending "
              "without one, as asked (no h)\n",
       .expect = {{"out.bin", counted4 + numbers({2, 4})}}},
  });
}

// Temporary files: a 250-byte name is created and replaced (its temporary
// name cut short to fit), and a planted file at the first name tried (the
// random source made to give zeros once), a symbolic link to the catalogue,
// is passed over and left alone.
TEST(all_or_nothing, long_names_and_planted_temporary_names) {
  const std::string name(250, 'n');
  const std::string old = numbers({9});
  check_all({
      {.name = "250-byte name created",
       .given = {{"cat.dat", catalogue_of(4)}},
       .args = {"cat.dat", name, "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 2, 2),
       .expect = {{name, numbers({2, 4})}}},
      {.name = "250-byte name replaced",
       .given = {{"cat.dat", catalogue_of(4)}, {name, old}},
       .args = {"cat.dat", name, "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 2, 2),
       .expect = {{name, numbers({2, 4})}}},
      {.name = "planted names passed over",
       .given = {{"cat.dat", catalogue_of(4)}, {"out.bin", old}},
       .setup =
           [](const TempDir& d) { fs::create_symlink("cat.dat", d / ".out.bin.vestran-aaaaaaaaaaaa"); },
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({2, 4})}},
       .fault = Fault::shim("getrandom", "none", 1, 0)},
      // A file of the user's that only looks like a killed run's temporary
      // file (hidden, the output's name, 12 letters or digits) is kept.
      {.name = "a backup beside the output kept",
       .given = {{"cat.dat", catalogue_of(4)}, {"out.bin", old}, {".out.bin.202406011230", old}},
       .args = {"cat.dat", "out.bin", "bn"},
       .out = kBanner + bin_format("n") + summary(4, "cat.dat", 2, 2),
       .expect = {{"out.bin", numbers({2, 4})}, {".out.bin.202406011230", old}}},
  });
}

// SIGKILL at random moments of a creation and of a replacement: the name
// holds the old bytes (or nothing, for a creation) or the complete new
// file, never anything else; the next run removes the killed run's
// temporary file (no one holds its lock).
TEST(all_or_nothing, sigkill_at_random_moments) {
  TempDir ref;
  ref.write("cat.dat", catalogue_of(20000));
  ASSERT_EQ(run_vestran(ref, {"cat.dat", "new.bin", "bhnmsRD"}).status(), Status::exited(0));
  const std::string complete = ref.read("new.bin");
  const std::string old = le32_bytes(1) + std::string(16, 'o');
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    const bool replace = round % 2 == 1;
    SCOPED_TRACE((replace ? "replacement, round " : "creation, round ") + std::to_string(round));
    TempDir dir;
    dir.write("cat.dat", ref.read("cat.dat"));
    if (replace) dir.write("new.bin", old);
    RunOptions o;
    o.args = {"cat.dat", "new.bin", "bhnmsRD"};
    Process p = Process::start(kVestran, dir.path(), o);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    p.send_signal(SIGKILL);
    (void)p.wait();
    if (dir.exists("new.bin")) {
      const std::string now = dir.read("new.bin");
      EXPECT_TRUE(now == complete || (replace && now == old)) << now.size() << " bytes under the name";
    } else {
      EXPECT_FALSE(replace) << "the old file is gone";
    }
    // A later run on the same name removes what the killed run left.
    ASSERT_EQ(run_vestran(dir, {"cat.dat", "new.bin", "bhnmsRD"}).status(), Status::exited(0));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "new.bin"}));
    EXPECT_EQ(dir.read("new.bin"), complete);
  }
}

// SIGKILL of a run held in the middle of its catalogue, its temporary file
// already holding records: the rounds above mostly kill a run that has
// finished, this one always one that has not. The name holds the old bytes
// (or nothing), the temporary file is left, and the next run removes it.
TEST(all_or_nothing, sigkill_in_the_middle_of_a_run) {
  // Half of it makes 20,000 records of 16 bytes: more than the first block.
  const std::string cat = catalogue_of(40000);
  TempDir ref;
  ref.write("cat.dat", cat);
  ASSERT_EQ(run_vestran(ref, {"cat.dat", "new.bin", "bhnmsRD", "99"}).status(), Status::exited(0));
  const std::string old = le32_bytes(1) + std::string(16, 'o');
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replacement" : "creation");
    TempDir dir;
    if (replace) dir.write("new.bin", old);
    FifoFeeder feeder(dir / "cat.dat", cat.substr(0, cat.size() / 2));
    RunOptions o;
    o.args = {"cat.dat", "new.bin", "bhnmsRD", "99"};
    Process p = Process::start(kVestran, dir.path(), o);
    // A first block of records (256 KiB) has reached the temporary file.
    ASSERT_TRUE(wait_for_growth(dir / "new.bin", 200 * 1024, 20s));
    p.send_signal(SIGKILL);
    (void)p.wait();
    feeder.stop();
    if (replace) {
      EXPECT_BYTES(old, dir.read("new.bin"), "new.bin");
    } else {
      EXPECT_FALSE(dir.exists("new.bin")) << "a half-written file under the name";
    }
    EXPECT_EQ(dir.list().size(), replace ? 3u : 2u) << "the killed run's temporary file is there";
    fs::remove(dir / "cat.dat");  // the FIFO, for the whole catalogue
    dir.write("cat.dat", cat);
    ASSERT_EQ(run_vestran(dir, {"cat.dat", "new.bin", "bhnmsRD", "99"}).status(), Status::exited(0));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "new.bin"}));
    EXPECT_BYTES(ref.read("new.bin"), dir.read("new.bin"), "new.bin");
  }
}

// Two runs whose outputs cross (each writes the other's folder's text file
// and its own binary file) take their locks in one order: neither waits for
// ever. 100 pairs, a few at a time.
TEST(all_or_nothing, crossed_outputs_never_deadlock) {
  TempDir root;
  const std::string cat = catalogue_of(200);
  root.write("s.dat", cat);
  fs::create_directory(root / "X");
  fs::create_directory(root / "Y");
  for (int batch = 0; batch < 25; ++batch) {
    std::vector<Process> runs;
    for (int i = 0; i < 4; ++i) {
      RunOptions o;
      o.timeout = 20s;
      const bool x = i % 2 == 0;
      o.args = {"../s.dat", x ? "../Y/ppmdata.txt" : "../X/ppmdata.txt", "ft", "99"};
      runs.push_back(Process::start(kVestran, root / (x ? "X" : "Y"), o));
    }
    for (Process& p : runs) {
      const RunResult r = p.wait();
      ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
    }
  }
  // Each name holds the whole output of the run that wrote it last.
  EXPECT_EQ(root.list(), (std::vector<std::string>{"X", "Y", "s.dat"}));
}

// A replacement keeps the file's ACL and its user. attribute; the owning
// group gets no more than it had.
TEST(all_or_nothing, replacement_keeps_acls_and_attributes) {
  if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setfacl (Debian acl)";
  TempDir dir;
  dir.write("cat.dat", catalogue_of(10));
  dir.write("out.bin", "old");
  const std::string out = (dir / "out.bin").string();
  ::chmod(out.c_str(), 0640);
  if (std::system(("setfacl -m u:nobody:rw '" + out + "' 2>/dev/null").c_str()) != 0 ||
      ::setxattr(out.c_str(), "user.origin", "survey", 6, 0) != 0) {
    GTEST_SKIP() << "this file system takes no ACL or user. attribute";
  }
  struct stat before;
  ASSERT_EQ(::stat(out.c_str(), &before), 0);
  const RunResult r = run_vestran(dir, {"cat.dat", "out.bin", "bn"});
  ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_NE(dir.read("out.bin"), "old");
  char value[16] = {};
  EXPECT_EQ(::getxattr(out.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_EQ(std::string(value), "survey");
  struct stat after;
  ASSERT_EQ(::stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  const std::string acl = "getfacl -cp '" + out + "' 2>/dev/null | grep -q '^user:nobody:rw-'";
  EXPECT_EQ(std::system(acl.c_str()), 0) << "the named user's entry is gone";
}

// Standard error appended to the catalogue: refused before the banner, the
// line on standard output, the catalogue untouched.
TEST(all_or_nothing, standard_error_that_is_the_catalogue_is_refused) {
  TempDir dir;
  const std::string cat = catalogue_of(10);
  dir.write("c.dat", cat);
  const int err = ::open((dir / "c.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int out = ::open((dir / "o.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err, 0);
  ASSERT_GE(out, 0);
  const pid_t pid = spawn(kVestran, dir.path(), {"c.dat", "/dev/stdout", "f"}, base_env(), -1, out, err);
  const Status status = wait_child(pid);
  ::close(err);
  ::close(out);
  const std::string line = "vestran: will not run: standard error is the data file 'c.dat'\n";
  EXPECT_EQ(status, Status::exited(status_of(line)));
  EXPECT_EQ(dir.read("o.bin"), line);
  EXPECT_EQ(dir.read("c.dat"), cat) << "the catalogue was written to";
}

}  // namespace
