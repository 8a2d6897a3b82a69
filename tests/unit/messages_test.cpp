// Every outcome's console line and exit status: the table of statuses the
// README documents, one row per kind.
#include "messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vestran {
namespace {

using Kind = Outcome::Kind;

TEST(messages, every_outcome_kind_renders_its_line_and_status) {
  Outcome::AppendFigures short_file;
  short_file.size = 3;
  Outcome::AppendFigures negative;
  negative.count = -1;
  Outcome::AppendFigures mismatch;
  mismatch.size = 12;
  mismatch.count = 3;
  mismatch.header_pad = 2;
  mismatch.record_length = 5;
  struct Row {
    Outcome outcome;
    std::string text;
    int status;
  };
  const Row rows[] = {
      {{Kind::cant_read_data, "ppmnorth.dat"}, "Can't read data file ppmnorth.dat\n", 34},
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
      {{Kind::append_changed, "o.bin"},
       "Can't append to bin file o.bin: it changed while the run was starting\n",
       70},
      {{Kind::bin_count_overflow, "o.bin"},
       "Can't write bin file o.bin: its star count would pass 2147483647; file left as it was\n",
       kExitWriteError},
      {{Kind::bin_write_rolled_back, "o.bin", ENOSPC},
       "Write error on bin file o.bin: No space left on device; file left as it was\n",
       kExitWriteError},
      {{Kind::bin_close_failed, "o.bin", EIO},
       "Write error on bin file o.bin: Input/output error\n",
       kExitWriteError},
      {{Kind::text_write_rolled_back, "o.txt", EFBIG},
       "Write error on text file o.txt: File too large; file left as it was\n",
       kExitWriteError},
      {{Kind::text_close_failed, "o.txt", EIO},
       "Write error on text file o.txt: Input/output error\n",
       kExitWriteError},
      {{Kind::read_error, "c.dat", EIO},
       "Read error in data file c.dat: Input/output error\n",
       kExitReadError},
      {{}, "", kExitOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Rendered r = render(row.outcome);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.status, row.status);
  }
}

// A process can hand back just the low 8 bits of its exit status, and 0 means success. A failure
// whose length is a multiple of 256 would therefore look like a good run, so that case is moved to
// 255.
TEST(messages, set_up_status_is_the_low_byte_of_the_length_but_never_0) {
  EXPECT_EQ(setup_failure_status(34), 34);
  EXPECT_EQ(setup_failure_status(255), 255);
  // 256 has the low byte 0, the case that must not reach the shell; it shares 255 with a line of
  // 255 bytes.
  EXPECT_EQ(setup_failure_status(256), 255);
  // 300 - 256 = 44, an ordinary wrap with nothing to replace.
  EXPECT_EQ(setup_failure_status(300), 44);
  // A name long enough to wrap: the status is what the system keeps.
  const Rendered long_name = render({Kind::cant_read_data, std::string(300, 'n')});
  // The line has 21 bytes of text, 300 of name and a line feed: 322, and 322 - 256 = 66.
  EXPECT_EQ(long_name.status, static_cast<int>((21 + 300 + 1) & 0xFF));
}

// These helpers are called directly, without an Outcome, so their spacing and line feeds are
// pinned here.
TEST(messages, lines_with_a_name_or_a_number) {
  EXPECT_EQ(msg::format_invalid('?'), "Format character ? invalid\n");
  EXPECT_EQ(msg::binary_format("nmsRD"), "Binary Format string: nmsRD\n");
  // An empty format still prints the label with its trailing blank.
  EXPECT_EQ(msg::binary_format(""), "Binary Format string: \n");
  EXPECT_EQ(msg::creating_text("ppmdata.txt"), "Creating Text file:   ppmdata.txt\n");
  // Both star counts lie above 4294967295, so a counter or a format specifier of 32 bits anywhere
  // on the way would show here. The line starts with a line feed, which separates it from the
  // output before it.
  EXPECT_EQ(msg::summary(378910, "ppm.dat", 5000000000, 5000000003),
            "\nProcessed 378910 lines in ppm.dat, saved 5000000000 stars (5000000003 total).\n");
}

}  // namespace
}  // namespace vestran
