// The console around odd files and odd limits: standard output that is an
// output file or the catalogue, file names that hold terminal controls, and
// a run that runs out of memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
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

// ---------------------------------------------------------------------------
// Standard output is an output file, or the catalogue

// `vestran cat.dat /dev/stdout ... > so.bin`: the messages go to standard
// error, byte for byte as they would go to standard output, and so.bin
// holds the records alone.
TEST(standard_output_file, that_is_an_output_takes_no_messages) {
  struct Row {
    const char* name;
    const char* output;  // argument 2
    const char* format;
    const char* file;    // what standard output is
  };
  for (const Row& row : {Row{"binary file by /dev/stdout", "/dev/stdout", "bhnmsRD", "so.bin"},
                         Row{"binary file by its name", "so.bin", "bnmsRD", "so.bin"},
                         Row{"appended binary file", "so.bin", "abnmsRD", "so.bin"},
                         Row{"text file", "/dev/stdout", "t", "so.bin"},
                         Row{"text file beside the binary file", "o.bin", "btn", "ppmdata.txt"}}) {
    SCOPED_TRACE(row.name);
    TempDir ref;
    ref.write("cat.dat", header_line() + star_lines(1, 40));
    const std::string ref_output = std::string(row.output) == "/dev/stdout" ? "ref.out" : row.output;
    const RunResult want = run_vestran(ref, {"cat.dat", ref_output, row.format, "99"});
    ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();

    TempDir dir;
    dir.write("cat.dat", header_line() + star_lines(1, 40));
    const int out = ::open((dir / row.file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const pid_t pid = spawn(kVestran, dir.path(), {"cat.dat", row.output, row.format, "99"}, base_env(), -1, out, err);
    ::close(out);
    ::close(err);
    EXPECT_EQ(wait_child(pid), Status::exited(0));
    std::string expected_err = want.out;
    if (ref_output == "ref.out") {
      // The name the text file takes is the name given.
      const std::string::size_type at = expected_err.find("ref.out");
      if (at != std::string::npos) expected_err.replace(at, 7, "/dev/stdout");
    }
    std::string why;
    EXPECT_TRUE(text_equal(expected_err, dir.read("err.txt"), "stderr", &why)) << why;
    EXPECT_BYTES(ref.read(ref_output == "ref.out" ? ref_output : row.file), dir.read(row.file), row.file);
  }
}

// `vestran c.dat o.bin f 99 >> c.dat` would put the banner into the
// catalogue and read it back as a line: refused before anything is written.
TEST(standard_output_file, that_is_the_catalogue_is_refused) {
  TempDir dir;
  const std::string cat = header_line() + star_lines(1, 40);
  dir.write("c.dat", cat);
  const int out = ::open((dir / "c.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  const pid_t pid = spawn(kVestran, dir.path(), {"c.dat", "o.bin", "f", "99"}, base_env(), -1, out, err);
  ::close(out);
  ::close(err);
  const std::string refusal = diagnostic("will not run: standard output is the data file 'c.dat'");
  EXPECT_EQ(wait_child(pid), Status::exited(status_of(refusal)));
  EXPECT_EQ(dir.read("err.txt"), refusal);
  EXPECT_BYTES(cat, dir.read("c.dat"), "catalogue");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.dat", "err.txt"}));
}

// ---------------------------------------------------------------------------
// Names that hold terminal controls

// On a terminal the names are shown escaped (a crafted name must neither
// steer the terminal nor split a line); anywhere else they stay as given.
TEST(control_characters, in_names_are_escaped_only_on_a_terminal) {
  const std::string evil = "evil\x1b]0;X\a\x1b[2J\nX.dat";
  const std::string shown = "evil\\x1B]0;X\\x07\\x1B[2J\\x0AX.dat";
  TempDir dir;
  dir.write(evil, header_line() + star_lines(1, 40));
  const RunResult piped = run_vestran(dir, {evil, "out.bin", "bn"});
  EXPECT_EQ(piped.status(), Status::exited(0)) << piped.describe();
  EXPECT_TRUE(piped.out.ends_with(summary(40, evil, 20, 20))) << piped.describe();

  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  struct Row {
    std::vector<std::string> args;
    std::string line;  // on the terminal, which turns "\n" into "\r\n"
  };
  for (const Row& row : {Row{{evil, "out.bin", "bn"}, "\r\nProcessed 40 lines in " + shown + ", saved 20 stars (20 total).\r\n"},
                         Row{{evil, "t.txt", "t"}, "Creating Text file:   t.txt\r\n"},
                         Row{{"cat.dat", "list\x1b[2J\nX.txt", "t"}, "Creating Text file:   list\\x1B[2J\\x0AX.txt\r\n"},
                         Row{{"missing" + evil}, "Can't read data file missing" + shown + "\r\n"}}) {
    SCOPED_TRACE(row.line);
    dir.write("cat.dat", header_line() + star_lines(1, 40));
    PtyChild pty;
    pty.start(kVestran, dir.path(), row.args);
    (void)pty.wait(30s);
    const std::string out = pty.output();
    EXPECT_NE(out.find(row.line), std::string::npos) << visible(out);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << visible(out);
    EXPECT_EQ(out.find('\a'), std::string::npos) << visible(out);
  }
}

// ---------------------------------------------------------------------------
// Memory exhaustion

// Under address-space limits from too small to start with up to enough: each
// run either completes, or ends with one clear line and status 3, the
// appended file as it was and nothing new left; never a crash.
TEST(out_of_memory, ends_cleanly_and_leaves_the_files_as_they_were) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to set an address-space limit with";
  if (std::getenv("ASAN_OPTIONS") != nullptr) GTEST_SKIP() << "a sanitized program needs a huge address space";
  TempDir dir;
  dir.write("cat.dat", header_line() + star_lines(1, 400));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "old.bin", "bhnmsRD"}).status(), Status::exited(0));
  ASSERT_EQ(run_vestran(dir, {"cat.dat", "app.bin", "bhnmsRD"}).status(), Status::exited(0));
  const std::string old_bin = dir.read("old.bin");
  const std::string app_bin = dir.read("app.bin");
  const std::vector<std::string> files = dir.list();
  int out_of_memory = 0;
  for (long kib = 3000; kib <= 12000; kib += 250) {
    for (const char* format : {"bhnmsRD", "abhnmsRD"}) {
      const std::string output = format[0] == 'a' ? "app.bin" : "old.bin";
      SCOPED_TRACE(std::to_string(kib) + " KiB, " + format);
      RunOptions o;
      o.args = {"--as=" + std::to_string(kib * 1024), kVestran.string(), "cat.dat", output, format};
      const RunResult r = run(prlimit, dir, o);
      if (r.status() == Status::exited(127)) continue;  // the loader itself found no room
      if (r.status() == Status::exited(3)) {
        ++out_of_memory;
        EXPECT_EQ(r.err, "vestran: out of memory\n");
        EXPECT_BYTES(output == "app.bin" ? app_bin : old_bin, dir.read(output), output);
        EXPECT_EQ(dir.list(), files) << "nothing new left behind";
        continue;
      }
      ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
      // A completed run: put the files back for the next limit.
      dir.write("old.bin", old_bin);
      dir.write("app.bin", app_bin);
    }
  }
  EXPECT_GT(out_of_memory, 0) << "no limit made the run run out of memory";
}

// A gzip member of `data` in stored blocks, put together by hand.
std::string stored_gzip(const std::string& data) {
  std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  for (std::size_t at = 0;;) {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    gz += static_cast<char>(last ? 1 : 0);
    for (const unsigned v : {static_cast<unsigned>(n), static_cast<unsigned>(~n & 0xffff)}) {
      gz += static_cast<char>(v & 0xff);
      gz += static_cast<char>((v >> 8) & 0xff);
    }
    gz.append(data, at, n);
    at += n;
    if (last) break;
  }
  std::uint32_t crc = 0xffffffffu;
  for (const char ch : data) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  for (const std::uint32_t v : {~crc, static_cast<std::uint32_t>(data.size())}) {
    for (int i = 0; i < 4; ++i) gz += static_cast<char>(v >> (8 * i));
  }
  return gz;
}

// A gzip catalogue under address-space limits: where the decoder's library
// finds no room to be mapped, the run ends as out of memory (status 3),
// never as a library that cannot be opened.
TEST(out_of_memory, a_gzip_library_without_room_is_no_missing_library) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to set an address-space limit with";
  if (std::getenv("ASAN_OPTIONS") != nullptr) GTEST_SKIP() << "a sanitized program needs a huge address space";
  TempDir dir;
  dir.write("cat.dat.gz", stored_gzip(header_line() + star_lines(1, 400)));
  dir.write("old.bin", "old binary file");
  for (long kib = 4000; kib <= 9000; kib += 25) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    RunOptions o;
    o.args = {"--as=" + std::to_string(kib * 1024), kVestran.string(), "cat.dat.gz", "old.bin", "bn"};
    const RunResult r = run(prlimit, dir, o);
    if (r.status() == Status::exited(127)) continue;  // the loader itself found no room
    EXPECT_EQ(r.err.find("could not open its gzip library"), std::string::npos) << r.describe();
    if (r.status() == Status::exited(3)) {
      EXPECT_EQ(r.err, "vestran: out of memory\n");
      EXPECT_EQ(dir.read("old.bin"), "old binary file");
      continue;
    }
    ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
    dir.write("old.bin", "old binary file");
  }
}

}  // namespace
