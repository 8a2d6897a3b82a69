// Every outcome's console line and exit status: the table of statuses the
// README documents, one row per kind.
#include "console/shown_name.h"
#include "run/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vestran {
namespace {

using Kind = Outcome::Kind;

// Where a set-up failure prints a line, the status is the length of that line with its newline:
// "Can't read data file " is 21 characters, ppmnorth.dat 12 and the newline 1, so 34. Changing a
// word of such a message therefore changes the exit status. Failures while reading, writing or
// closing use fixed statuses instead.
TEST(messages, every_outcome_kind_renders_its_line_and_status) {
  // Each set of figures fills in only what its own message prints. Here the size is 3, less than
  // the 4 bytes a star count takes.
  Outcome::AppendFigures short_file;
  short_file.size = 3;
  Outcome::AppendFigures negative;
  negative.count = -1;
  Outcome::AppendFigures mismatch;
  // The expected size is 4 bytes of count, 2 of padding and 3 records of 5 bytes, 21 in all. The
  // actual size of 12 differs from it, and the message spells out the whole sum.
  mismatch.size = 12;
  mismatch.count = 3;
  mismatch.header_pad = 2;
  mismatch.record_length = 5;
  Outcome::AppendFigures counted;
  counted.count = 3;
  struct Row {
    Outcome outcome;
    std::string text;
    int status;
  };
  // The console line gives less than the diagnostic: a refused catalogue shows its reason here but
  // not the advice in the fourth value. When standard output is the data file nothing may be
  // printed to it, so the text is empty and the status counts the diagnostic. A write failure with
  // 0 records delivered reads as a file left as it was, and 1 takes the singular.
  const Row rows[] = {
      {{Kind::cant_read_data, "ppmnorth.dat"}, "Can't read data file ppmnorth.dat\n", 34},
      {{Kind::cant_read_default_data, "ppmnorth.dat"}, "Can't read data file ppmnorth.dat\n", 34},
      {{Kind::catalogue_refused, "ppm.dat.xz", std::string("it is xz-compressed"), "xz -dc"},
       "Can't read data file ppm.dat.xz: it is xz-compressed\n", 53},
      {{Kind::catalogue_refused, "stars.txt", std::string("it is a text star file, not a catalogue"), "t"},
       "Can't read data file stars.txt: it is a text star file, not a catalogue\n", 72},
      {{Kind::cant_write_text, "out.txt"}, "Can't write text file\n", 22},
      {{Kind::cant_write_bin, "out.bin"}, "Can't write bin file\n", 21},
      {{Kind::text_is_catalogue, "c.dat"},
       "Can't write text file c.dat: it is the data file\n",
       49},
      {{Kind::bin_is_catalogue, "c.dat"}, "Can't write bin file c.dat: it is the data file\n", 48},
      {{Kind::text_is_bin, "ppmdata.txt"},
       "Can't write text file ppmdata.txt: it is also the bin file\n",
       59},
      {{Kind::append_too_short, "o.bin", short_file},
       "Can't append to bin file o.bin: 3 bytes are too few to hold a star count\n",
       73},
      {{Kind::append_count_unreadable, "o.bin", EIO},
       "Can't append to bin file o.bin: cannot read its star count: Input/output error\n",
       79},
      {{Kind::append_negative_count, "o.bin", negative},
       "Can't append to bin file o.bin: its first 4 bytes hold -1, not a star count\n",
       76},
      {{Kind::append_size_mismatch, "o.bin", mismatch},
       "Can't append to bin file o.bin: 12 bytes do not match its star count 3 "
       "(expected 4 + 2 + 3 x 5 = 21 bytes)\n",
       107},
      {{Kind::text_holds_catalogue, "p.dat"},
       "Can't write text file p.dat: it holds catalogue lines\n",
       54},
      {{Kind::bin_holds_catalogue, "p.dat"}, "Can't write bin file p.dat: it holds catalogue lines\n", 53},
      {{Kind::append_changed, "o.bin"},
       "Can't append to bin file o.bin: it changed while the run was starting\n",
       70},
      {{Kind::bin_count_overflow, "o.bin"},
       "Can't write bin file o.bin: its star count would pass 2147483647; file left as it was\n",
       kExitWriteError},
      {{Kind::append_only_count, "o.bin"},
       "Can't append to bin file o.bin: it takes appends only, so its star count cannot be "
       "rewritten\n",
       93},
      {{Kind::bin_cannot_seek, "o.bin"},
       "Can't write bin file o.bin: it cannot seek, so its star count cannot be written\n",
       80},
      {{Kind::stdout_is_catalogue, "c.dat"}, "", 64},  // the length of its stderr line
      {{Kind::append_counted_no_h, "o.bin", counted},
       "Can't append to bin file o.bin: it begins with a star count of 3 (append to it with h)\n",
       87},
      {{Kind::text_looks_like_option, "-o"},
       "Can't write text file -o: it looks like an option\n",
       50},
      {{Kind::bin_looks_like_option, "-o"}, "Can't write bin file -o: it looks like an option\n", 49},
      {{Kind::text_is_compressed, "south.dat.gz", std::string("gzip-compressed")},
       "Can't write text file south.dat.gz: it is gzip-compressed\n",
       58},
      {{Kind::bin_is_compressed, "south.dat.gz", std::string("gzip-compressed")},
       "Can't write bin file south.dat.gz: it is gzip-compressed\n",
       57},
      {{Kind::stderr_is_catalogue, "c.dat"},
       "vestran: will not run: standard error is the data file 'c.dat'\n",
       63},
      {{Kind::bin_write_failed, "o.bin", ENOSPC},
       "Write error on bin file o.bin: No space left on device; file left as it was\n",
       kExitWriteError},
      {{Kind::bin_write_failed, "o.bin", ENOSPC, Outcome::Left::emptied, 0},
       "Write error on bin file o.bin: No space left on device; file emptied\n",
       kExitWriteError},
      {{Kind::bin_write_failed, "o.bin", EPIPE, Outcome::Left::delivered, 4096},
       "Write error on bin file o.bin: Broken pipe; 4096 records already delivered\n",
       kExitWriteError},
      {{Kind::bin_write_failed, "o.bin", EPIPE, Outcome::Left::delivered, 1},
       "Write error on bin file o.bin: Broken pipe; 1 record already delivered\n",
       kExitWriteError},
      {{Kind::bin_write_failed, "o.bin", EPIPE, Outcome::Left::delivered, 0},
       "Write error on bin file o.bin: Broken pipe; file left as it was\n",
       kExitWriteError},
      {{Kind::bin_close_failed, "o.bin", EIO},
       "Write error on bin file o.bin: Input/output error\n",
       kExitWriteError},
      {{Kind::text_write_failed, "o.txt", EFBIG},
       "Write error on text file o.txt: File too large; file left as it was\n",
       kExitWriteError},
      {{Kind::text_write_failed, "o.txt", EPIPE, Outcome::Left::delivered, 7},
       "Write error on text file o.txt: Broken pipe; 7 lines already delivered\n",
       kExitWriteError},
      {{Kind::text_close_failed, "o.txt", EIO},
       "Write error on text file o.txt: Input/output error\n",
       kExitWriteError},
      {{Kind::read_error, "c.dat", EIO},
       "Read error in data file c.dat: Input/output error\n",
       kExitReadError},
      {{Kind::waiting_for_lock, "o.bin"}, "", kExitOk},
      {{Kind::stopped_waiting, "c.dat"}, "", kExitOk},
      {{}, "", kExitOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // One call to render gives the console text, the status and the diagnostic together. This test
    // reads the first two, and the diagnostics have a table of their own below.
    const Rendered r = render(row.outcome);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.status, row.status);
  }
}

// Names in console lines are shown escaped only when the console is a
// terminal; a diagnostic for standard error always escapes them.
TEST(messages, names_escaped_for_a_terminal) {
  // The name holds a sequence that sets a terminal's title, one that clears its screen, a line
  // feed and a backslash. The backslash is escaped as well, so that a name which really contains
  // the characters \x07 cannot be taken for one with an escaped control character.
  const std::string evil = "evil\x1b]0;X\a\x1b[2J\nX\\.dat";
  const std::string shown = "evil\\x1B]0;X\\x07\\x1B[2J\\x0AX\\x5C.dat";
  // Without the second argument the name goes out byte for byte, so a console line sent to a file
  // or a pipe keeps the real name.
  EXPECT_EQ(render({Kind::cant_read_data, evil}).text, "Can't read data file " + evil + "\n");
  // Escaping turns one byte into four. Five bytes of this name are escaped, so the line grows from
  // 43 to 58 characters, and the status, being its length, grows with it.
  EXPECT_EQ(render({Kind::cant_read_data, evil}, true).text, "Can't read data file " + shown + "\n");
  // The terminal flag is not passed here and the name is escaped all the same, because the
  // diagnostic does not depend on where the console line goes.
  EXPECT_EQ(render({Kind::stopped_waiting, evil}).note,
            "vestran: stopped while waiting for '" + shown + "'\n");
  // The status is the length of what was printed.
  EXPECT_EQ(render({Kind::cant_read_data, evil}, true).status,
            static_cast<int>(std::string("Can't read data file " + shown + "\n").size()));
}

// One rule for every escaped name, on a terminal and in the diagnostics.
TEST(messages, escaped_name_keeps_utf8_and_escapes_what_steers_a_terminal) {
  struct Row {
    std::string name, shown;
  };
  // Escaping works byte by byte, so a rejected sequence of two bytes gives two escapes. Being
  // valid UTF-8 is not enough to be kept: C2 9B is well formed but encodes a control character. C0
  // AF is a two-byte form of the slash, which UTF-8 forbids. The name with a zero byte needs its
  // length given, since a plain literal would end at the zero.
  const Row rows[] = {
      {"plain-name_1.dat", "plain-name_1.dat"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\x5Cslash"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x98\x85", "\xc3\xa9t\xc3\xa9 \xe2\x98\x85"},  // valid UTF-8 kept
      {"c1\xc2\x9b", "c1\\xC2\\x9B"},      // U+009B, a terminal's CSI
      {"lone\x9b", "lone\\x9B"},            // no UTF-8 at all
      {"cut\xe2\x98", "cut\\xE2\\x98"},     // a sequence cut short
      {"overlong\xc0\xaf", "overlong\\xC0\\xAF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(escaped_name(row.name), row.shown);
    // The same names with escaping turned off must come back unchanged, even those that are not
    // valid UTF-8.
    EXPECT_EQ(shown_name(row.name, false), row.name);
  }
}

// The standard-error line of every outcome: the file quoted, the system's
// reason where there is one, the refusal's reason in words.
TEST(messages, every_outcome_kind_has_its_diagnostic) {
  // Figures for the two rows that print a number taken from the file: the size of a file too short
  // for a count, and the count that a file opened without h may also be holding.
  Outcome::AppendFigures short_file;
  short_file.size = 3;
  Outcome::AppendFigures counted_too;
  counted_too.count = 2;
  struct Row {
    Outcome outcome;
    std::string note;
  };
  // The ending shared by the text and bin rows for a file that holds catalogue lines. It is longer
  // than the console version, which stops after the word lines, and it does not count towards the
  // status.
  const std::string held = ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
  // The parts of a note follow the outcome's values. An error number adds the system's text, and
  // without one the note ends after the name. A reason in words can stand alone, come before the
  // system's text, as with the temporary file that could not be created, or replace it, as with
  // the damaged gzip member. Advice comes last, after a semicolon. The system's texts are compared
  // word for word, so these rows rely on the wording of the C library.
  const Row rows[] = {
      {{Kind::cant_read_data, "c.dat", ENOENT},
       "vestran: cannot read data file 'c.dat': No such file or directory\n"},
      {{Kind::cant_read_default_data, "ppmnorth.dat", ENOENT},
       "vestran: cannot read data file 'ppmnorth.dat': No such file or directory (vestran --help for usage)\n"},
      {{Kind::cant_read_data, "d", EISDIR}, "vestran: cannot read data file 'd': Is a directory\n"},
      {{Kind::cant_write_text, "t", EACCES}, "vestran: cannot write text file 't': Permission denied\n"},
      {{Kind::cant_write_bin, "x/o.bin", ENOENT},
       "vestran: cannot write bin file 'x/o.bin': No such file or directory\n"},
      {{Kind::cant_write_bin, "o.bin"}, "vestran: cannot write bin file 'o.bin'\n"},  // no errno known
      {{Kind::text_is_catalogue, "c.dat"}, "vestran: will not write text file 'c.dat': it is the data file\n"},
      {{Kind::bin_is_catalogue, "c.dat"}, "vestran: will not write bin file 'c.dat': it is the data file\n"},
      {{Kind::text_is_bin, "ppmdata.txt"},
       "vestran: will not write text file 'ppmdata.txt': it is also the bin file\n"},
      {{Kind::append_too_short, "o.bin", short_file},
       "vestran: will not append to bin file 'o.bin': 3 bytes are too few to hold a star count\n"},
      {{Kind::append_count_unreadable, "o.bin", EIO},
       "vestran: will not append to bin file 'o.bin': cannot read its star count: Input/output error\n"},
      {{Kind::append_changed, "o.bin"},
       "vestran: will not append to bin file 'o.bin': it changed while the run was starting\n"},
      {{Kind::text_holds_catalogue, "p.dat"}, "vestran: will not replace text file 'p.dat'" + held},
      {{Kind::bin_holds_catalogue, "p.dat"}, "vestran: will not replace bin file 'p.dat'" + held},
      {{Kind::bin_count_overflow, "o.bin"},
       "vestran: cannot write bin file 'o.bin': its star count would pass 2147483647; file left as it was\n"},
      {{Kind::bin_write_failed, "o.bin", ENOSPC},
       "vestran: write error on bin file 'o.bin': No space left on device; file left as it was\n"},
      {{Kind::bin_write_failed, "o.bin", EPIPE, Outcome::Left::delivered, 3},
       "vestran: write error on bin file 'o.bin': Broken pipe; 3 records already delivered\n"},
      {{Kind::append_only_count, "o.bin"},
       "vestran: will not append to bin file 'o.bin': it takes appends only, so its star count "
       "cannot be rewritten\n"},
      {{Kind::bin_cannot_seek, "o.bin"},
       "vestran: will not write a star count to bin file 'o.bin': it cannot seek (a FIFO or a "
       "terminal)\n"},
      {{Kind::stdout_is_catalogue, "c.dat"},
       "vestran: will not run: standard output is the data file 'c.dat'\n"},
      {{Kind::waiting_for_lock, "o.bin"},
       "vestran: waiting for another run to finish with 'o.bin'\n"},
      {{Kind::cannot_lock, "o.bin", ENOLCK},
       "vestran: cannot lock 'o.bin': No locks available; writing it without a lock\n"},
      {{Kind::replacing_in_place, "o.bin", EACCES},
       "vestran: cannot create a temporary file beside 'o.bin': Permission denied; replacing it "
       "in place\n"},
      {{Kind::access_in_place, "o.bin", ENOTSUP},
       "vestran: cannot give a new file the extended attributes (ACLs) of 'o.bin': Operation not "
       "supported; replacing it in place\n"},
      {{Kind::both_readings, "o.bin", counted_too},
       "vestran: note: bin file 'o.bin' may also be a file with a star count of 2; appending "
       "without one, as asked (no h)\n"},
      {{Kind::cant_write_bin, "/proc/version", 0,
        std::string("its folder takes no new files, so no temporary file can be made beside it")},
       "vestran: cannot write bin file '/proc/version': its folder takes no new files, so no "
       "temporary file can be made beside it\n"},
      {{Kind::cant_write_text, "o.txt", ENOSPC, std::string("cannot create a temporary file beside it")},
       "vestran: cannot write text file 'o.txt': cannot create a temporary file beside it: No space "
       "left on device\n"},
      {{Kind::catalogue_refused, "s.txt", std::string("it is a text star file, not a catalogue"),
        "its lines are the star lines vestran writes to a text star file (format t); the catalogue "
        "is another argument"},
       "vestran: will not read data file 's.txt': it is a text star file, not a catalogue; its lines "
       "are the star lines vestran writes to a text star file (format t); the catalogue is another "
       "argument\n"},
      {{Kind::stopped_waiting, "c.dat"}, "vestran: stopped while waiting for 'c.dat'\n"},
      {{Kind::bin_close_failed, "o.bin", EIO}, "vestran: write error on bin file 'o.bin': Input/output error\n"},
      {{Kind::text_write_failed, "o.txt", EFBIG},
       "vestran: write error on text file 'o.txt': File too large; file left as it was\n"},
      {{Kind::text_close_failed, "o.txt", EIO}, "vestran: write error on text file 'o.txt': Input/output error\n"},
      {{Kind::read_error, "c.dat", EIO}, "vestran: read error in data file 'c.dat': Input/output error\n"},
      {{Kind::read_error, "c.gz", EBADMSG, std::string("gzip member 2 is damaged (its CRC does not match)")},
       "vestran: read error in data file 'c.gz': gzip member 2 is damaged (its CRC does not match)\n"},
      {{Kind::catalogue_refused, "c.xz", std::string("it is xz-compressed"), "write its content to standard "
        "output: xz -dc c.xz | vestran /dev/stdin OUTFILE ..."},
       "vestran: will not read data file 'c.xz': it is xz-compressed; write its content to standard output: "
       "xz -dc c.xz | vestran /dev/stdin OUTFILE ...\n"},
      {{}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // The default outcome gives an empty note, so a run with nothing to report writes nothing to
    // standard error.
    EXPECT_EQ(render(row.outcome).note, row.note);
  }
}

// A name in a diagnostic cannot move the cursor or end the line early.
TEST(messages, names_in_diagnostics_are_quoted_with_control_characters_escaped) {
  // The escaping is the same as for a console line on a terminal, with single quotes around the
  // result. The quotes make an empty name visible as '' and show where a name with blanks begins
  // and ends.
  const struct {
    std::string name, shown;
  } rows[] = {
      {"cat.dat", "'cat.dat'"},
      {"", "''"},
      {"a b", "'a b'"},
      {"line\nfeed", "'line\\x0Afeed'"},
      {"\x1b[2J", "'\\x1B[2J'"},
      {"tab\tcr\r", "'tab\\x09cr\\x0D'"},
      {"del\x7f", "'del\\x7F'"},
      {"back\\slash", "'back\\x5Cslash'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},  // UTF-8 kept
  };
  for (const auto& row : rows) EXPECT_EQ(msg::quoted(row.name), row.shown);
  // The same rule seen through render: the line feed in the name comes out as \x0A, so the
  // diagnostic stays on one line.
  EXPECT_EQ(render({Kind::cant_read_data, "a\nb", ENOENT}).note,
            "vestran: cannot read data file 'a\\x0Ab': No such file or directory\n");
  EXPECT_EQ(msg::stopped_by_key(12), "vestran: stopped by a key after 12 lines\n");
  // The function gets the argument as typed and the number already read from it, and prints both
  // so that the user can see the difference. The number is shown without needless decimals, 6 and
  // not 6.0, and a negative zero keeps its sign.
  EXPECT_EQ(msg::limit_read_as("6,5", 6.0), "vestran: limit '6,5' read as 6\n");
  EXPECT_EQ(msg::limit_read_as("x", -0.0), "vestran: limit 'x' read as -0\n");
}

// An exit status keeps 8 bits, so a length is cut to its low byte: 300 - 256 = 44. A length of 256
// would give 0, which a shell takes for success, so it becomes 255 instead. The lengths 255 and
// 256 therefore share a status.
TEST(messages, set_up_status_is_the_low_byte_of_the_length_but_never_0) {
  EXPECT_EQ(setup_failure_status(34), 34);
  EXPECT_EQ(setup_failure_status(255), 255);
  EXPECT_EQ(setup_failure_status(256), 255);
  EXPECT_EQ(setup_failure_status(300), 44);
  // A name long enough to wrap: the status is what the system keeps.
  const Rendered long_name = render({Kind::cant_read_data, std::string(300, 'n')});
  // The line has 21 + 300 + 1 = 322 characters, and 322 - 256 leaves 66. render itself returns the
  // shortened value, so the status it reports is the one the shell sees.
  EXPECT_EQ(long_name.status, static_cast<int>((21 + 300 + 1) & 0xFF));
}

TEST(messages, lines_with_a_name_or_a_number) {
  EXPECT_EQ(msg::format_invalid('?'), "Format character ? invalid\n");
  EXPECT_EQ(msg::binary_format("nmsRD"), "Binary Format string: nmsRD\n");
  // With no binary codes the line is still complete: the label, the blank after the colon and the
  // newline are printed, and only the codes are missing.
  EXPECT_EQ(msg::binary_format(""), "Binary Format string: \n");
  EXPECT_EQ(msg::creating_text("ppmdata.txt"), "Creating Text file:   ppmdata.txt\n");
  // The star counts are chosen above the 32-bit range, so a narrower type on the way to the text
  // would show as a wrong number. The arguments are the lines read, the data file, the stars saved
  // and the total, and the line opens with a newline that sets it off from whatever was printed
  // before.
  EXPECT_EQ(msg::summary(378910, "ppm.dat", 5000000000, 5000000003),
            "\nProcessed 378910 lines in ppm.dat, saved 5000000000 stars (5000000003 total).\n");
}

}  // namespace
}  // namespace vestran
