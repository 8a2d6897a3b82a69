// End to end, the mistakes a new user makes at the command line: arguments
// swapped, a shell loop or a pipe feeding standard input, an absolute
// catalogue path, asking for help, an output in a folder that is not there.
// Each row proves that the catalogue and every other file are left as they
// were (or hold exactly what the run was asked for), and what standard
// output, standard error and the status are.
//
// The limits that are not plain numbers are rows of cli_start_up's
// magnitude_limits, the missing default catalogue a row of its
// banner_usage_and_defaults.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "children.h"
#include "worked_examples.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;

// ppm-full-lines.dat: a header and three PPM star lines of 131 characters
// and CR LF, magnitudes 5.5, 7.1 and 3.2.
const std::string kPpm = fixture_bytes("ppm-full-lines.dat");
// Its "nmsRD" records in the default window (stars 1 and 3).
std::string ppm_records() {
  return le32_bytes(1) + le16_bytes(550) + "B5" + le32_bytes(0x4185DBB7) + le32_bytes(0xC0CC9C32) +
         le32_bytes(3) + le16_bytes(320) + "F2" + le32_bytes(0x41BC6651) + le32_bytes(0xC242226F);
}

// Standard output of a default run "f" on it.
std::string default_run(const std::string& name) {
  return kBanner + bin_format("nmsRD") + summary(3, name, 2, 2);
}

// The standard output and status of a refusal to replace `name`.
struct Refused {
  std::string out;
  int status;
};
Refused refused(const std::string& before, const std::string& kind, const std::string& name) {
  const std::string line = holds_catalogue(kind, name);
  return {before + line, status_of(line)};
}

TEST(cli_front_door, swapped_arguments_leave_the_catalogue_whole) {
  const Refused bin = refused(kBanner + bin_format("nmsRD"), "bin", "mycat.dat");
  const std::string binary_line = "Can't read data file stars.bin: it is binary data, not a catalogue\n";
  const Refused not_a_catalogue = {kBanner + bin_format("nmsRD") + binary_line, status_of(binary_line)};
  const Refused text = refused(kBanner, "text", "ppm.dat");
  const Refused beside = refused(kBanner + bin_format("nmsRD"), "text", "ppmdata.txt");
  const std::string formatted = "     1  5.5 B5  16.732282  -6.3940667 -0.0037 -0.004\r\n";
  check_all({
      // The catalogue is looked at first: a star file is no catalogue.
      {.name = "a binary star file as the catalogue, the catalogue as the output",
       .given = {{"stars.bin", ppm_records()}, {"mycat.dat", kPpm}},
       .args = {"stars.bin", "mycat.dat", "f", "99"},
       .out = not_a_catalogue.out,
       .err = "vestran: will not read data file 'stars.bin': it is binary data, not a catalogue; a "
              "catalogue is text; if this is a star file written by vestran, the catalogue is another "
              "argument\n",
       .status = not_a_catalogue.status},
      {.name = "a catalogue as the binary output of another catalogue",
       .given = {{"other.dat", kPpm}, {"mycat.dat", kPpm}},
       .args = {"other.dat", "mycat.dat", "f", "99"},
       .out = bin.out,
       .err = note_will_not_replace("bin", "mycat.dat"),
       .status = bin.status},
      {.name = "a text star file as the catalogue, the catalogue as the text file",
       .given = {{"sel.txt", formatted + formatted}, {"ppm.dat", kPpm}},
       .args = {"sel.txt", "ppm.dat", "t", "99"},
       .out = text.out,
       .err = note_will_not_replace("text", "ppm.dat"),
       .status = text.status},
      {.name = "the catalogue as ppmdata.txt beside a binary file",
       .given = {{"cat.dat", kPpm}, {"ppmdata.txt", kPpm}},
       .args = {"cat.dat", "out.bin", "ft", "99"},
       .out = beside.out,
       .err = note_will_not_replace("text", "ppmdata.txt"),
       .status = beside.status},
      {.name = "appending to a file of catalogue lines destroys nothing: allowed",
       .given = {{"cat.dat", kPpm}, {"more.dat", kPpm}},
       .args = {"cat.dat", "more.dat", "tca", "99"},
       .out = kBanner + creating_text("more.dat") + summary(3, "cat.dat", 3, 3),
       .expect = {{"more.dat", kPpm + copied(kPpm.substr(133, 131)) + copied(kPpm.substr(266, 131)) +
                                   copied(kPpm.substr(399, 131))}}},
  });
}

// What vestran wrote before is replaced as ever: its text files (formatted
// or copied lines) and its binary files never pass for a catalogue.
TEST(cli_front_door, earlier_outputs_are_replaced) {
  for (const std::string fmt : {"f", "t", "tc", "bhnLMmRrDdPps"}) {
    SCOPED_TRACE(fmt);
    TempDir dir;
    dir.write("cat.dat", kPpm);
    RunOptions o;
    o.args = {"cat.dat", "out", fmt, "99"};
    const RunResult first = run(vestran_binary(), dir, o);
    ASSERT_EQ(first.status(), Status::exited(0)) << first.describe();
    const std::string written = dir.read("out");
    ASSERT_FALSE(written.empty());
    o.args = {"cat.dat", "out", fmt, "4"};  // one star: the file must change
    const RunResult second = run(vestran_binary(), dir, o);
    EXPECT_EQ(second.status(), Status::exited(0)) << second.describe();
    EXPECT_EQ(second.err, "") << second.describe();
    EXPECT_LT(dir.read("out").size(), written.size());
  }
}

// A shell loop reads the names from its standard input, which every run
// inherits: no run may take a byte of it.
TEST(cli_front_door, standard_input_is_never_a_keyboard_unless_a_terminal) {
  const std::string vestran = vestran_binary().string();
  const std::string lines = star_lines(1, 480);  // under the harness's 64 KiB of piped input
  std::string even;  // every second star is in the window
  for (int n = 2; n <= 480; n += 2) even += le32_bytes(static_cast<std::uint32_t>(n));
  check_all({
      {.name = "a shell loop over names on its standard input",
       .given = {{"s1.dat", kPpm}, {"s2.dat", kPpm}, {"list", "s1.dat\ns2.dat\n"}},
       .program = "/bin/sh",
       .args = {"-c", "while read f; do \"$0\" \"$f\" \"$f.bin\" f; done < list", vestran},
       .out = default_run("s1.dat") + default_run("s2.dat"),
       .expect = {{"s1.dat.bin", ppm_records()}, {"s2.dat.bin", ppm_records()}}},
      {.name = "a catalogue piped in, read through /dev/stdin",
       .args = {"/dev/stdin", "p.bin", "bn"},
       .in = Stdin::from_bytes(lines),
       .out = kBanner + bin_format("n") + summary(480, "/dev/stdin", 240, 240),
       .expect = {{"p.bin", even}}},
      {.name = "a catalogue piped in, read through /dev/fd/0",
       .args = {"/dev/fd/0", "p.bin", "bn"},
       .in = Stdin::from_bytes(lines),
       .out = kBanner + bin_format("n") + summary(480, "/dev/fd/0", 240, 240),
       .expect = {{"p.bin", even}}},
      {.name = "a catalogue from a file on standard input, through /dev/stdin",
       .given = {{"cat.dat", lines}},
       .program = "/bin/sh",
       .args = {"-c", "\"$0\" /dev/stdin p.bin bn < cat.dat", vestran},
       .out = kBanner + bin_format("n") + summary(480, "/dev/stdin", 240, 240),
       .expect = {{"p.bin", even}}},
  });
  TempDir dir;
  // "../../dev/stdin": from the folder's real path, the link itself not followed.
  const std::string relative = fs::path("/dev/stdin").lexically_relative(fs::canonical(dir.path())).string();
  check_in(dir, {.name = "a catalogue piped in, read through a relative path to /dev/stdin",
                 .args = {relative, "p.bin", "bn"},
                 .in = Stdin::from_bytes(lines),
                 .out = kBanner + bin_format("n") + summary(480, relative, 240, 240),
                 .expect = {{"p.bin", even}}});
}

// The absolute paths that name nothing and the options: cli_unix_habits.
TEST(cli_front_door, absolute_paths_and_usage) {
  TempDir dir;
  const std::string abs = (dir / "ppm.dat").string();
  check_in(dir, {.name = "an absolute catalogue path is the catalogue",
                 .given = {{"ppm.dat", kPpm}},
                 .args = {abs, "out.bin", "f"},
                 .out = default_run(abs),
                 .expect = {{"out.bin", ppm_records()}}});
  const File cat = {"ppmnorth.dat", kPpm};
  std::vector<Case> cases;
  for (const std::string first : {"/", "/?", "/h", "?"}) {
    cases.push_back({.name = "'" + first + "' asks for usage; nothing is opened",
                     .given = {cat},
                     .args = {first, "out.bin", "f"},
                     .out = kBanner + kUsage});
  }
  if (fs::exists("/bin/bash")) {
    cases.push_back({.name = "a process substitution <(...) is the catalogue",
                     .given = {{"cat.dat", kPpm}},
                     .program = "/bin/bash",
                     .args = {"-c", "\"$0\" <(cat cat.dat) out.bin f | sed 's#/dev/fd/[0-9]*#FD#'",
                              vestran_binary().string()},
                     .out = default_run("FD"),
                     .expect = {{"out.bin", ppm_records()}}});
  }
  check_all(cases);
}

// A FIFO named by an absolute path is a catalogue, read as it comes.
TEST(cli_front_door, absolute_path_to_a_fifo_is_the_catalogue) {
  TempDir dir;
  FifoFeeder feeder(dir / "cat.fifo", kPpm);
  const std::string abs = (dir / "cat.fifo").string();
  RunOptions o;
  o.args = {abs, "out.bin", "f"};
  Process p = Process::start(vestran_binary(), dir.path(), o);
  // Its end of input once it has taken every line.
  for (int i = 0; i < 10000 && (feeder.written() < kPpm.size() || feeder.unread() > 0); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  feeder.stop();
  const RunResult r = p.wait();
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.out, default_run(abs)) << r.describe();
  EXPECT_BYTES(ppm_records(), dir.read("out.bin"), "out.bin");
}

TEST(cli_front_door, set_up_failures_give_their_reason_on_standard_error) {
  const File cat = {"cat.dat", kPpm};
  check_all({
      {.name = "the binary file in a folder that is not there",
       .given = {cat},
       .args = {"cat.dat", "nodir/out.bin", "f", "99"},
       .out = kBanner + bin_format("nmsRD") + kCantWriteBin,
       .err = note_cant_write("bin", "nodir/out.bin", "No such file or directory"),
       .status = 21},
      {.name = "the text file in a folder that is not there",
       .given = {cat},
       .args = {"cat.dat", "nodir/out.txt", "t", "99"},
       .out = kBanner + kCantWriteText,
       .err = note_cant_write("text", "nodir/out.txt", "No such file or directory"),
       .status = 22},
      {.name = "a catalogue that is not there",
       .args = {"nothere.dat", "out.bin"},
       .out = kBanner + bin_format("nmsRD") + cant_read("nothere.dat"),
       .err = note_cant_read("nothere.dat", "No such file or directory"),
       .status = 33},
      {.name = "an output name that is a folder",
       .given = {cat},
       .setup = [](const TempDir& d) { fs::create_directory(d / "sub"); },
       .args = {"cat.dat", "sub", "f", "99"},
       .out = kBanner + bin_format("nmsRD") + kCantWriteBin,
       .err = note_cant_write("bin", "sub", "Is a directory"),
       .status = 21},
  });
  if (geteuid() != 0) {  // root opens any file
    check({.name = "a catalogue that may not be read",
           .given = {cat},
           .setup = [](const TempDir& d) { fs::permissions(d / "cat.dat", fs::perms::none); },
           .args = {"cat.dat", "out.bin"},
           .out = kBanner + bin_format("nmsRD") + cant_read("cat.dat"),
           .err = note_cant_read("cat.dat", "Permission denied"),
           .status = 29});
  }
}

}  // namespace
