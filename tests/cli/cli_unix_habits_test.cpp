// End to end, the habits of a Unix command: a mistyped absolute path fails
// as a relative one does, "-" is standard input and standard output, the
// options count wherever they stand and an option-like output name is
// refused, the format's mistakes are told on standard error, and --help
// names the manual where it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// ppm-full-lines.dat: three star lines, magnitudes 5.5, 7.1 and 3.2; the
// window 4 < m <= 6 takes star 1 alone.
const File kCat = fixture_as("ppm-full-lines.dat", "cat.dat");
// The text line expected for star 1, compared byte for byte, so its column blanks and the closing
// CR LF both count.
const std::string kStar1 = "     1  5.5 B5  16.732282 -6.3940667 -0.0037 -0.004\r\n";

TEST(cli_unix_habits, absolute_paths_that_name_nothing_fail) {
  TempDir dir;
  // The canonical form is absolute and free of symbolic links, and this same string must come back
  // in the messages.
  const std::string folder = fs::canonical(dir.path()).string();
  // The case runs in a folder made beforehand, because its own path is the catalogue argument and
  // has to be known when the expected texts are built.
  check_in(dir, {.name = "an absolute folder with a second slash is a catalogue that cannot be read",
                 .given = {kCat},
                 .args = {folder, "out.bin", "bn"},
                 .out = kBanner + bin_format("n") + cant_read(folder),
                 .err = note_cant_read(folder, "Is a directory"),
                 .status = status_of(cant_read(folder))});
  std::vector<Case> cases;
  for (const std::string name : {"/no-such-folder/ppm.dat", "/no-such-folder/", "//"}) {
    // Two slashes name the root folder, which exists but cannot be read as a file. The other two
    // names lead through a folder that does not exist.
    const std::string why = name == "//" ? "Is a directory" : "No such file or directory";
    // The expected status is worked out from the same failure line that is expected on standard
    // output, so a name of another length needs no new number.
    cases.push_back({.name = "'" + name + "' cannot be read",
                     .given = {kCat},
                     .args = {name, "abs.bin", "f", "6"},
                     .out = kBanner + bin_format("nmsRD") + cant_read(name),
                     .err = note_cant_read(name, why),
                     .status = status_of(cant_read(name))});
  }
  // A slash followed by no second one is taken as a request for usage, while the names in the loop
  // above hold a second slash and are taken as paths.
  for (const std::string first : {"/", "/?", "/h", "/help"}) {
    cases.push_back({.name = "'" + first + "' is the usage request; nothing written",
                     .given = {kCat},
                     .args = {first, "out.bin", "f"},
                     .out = kBanner + kUsage});
  }
  check_all(cases);
}

TEST(cli_unix_habits, dash_is_standard_input_and_output) {
  // When the data goes to standard output, the banner, messages and summary move to standard
  // error, so that a reader of the pipe gets star lines alone.
  const std::string console_of_text =
      kBanner + creating_text("/dev/stdout") + summary(3, "cat.dat", 1, 1);
  // Of the magnitudes 5.5, 7.1 and 3.2 the limits 6 and 4 leave star 1, so the binary result is
  // the single number 1. The messages name /dev/stdin and /dev/stdout in place of the dash. With h
  // the run is refused because a pipe cannot seek, and no record reaches standard output. Writing
  // ./- avoids the special meaning: the message keeps the path as given, and the file made is
  // called -.
  check_all({
      {.name = "- as the catalogue reads standard input",
       .args = {"-", "out.bin", "bn", "6", "4"},
       .in = Stdin::from_bytes(fixture_bytes("ppm-full-lines.dat")),
       .out = kBanner + bin_format("n") + summary(3, "/dev/stdin", 1, 1),
       .expect = {{"out.bin", le32_bytes(1)}}},
      {.name = "- as the text file: the lines on standard output, the console texts on standard error",
       .given = {kCat},
       .args = {"cat.dat", "-", "t", "6", "4"},
       .out = kStar1,
       .err = console_of_text},
      {.name = "- as the binary file: the records on standard output",
       .given = {kCat},
       .args = {"cat.dat", "-", "bn", "6", "4"},
       .out = le32_bytes(1),
       .err = kBanner + bin_format("n") + summary(3, "cat.dat", 1, 1)},
      {.name = "- as the binary file with a count header: a pipe cannot seek",
       .given = {kCat},
       .args = {"cat.dat", "-", "bhn", "6", "4"},
       .err = kBanner + bin_format("n") +
              "Can't write bin file /dev/stdout: it cannot seek, so its star count cannot be written\n" +
              "vestran: will not write a star count to bin file '/dev/stdout': it cannot seek (a FIFO or a "
              "terminal)\n",
       .status = status_of("Can't write bin file /dev/stdout: it cannot seek, so its star count cannot be "
                           "written\n")},
      {.name = "a file named - is ./-",
       .given = {kCat},
       .args = {"cat.dat", "./-", "t", "6", "4"},
       .out = kBanner + creating_text("./-") + summary(3, "cat.dat", 1, 1),
       .expect = {{"-", kStar1}}},
  });
}

// A reader that leaves early ends the run at once, as it ends a filter:
// three lines, no write error told, status 128 + SIGPIPE; standard error
// holds the console texts and the summary (how much the pipe took varies).
TEST(cli_unix_habits, a_pipe_closed_early_ends_the_run) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash for PIPESTATUS";
  // The text must be far larger than a pipe can hold. With a short output the program could finish
  // writing before head leaves, and would then end normally.
  const std::string stars = star_lines(1, 20000, 1);  // every star in the window, ~1 MB of text
  TempDir dir;
  dir.write("cat.dat", stars);
  RunOptions o;
  // bash -c puts the first argument after the script into $0, so the program's path reaches the
  // shell without being quoted into the script. PIPESTATUS has to be read by the very next
  // command, since each command replaces it; element 0 is the program and not head.
  o.args = {"-c", "\"$0\" - - t 99 < cat.dat 2>err | head -3; echo \"vestran: ${PIPESTATUS[0]}\"",
            vestran_binary().string()};
  const RunResult r = run("/bin/bash", dir, o);
  // This is the status of the closing echo, so it tells only that the script ran through. The
  // program's own status is in the echoed text.
  ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
  // Works from the inside out: each find starts one past the line feed found before it, so the
  // result is the position of the third one, where the output of head ends.
  const std::size_t third = r.out.find('\n', r.out.find('\n', r.out.find('\n') + 1) + 1);
  ASSERT_NE(third, std::string::npos) << r.describe();
  // 141 is 128 + 13, the number of SIGPIPE. Comparing the whole rest also shows that head passed
  // on three lines and no more.
  EXPECT_EQ(r.out.substr(third + 1), "vestran: 141\n") << r.describe();
  EXPECT_TRUE(r.out.starts_with("     1 ")) << r.describe();
  const std::string err = dir.read("err");
  // Ends just before the line count, which depends on how far the program got and cannot be
  // foretold.
  const std::string start = kBanner + creating_text("/dev/stdout") + "\nProcessed ";
  EXPECT_TRUE(err.starts_with(start)) << err;
  // Fixing the number of line feeds means that no further message line can follow the summary
  // unnoticed.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  // The first letter is left off so that both Error and error are found.
  EXPECT_EQ(err.find("rror"), std::string::npos) << err;
}

TEST(cli_unix_habits, options_anywhere_and_option_like_names) {
  const std::string manual = manual_at(VESTRAN_SOURCE_MANUAL);
  const std::string version = std::string("vestran ") + VESTRAN_EXPECTED_VERSION + "\narithmetic: " +
                              VESTRAN_EXPECTED_ARITHMETIC + "\n";
  // Kept in a variable because the same line is expected on standard output and also determines
  // the exit status.
  const std::string option_bin = looks_like_option("bin", "-o");
  // With -o as the second argument, out.bin falls into the place of the format. Its o, u, . and i
  // are invalid, while t, b and n are valid, which is why the message names the field n. The
  // refusal comes before any text file is announced, although t asks for one. Negative numbers in
  // the places of the limits are not options: -99 < m <= -1 holds none of the three stars, so the
  // file is empty.
  check_all({
      {.name = "--help after the catalogue: usage and the manual, nothing written",
       .given = {kCat},
       .args = {"cat.dat", "--help"},
       .out = kBanner + kUsage + manual},
      {.name = "-h as the format", .given = {kCat}, .args = {"cat.dat", "out.bin", "-h"},
       .out = kBanner + kUsage + manual},
      {.name = "-V after the output", .given = {kCat}, .args = {"cat.dat", "out.bin", "-V"}, .out = version},
      {.name = "--version as the sixth argument", .given = {kCat},
       .args = {"cat.dat", "out.bin", "f", "6", "-99", "--version"}, .out = version},
      {.name = "-o as the output is refused before anything is written",
       .given = {kCat},
       .args = {"cat.dat", "-o", "out.bin"},
       .out = kBanner + invalid('o') + invalid('u') + invalid('.') + invalid('i') + bin_format("n") + option_bin,
       .err = note_ignored("o") + note_ignored("u") + note_ignored(".") + note_ignored("i") +
              note_looks_like_option("-o"),
       .status = status_of(option_bin)},
      {.name = "an option-like text file",
       .given = {kCat},
       .args = {"cat.dat", "--out", "t"},
       .out = kBanner + looks_like_option("text", "--out"),
       .err = note_looks_like_option("--out"),
       .status = status_of(looks_like_option("text", "--out"))},
      {.name = "limits such as -99 stay limits",
       .given = {kCat},
       .args = {"cat.dat", "out.bin", "bn", "-99", "-1"},
       .out = kBanner + bin_format("n") + summary(3, "cat.dat", 0, 0),
       .expect = {{"out.bin", ""}}},
  });
}

TEST(cli_unix_habits, format_mistakes_are_told_on_standard_error) {
  // In 6.5 neither digit is a pad, as the pads are 1, 2 and 4, so nothing valid remains and the
  // run counts with the default window, which takes 5.5 and 3.2. The control byte is written as
  // two adjoining literals because a hex escape runs on over further hex digits and would swallow
  // the b. Standard output repeats that byte raw, while standard error shows it escaped.
  check_all({
      {.name = "a limit given as the format: counting, said on standard error",
       .given = {kCat},
       .args = {"cat.dat", "forgot.bin", "6.5"},
       .out = kBanner + invalid('6') + invalid('.') + invalid('5') + kCounting + summary(3, "cat.dat", 2, 2),
       .err = note_ignored("6") + note_ignored(".") + note_ignored("5") + note_counts_only("6.5")},
      {.name = "a field code in the wrong case: its field left out, said",
       .given = {kCat},
       .args = {"cat.dat", "out.bin", "bnS", "6", "4"},
       .out = kBanner + invalid('S') + bin_format("n") + summary(3, "cat.dat", 1, 1),
       .err = note_ignored("S"),
       .expect = {{"out.bin", le32_bytes(1)}}},
      {.name = "a control byte in the format, escaped on standard error",
       .given = {kCat},
       .args = {"cat.dat", "out.bin", "\x1b" "bn", "6", "4"},
       .out = kBanner + "Format character \x1b invalid\n" + bin_format("n") + summary(3, "cat.dat", 1, 1),
       .err = note_ignored("\\x1B"),
       .expect = {{"out.bin", le32_bytes(1)}}},
      {.name = "an empty format only counts",
       .given = {kCat},
       .args = {"cat.dat", "out.bin", ""},
       .out = kBanner + kCounting + summary(3, "cat.dat", 2, 2),
       .err = note_counts_only("")},
  });
}

}  // namespace
