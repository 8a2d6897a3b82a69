// Start-up: banner, usage request, defaults, the positional arguments and
// the order of the magnitude limits.
#include "run/start_up.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "run/messages.h"
#include "rules/line_classifier.h"
#include "support/string_console.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::same_bits;

const std::string kBanner(msg::kBanner);
const std::string kUsage(msg::kUsage);
const std::string kDefaultFormat = "Binary Format string: nmsRD\n";

struct Outcome {
  StartUp result;
  RunSettings settings;
  std::string console;
  std::string notes;  // standard error
};

// Runs start_up on settings already filled with values that differ from the defaults. A field that
// start_up forgot to set would then show up in the tests, for instance iTEX as 1 where 0 is
// expected.
Outcome start(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"vestran"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Outcome o;
  // Values from an earlier run must not survive.
  o.settings.spfx = "stale";
  o.settings.dLow = 1234;
  o.settings.iTEX = 1;
  StringConsole console;
  o.result = start_up(static_cast<int>(argv.size() - 1), argv.data(), o.settings, console);
  o.console = console.text();
  o.notes = console.notes();
  return o;
}

TEST(start_up, defaults) {
  const Outcome o = start({});
  ASSERT_TRUE(o.result.proceed);
  EXPECT_EQ(o.result.status, kExitOk);
  EXPECT_EQ(o.console, kBanner + kDefaultFormat);
  EXPECT_EQ(o.settings.spfx, "ppmnorth.dat");
  EXPECT_EQ(o.settings.bfile, "ppmdat.bin");
  EXPECT_EQ(o.settings.fmt, "bnmsRD");
  // fmt keeps the format as it was given, while fmtmp holds it without the leading b, which is the
  // part shown in the message.
  EXPECT_EQ(o.settings.fmtmp, "nmsRD");
  EXPECT_EQ(o.settings.iBIN, 1);
  EXPECT_EQ(o.settings.iTEX, 0);
  // dLow holds the upper limit and dHigh the lower one, whatever their names suggest.
  EXPECT_TRUE(same_bits(o.settings.dLow, 6.0));
  EXPECT_TRUE(same_bits(o.settings.dHigh, -99.0));
}

// What the command line asks for: the old usage request by its first
// argument, the options wherever they stand, else a run whose catalogue is
// the first argument (readable or not).
TEST(start_up, usage_help_and_version_requests) {
  using Request = CommandLine::Request;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Request request;
  };
  // Several rows depend on the machine's own files: /tmp must be a folder, /proc/self/exe exists
  // on Linux, and /h must not exist. A first argument with a second slash in it is taken as a
  // catalogue, even if it names nothing. Options must match exactly, including case, but may stand
  // at any position, and the first one decides.
  const Row rows[] = {
      {"slash", {"/"}, Request::usage},
      {"an absolute folder", {"/tmp"}, Request::usage},
      {"slash question mark names nothing", {"/?"}, Request::usage},
      {"slash h names nothing", {"/h"}, Request::usage},
      {"slash help names nothing", {"/help", "out.bin"}, Request::usage},
      {"question mark and more", {"?x"}, Request::usage},
      {"two slashes: a catalogue name", {"//"}, Request::run},
      {"an absolute folder with a slash after it: a catalogue name", {"/tmp/"}, Request::run},
      {"an absolute path that names nothing: a catalogue name", {"/no-such-folder/ppm.dat", "out.bin"},
       Request::run},
      {"an absolute path to a file is the catalogue", {"/proc/self/exe", "out.bin"}, Request::run},
      {"an absolute path to a device is the catalogue", {"/dev/null"}, Request::run},
      {"--help", {"--help", "out.bin"}, Request::help},
      {"-h", {"-h"}, Request::help},
      {"--help after the catalogue", {"cat.dat", "--help"}, Request::help},
      {"-h as the sixth argument", {"cat.dat", "o", "f", "6", "-99", "-h"}, Request::help},
      {"--version", {"--version"}, Request::version},
      {"-V as the format", {"cat.dat", "out.bin", "-V"}, Request::version},
      {"the first option wins", {"cat.dat", "-V", "--help"}, Request::version},
      {"-hx is a catalogue name", {"-hx"}, Request::run},
      {"--helpme is a catalogue name", {"--helpme"}, Request::run},
      {"-H is a catalogue name", {"-H"}, Request::run},
      {"slash later is nothing special", {"cat.dat", "/tmp/out.bin"}, Request::run},
      {"empty first argument", {""}, Request::run},
      {"limits such as -99 stay limits", {"cat.dat", "o", "f", "-99", "-1"}, Request::run},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<const char*> argv{"vestran"};
    for (const std::string& a : row.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // Each row is checked twice, first on the parser alone and then through start_up, so that the
    // two cannot drift apart.
    const CommandLine line = read_command_line(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(line.request, row.request);
    const Outcome o = start(row.args);
    EXPECT_EQ(o.result.proceed, row.request == Request::run);
    EXPECT_EQ(o.result.status, kExitOk);
    switch (row.request) {
      // Reading args[0] needs at least one argument, so a row that expects a run must not have an
      // empty list.
      case Request::run: EXPECT_EQ(o.settings.spfx, row.args[0]); break;
      case Request::usage: EXPECT_EQ(o.console, kBanner + kUsage); break;
      case Request::help:
        // Only the two ends of the manual line are compared, because the folder between them
        // depends on where the manual is found. It has to be an absolute path.
        EXPECT_TRUE(o.console.starts_with(kBanner + kUsage + "Manual: /")) << o.console;
        EXPECT_TRUE(o.console.ends_with("/VESTRAN.TXT (also: man vestran)\n")) << o.console;
        break;
      case Request::version: EXPECT_EQ(o.console, kBanner); break;  // printed by the run
    }
  }
  // The texts are spelled out here because the other checks compare the output with the same
  // constants that produce it and would not notice a changed wording.
  EXPECT_EQ(kUsage,
            "syntax: VESTRAN [catalog]   [outfile] [format] [limits...]\n"
            "ex:     VESTRAN ppmnorth.dat ppm.bin  bnmsRD   6.0 -99\n"
            "See VESTRAN.TXT for parameter format details.\n");
  EXPECT_EQ(kBanner, "VESTRAN: data generator for PPM catalogs\n");
}

// "-" names the standard streams; an output name that looks like an option
// is refused with its line (status: its length), a counting run says so
// when its format was given.
TEST(start_up, dash_names_and_option_like_outputs) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* spfx;
    const char* bfile;
    // An empty refusal means that the run must go ahead; otherwise start_up must stop with this
    // line as the last one on the console.
    std::string refusal;  // the standard-output line, or ""
    std::string notes;    // standard error
  };
  // This longer explanation goes to standard error, while the short refusal goes to standard
  // output. Only the short one sets the exit status.
  const std::string option_note =
      "vestran: '-o' looks like an option; vestran takes no options but --help and --version "
      "(write ./-o for a file of that name)\n";
  // The name -o is refused only if an output would use it: with the format 7 nothing is written,
  // so the run proceeds with notes. Writing ./- or ./-o keeps a name from being taken specially.
  // In the last row the hexadecimal escape ends at S, which is no hexadecimal digit; a letter from
  // a to f there would become part of it.
  const Row rows[] = {
      {"- and - are the standard streams", {"-", "-", "t"}, "/dev/stdin", "/dev/stdout", "", ""},
      {"./- is a file", {"./-", "./-", "t"}, "./-", "./-", "", ""},
      {"an option-like binary file", {"cat.dat", "-o", "f"}, "cat.dat", "-o",
       "Can't write bin file -o: it looks like an option\n", option_note},
      {"an option-like text file", {"cat.dat", "-o", "t"}, "cat.dat", "-o",
       "Can't write text file -o: it looks like an option\n", option_note},
      {"an option-like name with the default format", {"cat.dat", "-o"}, "cat.dat", "-o",
       "Can't write bin file -o: it looks like an option\n", option_note},
      {"an option-like name that no output uses", {"cat.dat", "-o", "7"}, "cat.dat", "-o", "",
       "vestran: format character '7' ignored\n"
       "vestran: format '7' selects no output (no b, f or t); the run only counts stars\n"},
      {"an empty format only counts", {"cat.dat", "o.bin", ""}, "cat.dat", "o.bin", "",
       "vestran: format '' selects no output (no b, f or t); the run only counts stars\n"},
      {"no format given: the default", {"cat.dat", "o.bin"}, "cat.dat", "o.bin", "", ""},
      {"each invalid character, control bytes escaped", {"cat.dat", "o.bin", "b\x01S"}, "cat.dat",
       "o.bin", "", "vestran: format character '\\x01' ignored\nvestran: format character 'S' ignored\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome o = start(row.args);
    EXPECT_EQ(o.settings.spfx, row.spfx);
    EXPECT_EQ(o.settings.bfile, row.bfile);
    EXPECT_EQ(o.notes, row.notes);
    if (row.refusal.empty()) {
      EXPECT_TRUE(o.result.proceed);
    } else {
      EXPECT_FALSE(o.result.proceed);
      EXPECT_TRUE(o.console.ends_with(row.refusal)) << o.console;
      // For the binary file named -o the line is 49 characters with its line feed, so the status
      // is 49; the text file's line gives 50.
      EXPECT_EQ(o.result.status, static_cast<int>(row.refusal.size()));
    }
  }
}

TEST(start_up, arguments_in_order_and_limits_ordered) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* spfx;
    const char* bfile;
    const char* fmt;
    double dLow, dHigh;
  };
  // The fourth and fifth arguments are the limits, and the larger always ends in dLow. With -120
  // alone the other limit stays at its default -99, so the pair is swapped to -99 and -120. An
  // argument that is given but empty still counts: an empty name does not bring back the default
  // name, and an empty limit is 0.0, not 6.0 or -99.
  const Row rows[] = {
      {"catalogue only", {"a.dat"}, "a.dat", "ppmdat.bin", "bnmsRD", 6.0, -99.0},
      {"catalogue and output", {"a.dat", "o.bin"}, "a.dat", "o.bin", "bnmsRD", 6.0, -99.0},
      {"format", {"a.dat", "o.bin", "t"}, "a.dat", "o.bin", "t", 6.0, -99.0},
      {"limits 6.0 -99", {"a", "o", "f", "6.0", "-99"}, "a", "o", "f", 6.0, -99.0},
      {"limits -99 6.0 are swapped", {"a", "o", "f", "-99", "6.0"}, "a", "o", "f", 6.0, -99.0},
      {"fourth argument 8", {"a", "o", "f", "8"}, "a", "o", "f", 8.0, -99.0},
      {"fourth argument -120 swaps", {"a", "o", "f", "-120"}, "a", "o", "f", -99.0, -120.0},
      {"equal limits stay", {"a", "o", "f", "7", "7"}, "a", "o", "f", 7.0, 7.0},
      {"limit that is not a number is 0.0", {"a", "o", "f", "abc"}, "a", "o", "f", 0.0, -99.0},
      {"limit with junk after the number", {"a", "o", "f", " 5e0x"}, "a", "o", "f", 5.0, -99.0},
      {"limit with a decimal comma stops at it", {"a", "o", "f", "6,5"}, "a", "o", "f", 6.0, -99.0},
      {"hexadecimal limit is 0.0", {"a", "o", "f", "0x10"}, "a", "o", "f", 0.0, -99.0},
      {"empty limit is 0.0", {"a", "o", "f", ""}, "a", "o", "f", 0.0, -99.0},
      {"empty second limit is 0.0", {"a", "o", "f", "6", ""}, "a", "o", "f", 6.0, 0.0},
      {"empty second limit above a negative first", {"a", "o", "f", "-5", ""}, "a", "o", "f", 0.0,
       -5.0},
      {"arguments beyond the fifth are ignored", {"a", "o", "f", "9", "1", "2", "junk"}, "a", "o",
       "f", 9.0, 1.0},
      {"empty catalogue and output names", {"", "", "f"}, "", "", "f", 6.0, -99.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome o = start(row.args);
    ASSERT_TRUE(o.result.proceed);
    EXPECT_EQ(o.settings.spfx, row.spfx);
    EXPECT_EQ(o.settings.bfile, row.bfile);
    EXPECT_EQ(o.settings.fmt, row.fmt);
    EXPECT_TRUE(same_bits(o.settings.dLow, row.dLow));
    EXPECT_TRUE(same_bits(o.settings.dHigh, row.dHigh));
    // The window runs from above dHigh up to and including dLow, so limits the wrong way round
    // would select no star at all.
    EXPECT_GE(o.settings.dLow, o.settings.dHigh);
  }
}

// A limit is read by the atof rules whatever it is; when that is not what
// was written, standard error says how it was read.
TEST(start_up, limits_that_are_not_plain_numbers_are_told) {
  struct Row {
    std::string limit;
    std::string note;  // empty: a plain number, nothing said
  };
  // A plain number may have leading blanks, a sign, digits on just one side of the point, and an
  // exponent with digits. A blank after it already earns a note. An exponent without digits is
  // dropped, so 5e is 5. The words inf and nan and hexadecimal numbers, which strtod accepts since
  // C99, are read as 0 here.
  const Row rows[] = {
      {"6", ""},
      {"-99", ""},
      {"+9.25", ""},
      {"  7", ""},
      {".5", ""},
      {"5.", ""},
      {"1e1", ""},
      {"-2.5E-1", ""},
      {"6,5", "vestran: limit '6,5' read as 6\n"},
      {"six", "vestran: limit 'six' read as 0\n"},
      {"inf", "vestran: limit 'inf' read as 0\n"},
      {"nan", "vestran: limit 'nan' read as 0\n"},
      {"0x10", "vestran: limit '0x10' read as 0\n"},
      {"7 ", "vestran: limit '7 ' read as 7\n"},
      {"5e", "vestran: limit '5e' read as 5\n"},
      {"-", "vestran: limit '-' read as 0\n"},
      {".", "vestran: limit '.' read as 0\n"},
      {"", "vestran: limit '' read as 0\n"},
      {"-0x", "vestran: limit '-0x' read as -0\n"},
      {"1e999", "vestran: limit '1e999' read as inf\n"},
      {"6.5\n", "vestran: limit '6.5\\x0A' read as 6.5\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.limit);
    // A plain number too large for a double is told as well.
    EXPECT_EQ(is_plain_number(row.limit), row.note.empty() || row.limit == "1e999");
    const Outcome fourth = start({"a", "o", "f", row.limit});
    EXPECT_EQ(fourth.notes, row.note);
    EXPECT_EQ(fourth.console, kBanner + kDefaultFormat);  // standard output as ever
    // The 6 in fourth place is plain and says nothing, so the note must come from the fifth
    // argument, with the same wording as before.
    const Outcome fifth = start({"a", "o", "f", "6", row.limit});
    EXPECT_EQ(fifth.notes, row.note);
  }
  // Each limit gets its own note, in the order of the arguments.
  EXPECT_EQ(start({"a", "o", "f", "x", "y"}).notes,
            "vestran: limit 'x' read as 0\nvestran: limit 'y' read as 0\n");
}

// A format given as an empty string is not the same as one left out: leaving it out would select
// bnmsRD, while this selects neither output and leaves both flags at 0.
TEST(start_up, empty_format_is_a_counting_run) {
  const Outcome o = start({"a.dat", "o.bin", ""});
  ASSERT_TRUE(o.result.proceed);
  EXPECT_EQ(o.settings.fmt, "");
  EXPECT_EQ(o.settings.iBIN, 0);
  EXPECT_EQ(o.settings.iTEX, 0);
  EXPECT_EQ(o.console, kBanner);  // no binary format message
}

TEST(start_up, format_messages_follow_the_banner) {
  const Outcome o = start({"a.dat", "o.bin", "b?s"});
  // The invalid character is reported and dropped, so the string shown afterwards is s alone,
  // without the b that selects the binary file.
  EXPECT_EQ(o.console, kBanner + "Format character ? invalid\nBinary Format string: s\n");
}

TEST(start_up, long_arguments_are_kept_whole) {
  // With cat in front the first argument is 308 bytes long and does not begin with a slash, so the
  // usage rule for such names plays no part.
  const std::string catalogue = "/tmp/" + std::string(300, 'c');  // past 180 bytes
  const std::string output(200, 'o');                                 // past 80 bytes
  const std::string format = "b" + std::string(120, 'n');            // past 80 bytes
  const Outcome o = start({"cat" + catalogue, output, format});
  ASSERT_TRUE(o.result.proceed);
  EXPECT_EQ(o.settings.spfx, "cat" + catalogue);
  EXPECT_EQ(o.settings.bfile, output);
  EXPECT_EQ(o.settings.fmt, format);
  // Just the leading b is taken off. All 120 repeated letters remain, neither merged nor cut.
  EXPECT_EQ(o.settings.fmtmp, std::string(120, 'n'));
}

TEST(start_up, the_default_limits_make_the_window_of_in_window) {
  // Freshly made settings already carry the default limits, without any call to start_up.
  RunSettings s;  // -99 < m <= 6
  // The lambda holds s by reference, so the limits changed further down take effect in the same
  // function.
  const auto in = [&s](double m) { return in_window(m, s.dLow, s.dHigh); };
  EXPECT_TRUE(in(6.0));
  // 0x1.8p+2 is 6, and the final 1 is the lowest bit of a double, so this is the next value above
  // the limit. It shows that the upper end is included with no tolerance.
  EXPECT_FALSE(in(0x1.8000000000001p+2));  // just above 6
  EXPECT_FALSE(in(-99.0));
  // This literal rounds to the nearest double above -99, the smallest step inside the open lower
  // end.
  EXPECT_TRUE(in(-98.99999999999999));
  EXPECT_TRUE(in(0.0));
  EXPECT_TRUE(in(-0.0));
  s.dLow = s.dHigh = 7.0;
  // Equal limits leave an empty window, since no m can be above 7 and at most 7.
  EXPECT_FALSE(in(7.0));
}

// A console on which every print fails. It both returns false and sets the inherited failure flag,
// so the failure is visible to code that looks at either one.
class FailingConsole final : public Console {
 public:
  bool print(std::string_view) override {
    failed_ = true;
    return false;
  }
};

TEST(start_up, failed_standard_output_ends_with_write_error) {
  // The two arguments take different paths: cat.dat would normally start a run, and a slash would
  // print the usage text and end with kExitOk. On both, a failed print must take precedence and
  // stop the program with the write error status.
  for (const char* first : {"cat.dat", "/"}) {
    SCOPED_TRACE(first);
    const char* argv[] = {"vestran", first, nullptr};
    RunSettings s;
    FailingConsole console;
    const StartUp r = start_up(2, argv, s, console);
    EXPECT_FALSE(r.proceed);
    EXPECT_EQ(r.status, kExitWriteError);
  }
}

}  // namespace
}  // namespace vestran
