// Places an output cannot go, end to end: a missing folder, a folder, a
// read-only folder or file. The run fails at its set-up with one line, and
// creates, empties or changes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include "fault_test.h"

namespace {

using namespace fault_test;

// ---------------------------------------------------------------------------
// Places an output cannot go

TEST(unwritable_place, fails_at_set_up_and_creates_nothing) {
  struct Row {
    const char* name;
    const char* output;  // argument 2
    const char* format;
    const char* fields;  // the format line, nullptr for a text file alone
    const char* why;     // the system's words
  };
  for (const Row& row : {Row{"bin in a missing folder", "nodir/out.bin", "bnmsRD", "nmsRD", "No such file or directory"},
                         Row{"text in a missing folder", "nodir/out.txt", "t", nullptr, "No such file or directory"},
                         Row{"bin is a folder", "sub", "bnmsRD", "nmsRD", "Is a directory"},
                         Row{"text is a folder", "sub", "t", nullptr, "Is a directory"},
                         Row{"append to a folder", "sub", "abhn", "n", "Is a directory"}}) {
    const bool bin = row.fields != nullptr;
    const std::string message = bin ? kCantWriteBin : kCantWriteText;
    TempDir dir;
    check_in(dir, {.name = row.name,
                   .given = {{"cat.dat", catalogue_of(6)}},
                   .setup = [](const TempDir& d) { fs::create_directory(d / "sub"); },
                   .args = {"cat.dat", row.output, row.format},
                   .out = kBanner + (bin ? bin_format(row.fields) : "") + message,
                   .err = note_cant_write(bin ? "bin" : "text", row.output, row.why),
                   .status = status_of(message)});
    EXPECT_TRUE(fs::is_empty(dir / "sub")) << row.name;
  }
}

// The text file is opened before the binary file; when the binary file then
// fails, an existing text file must still hold what it held.
TEST(unwritable_place, leaves_an_existing_text_file_as_it_was) {
  struct Row {
    const char* name;
    const char* output;
    const char* why;
  };
  for (const Row& row : {Row{"bin in a missing folder", "nodir/out.bin", "No such file or directory"},
                         Row{"bin is a folder", "sub", "Is a directory"}}) {
    check({.name = row.name,
           .given = {{"cat.dat", catalogue_of(6)}, {"ppmdata.txt", "lines of an earlier run\r\n"}},
           .setup = [](const TempDir& d) { fs::create_directory(d / "sub"); },
           .args = {"cat.dat", row.output, "bt"},
           .out = kBanner + bin_format("") + creating_text("ppmdata.txt") + kCantWriteBin,
           .err = note_cant_write("bin", row.output, row.why),
           .status = status_of(kCantWriteBin)});
  }
}

// Root writes wherever it likes, so when the tests run as root the run is
// made by an unprivileged user (setpriv), with its own copy of the program
// in the scratch folder (the build folder may be out of that user's reach).
TEST(read_only_place, fails_at_set_up_and_changes_nothing) {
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
