// Places an output cannot go, end to end: a missing folder, a folder, a
// read-only folder or file. The run fails at its set-up with one line, and
// creates, empties or changes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case.h"
#include "catalogue.h"
#include "children.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

const fs::path kVestran = vestran_binary();

// Test cases print as their names in the test list and in failures.
using e2e::PrintTo;


// ---------------------------------------------------------------------------
// Places an output cannot go

struct PlaceCase {
  const char* name;
  const char* output;   // argument 2
  const char* format;
  std::string message;  // the set-up failure
};

class UnwritablePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(UnwritablePlace, FailsAtSetUpAndCreatesNothing) {
  const PlaceCase& c = GetParam();
  TempDir dir;
  const std::string cat = catalogue_of(6);
  dir.write("cat.dat", cat);
  fs::create_directory(dir / "sub");
  const RunResult r = run_vestran(dir, {"cat.dat", c.output, c.format});
  EXPECT_EQ(r.status(), Status::exited(static_cast<int>(c.message.size()))) << r.describe();
  ASSERT_GE(r.out.size(), c.message.size()) << r.describe();
  EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message) << r.describe();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritablePlace,
                         ::testing::Values(PlaceCase{"bin_in_missing_folder", "nodir/out.bin", "bnmsRD",
                                                     kCantWriteBin},
                                           PlaceCase{"text_in_missing_folder", "nodir/out.txt", "t",
                                                     kCantWriteText},
                                           PlaceCase{"bin_is_a_folder", "sub", "bnmsRD", kCantWriteBin},
                                           PlaceCase{"text_is_a_folder", "sub", "t", kCantWriteText},
                                           PlaceCase{"append_to_a_folder", "sub", "abhn", kCantWriteBin}),
                         [](const auto& p) { return std::string(p.param.name); });

// The text file is opened before the binary file; when the binary file then
// fails, an existing text file must still hold what it held.
TEST(UnwritablePlace, LeavesAnExistingTextFileAsItWas) {
  for (const char* output : {"nodir/out.bin", "sub"}) {
    TempDir dir;
    dir.write("cat.dat", catalogue_of(6));
    fs::create_directory(dir / "sub");
    const std::string old = "lines of an earlier run\r\n";
    dir.write("ppmdata.txt", old);
    const RunResult r = run_vestran(dir, {"cat.dat", output, "bt"});
    EXPECT_EQ(r.status(), Status::exited(21)) << r.describe();
    EXPECT_TRUE(r.out.ends_with(creating_text("ppmdata.txt") + kCantWriteBin)) << r.describe();
    EXPECT_BYTES(old, dir.read("ppmdata.txt"), "text file after a failed set-up");
  }
}

// Root writes wherever it likes, so when the tests run as root the run is
// made by an unprivileged user (setpriv), with its own copy of the program
// in the scratch folder (the build folder may be out of that user's reach).
TEST(ReadOnlyPlace, FailsAtSetUpAndChangesNothing) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const bool root = geteuid() == 0;
  const fs::path setpriv = "/usr/bin/setpriv";
  const std::vector<std::string> drop = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  if (root && !fs::exists(setpriv)) GTEST_SKIP() << "running as root, and no setpriv to drop privileges with";
  fs::copy_file(kVestran, dir / "vestran", fs::copy_options::overwrite_existing);
  fs::permissions(dir / "vestran", fs::perms(0755));
  const std::string cat = catalogue_of(6);
  dir.write("cat.dat", cat);
  fs::permissions(dir / "cat.dat", fs::perms(0644));
  // `program` and its arguments, as the unprivileged user when this is root.
  auto run_as_user = [&](const std::string& program, const std::vector<std::string>& args) {
    RunOptions o;
    if (!root) {
      o.args = args;
      return run(program == "./vestran" ? dir / "vestran" : fs::path(program), dir, o);
    }
    o.args = drop;
    o.args.push_back(program);
    o.args.insert(o.args.end(), args.begin(), args.end());
    return run(setpriv, dir, o);
  };
  if (root) {
    // The program must really start as that user: under an emulator the copy
    // is a script that runs the build's program, which may lie in a folder
    // the user cannot enter.
    const RunResult probe = run_as_user("/usr/bin/test", {"-r", "cat.dat"});
    if (probe.status() != Status::exited(0) ||
        run_as_user("./vestran", {"--version"}).status() != Status::exited(0)) {
      GTEST_SKIP() << "running as root, and the unprivileged user cannot reach " << dir.path();
    }
  }
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms(0555));
  dir.write("old.bin", "old content");
  fs::permissions(dir / "old.bin", fs::perms(0444));
  struct Row {
    std::string output, format, message;
  };
  for (const Row& row : {Row{"ro/out.bin", "bnmsRD", kCantWriteBin},
                         Row{"ro/out.txt", "t", kCantWriteText},
                         Row{"old.bin", "bnmsRD", kCantWriteBin},
                         Row{"old.bin", "abnmsRD", kCantWriteBin}}) {
    const RunResult r = run_as_user("./vestran", {"cat.dat", row.output, row.format});
    EXPECT_EQ(r.status(), Status::exited(static_cast<int>(row.message.size()))) << r.describe();
    EXPECT_TRUE(r.out.ends_with(row.message)) << r.describe();
    EXPECT_TRUE(fs::is_empty(dir / "ro")) << row.output;
    EXPECT_EQ(dir.read("old.bin"), "old content") << row.output;
  }
  EXPECT_BYTES(cat, dir.read("cat.dat"), "catalogue");
  fs::permissions(dir / "ro", fs::perms(0755));
}

}  // namespace
