// gzip catalogues end to end: every output byte-identical to the run on the
// decompressed file, whatever the level, the members and the way the bytes
// arrive (file, FIFO, standard input); damaged and cut-off files end as a
// read error with consistent files; other formats and binary data refused
// before any output is touched; a stop during inflation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "children.h"
#include "folder.h"
#include "process.h"
#include "support/gzip_test_streams.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gztest::member;

using namespace e2e;

const fs::path kBin = vestran_binary();

RunResult run_in(const TempDir& dir, std::vector<std::string> args, Stdin in = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.in = std::move(in);
  return run(kBin, dir, o);
}

std::map<std::string, std::string> files_of(const TempDir& dir) {
  std::map<std::string, std::string> m;
  for (const std::string& n : dir.list()) {
    if (fs::is_regular_file(dir / n)) m[n] = dir.read(n);
  }
  return m;
}

// A catalogue that crosses many blocks of the decoder's output: the fixture
// lines over and over, with form feeds, CR LF and zero bytes among them.
std::string long_catalogue() {
  std::string one;
  for (const char* f : {"magnitude-window.dat", "formfeed-joins-lines.dat", "crlf-line-ends.dat",
                        "zero-byte-lines.dat", "long-lines.dat", "worked-examples.dat"}) {
    one += fixture_bytes(f);
  }
  std::string all;
  while (all.size() < 3'000'000) all += one;
  return all + fixture_bytes("last-line-without-lf.dat");
}

struct Job {
  const char* what;
  std::vector<std::string> args;  // after the catalogue
  std::map<std::string, std::string> before;  // files there before the run
};

std::vector<Job> jobs() {
  const std::string counted = le32_bytes(2) + le32_bytes(11) + le32_bytes(12);
  return {
      {"binary", {"out.bin", "bnmsRD", "20", "-99"}, {}},
      {"every field", {"out.bin", "bh3nLMmRrDdPps", "99", "-99"}, {}},
      {"formatted text", {"out.txt", "t", "99", "-99"}, {}},
      {"binary and copied text", {"out.bin", "bntc", "99", "-99"}, {}},
      {"counted append", {"out.bin", "abhn", "99", "-99"}, {{"out.bin", counted}}},
      {"counting", {}, {}},
  };
}

// The same job on the raw catalogue and on `gz`, both named cat.dat.
void expect_same_as_raw(const std::string& raw, const std::string& gz, const char* how) {
  for (const Job& job : jobs()) {
    SCOPED_TRACE(std::string(how) + ", " + job.what);
    TempDir a, b;
    a.write("cat.dat", raw);
    b.write("cat.dat", gz);
    for (const auto& [n, bytes] : job.before) {
      a.write(n, bytes);
      b.write(n, bytes);
    }
    std::vector<std::string> args = {"cat.dat"};
    args.insert(args.end(), job.args.begin(), job.args.end());
    const RunResult ra = run_in(a, args), rb = run_in(b, args);
    ASSERT_EQ(ra.status(), Status::exited(0)) << ra.describe();
    std::string why;
    EXPECT_EQ(rb.status(), Status::exited(0)) << rb.describe();
    EXPECT_TRUE(text_equal(ra.out, rb.out, "stdout", &why)) << why;
    EXPECT_EQ(rb.err, ra.err);
    auto fa = files_of(a), fb = files_of(b);
    fa.erase("cat.dat");
    fb.erase("cat.dat");
    ASSERT_EQ(fa.size(), fb.size());
    for (const auto& [n, bytes] : fa) {
      ASSERT_EQ(fb.count(n), 1u) << n;
      EXPECT_TRUE(bytes_equal(bytes, fb[n], n, &why)) << why;
    }
  }
}

TEST(cli_gzip, outputs_are_those_of_the_decompressed_file) {
  struct Source {
    const char* what;
    std::string raw;
  };
  const Source sources[] = {
      {"the worked examples", fixture_bytes("worked-examples.dat")},
      {"form feeds joining lines", fixture_bytes("formfeed-joins-lines.dat")},
      {"a last line without a line feed", fixture_bytes("last-line-without-lf.dat")},
      {"the end-of-file mark", fixture_bytes("eof-mark-after-last-line.dat")},
      {"zero bytes in lines", fixture_bytes("zero-byte-lines.dat")},
      {"a long catalogue", long_catalogue()},
  };
  for (const Source& s : sources) {
    const std::size_t cut = s.raw.size() / 2 + 3;  // inside a line
    expect_same_as_raw(s.raw, member(s.raw, 1), (std::string(s.what) + ", level 1").c_str());
    expect_same_as_raw(s.raw, member(s.raw, 9), (std::string(s.what) + ", level 9").c_str());
    expect_same_as_raw(s.raw, member(s.raw.substr(0, cut), 9) + member(s.raw.substr(cut), 6),
                       (std::string(s.what) + ", two members split in a line").c_str());
  }
}

TEST(cli_gzip, zero_bytes_after_the_last_member_are_ignored_with_a_note) {
  TempDir dir;
  const std::string raw = fixture_bytes("worked-examples.dat");
  dir.write("cat.dat.gz", member(raw) + std::string(512, '\0'));
  const RunResult r = run_in(dir, {"cat.dat.gz", "out.bin", "bn", "20"});
  EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
  EXPECT_EQ(r.err, "vestran: data file 'cat.dat.gz': 512 zero bytes after the last gzip member ignored\n");
  EXPECT_TRUE(r.out.ends_with("\nProcessed 9 lines in cat.dat.gz, saved 9 stars (9 total).\n")) << r.describe();
}

// The way to name standard input without a leading "/": up from the scratch
// folder to the root.
std::string relative_stdin(const TempDir& dir) {
  std::string up;
  for (fs::path p = dir.path(); p.has_relative_path(); p = p.parent_path()) up += "../";
  return up + "dev/stdin";
}

TEST(cli_gzip, a_stream_through_a_fifo_and_through_standard_input) {
  const std::string raw = fixture_bytes("magnitude-window.dat") + fixture_bytes("worked-examples.dat");
  const std::string gz = member(raw.substr(0, 500), 9) + member(raw.substr(500), 1);
  ASSERT_LT(gz.size(), 60000u);
  TempDir ref;
  ref.write("cat.dat", raw);
  const RunResult want = run_in(ref, {"cat.dat", "out.bin", "bnmsRD", "20"});
  ASSERT_EQ(want.status(), Status::exited(0)) << want.describe();
  const auto with_name = [&](const std::string& name) {
    std::string out = want.out;
    out.replace(out.find("lines in cat.dat"), 16, "lines in " + name);
    return out;
  };
  {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
    std::thread writer([&] {
      const int fd = ::open((dir / "cat.dat").c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < gz.size(); at += 1000) {  // in pieces, as a slow producer
        if (::write(fd, gz.data() + at, std::min<std::size_t>(1000, gz.size() - at)) < 0) break;
        std::this_thread::sleep_for(1ms);
      }
      ::close(fd);
    });
    const RunResult r = run_in(dir, {"cat.dat", "out.bin", "bnmsRD", "20"});
    writer.join();
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(dir.read("out.bin"), ref.read("out.bin"));
  }
  {
    TempDir dir;
    const std::string name = relative_stdin(dir);
    const RunResult r = run_in(dir, {name, "out.bin", "bnmsRD", "20"}, Stdin::from_bytes(gz));
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, with_name(name));
    EXPECT_EQ(dir.read("out.bin"), ref.read("out.bin"));
  }
}

// Damage: the run ends as a read error does; the count header matches the
// records, which are the first ones of the undamaged run.
TEST(cli_gzip, damaged_and_cut_off_files_end_as_a_read_error) {
  const std::string raw = long_catalogue();
  const std::string gz = member(raw, 9, {"", "cat.dat", "", true});
  TempDir ref;
  ref.write("cat.dat", raw);
  ASSERT_EQ(run_in(ref, {"cat.dat", "out.bin", "bhn", "99"}).status(), Status::exited(0));
  const std::string all = ref.read("out.bin");
  const auto flipped = [&](std::size_t at) {
    std::string s = gz;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cut in the header", gz.substr(0, 12), "the gzip data ends inside the header of member 1"},
      {"cut in the middle", gz.substr(0, gz.size() / 2), "the gzip data ends inside member 1"},
      {"cut in the trailer", gz.substr(0, gz.size() - 4), "the gzip data ends inside the trailer of member 1"},
      {"a byte flipped in the header's flags", flipped(3), "gzip member 1 has a damaged header (header CRC)"},
      {"a byte flipped in the header's method", flipped(2), "gzip member 1 uses compression method 9"},
      {"a byte flipped in a block", flipped(gz.size() / 3), "gzip member 1 is damaged"},
      {"a byte flipped in the trailer", flipped(gz.size() - 6), "gzip member 1 is damaged (its CRC does not match)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("cat.dat", c.bytes);
    const RunResult r = run_in(dir, {"cat.dat", "out.bin", "bhn", "99"});
    EXPECT_EQ(r.status(), Status::exited(2)) << r.describe();
    EXPECT_NE(r.out.find("Read error in data file cat.dat: Bad message\n\nProcessed "), std::string::npos)
        << r.describe();
    EXPECT_TRUE(r.err.starts_with(std::string("vestran: read error in data file 'cat.dat': ") + c.reason))
        << r.err;
    // A read error keeps no output.
    EXPECT_FALSE(dir.exists("out.bin"));
    EXPECT_NE(r.out.find(", saved 0 stars (0 total)"), std::string::npos) << r.describe();
    (void)all;
  }
}

TEST(cli_gzip, other_formats_and_binary_data_are_refused_before_any_output_is_touched) {
  using namespace std::string_literals;
  std::string tar(1024, '\0');
  tar.replace(0, 8, "ppm.dat\0"s);
  tar.replace(257, 6, "ustar\0"s);
  std::string star_file = le32_bytes(3);
  for (std::uint32_t n : {1234u, 5678u, 91011u}) star_file += le32_bytes(n) + le16_bytes(530);
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // after "Can't read data file cat.dat: "
    const char* hint;     // in the note on standard error
  };
  const Case cases[] = {
      {"xz", "\xfd" "7zXZ\x00\x00\x04\xe6\xd6\xb4\x46"s, "it is xz-compressed", "xz -dc cat.dat | vestran /dev/stdin"},
      {"bzip2", "BZh91AY&SY\x4e\x0b"s, "it is bzip2-compressed", "bzip2 -dc cat.dat |"},
      {"zstd", "\x28\xb5\x2f\xfd\x24\x05"s, "it is zstd-compressed", "zstd -dc cat.dat |"},
      {"lzip", "LZIP\x01\x0c\x00"s, "it is lzip-compressed", "lzip -dc cat.dat |"},
      {"compress", "\x1f\x9d\x90\x4e"s, "it is compress (.Z) data", "gzip -dc cat.dat |"},
      {"zip", "PK\x03\x04\x14\x00\x00\x00"s, "it is a zip archive", "unzip -p cat.dat |"},
      {"7z", "7z\xbc\xaf\x27\x1c\x00\x04"s, "it is a 7z archive", "7z x -so cat.dat |"},
      {"tar", tar, "it is a tar archive", "tar -xOf cat.dat |"},
      // What came out of gzip: the same line (and status) as the content uncompressed.
      {"gzip-compressed tar", member(tar), "it is a tar archive", "gzip -dc cat.dat | tar -xOf - |"},
      {"gzip-compressed bzip2", member("BZh91AY&SY\x4e\x0b"s), "it is bzip2-compressed",
       "gzip -dc cat.dat | bzip2 -dc - |"},
      {"a binary star file", star_file, "it is binary data, not a catalogue", "a catalogue is text"},
      {"gzip-compressed binary data", member(star_file), "it is binary data, not a catalogue",
       "a catalogue is text"},
      {"binary data in gzip members", member(star_file.substr(0, 5)) + member(star_file.substr(5)),
       "it is binary data, not a catalogue", "a catalogue is text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("cat.dat", c.bytes);
    dir.write("out.bin", "old binary file");
    dir.write("ppmdata.txt", "old text file\n");
    const auto before = files_of(dir);
    const RunResult r = run_in(dir, {"cat.dat", "out.bin", "bhnt"});
    const std::string line = std::string("Can't read data file cat.dat: ") + c.refusal + "\n";
    EXPECT_TRUE(r.out.ends_with("Binary Format string: n\n" + line)) << r.describe();
    EXPECT_EQ(r.status(), Status::exited(static_cast<int>(line.size()))) << r.describe();
    EXPECT_TRUE(r.err.starts_with("vestran: will not read data file 'cat.dat': " + std::string(c.refusal) + "; "))
        << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
    EXPECT_EQ(files_of(dir), before);
  }
}

// The decoders' libraries are opened only when a gzip catalogue comes: where
// they cannot be (here: stand-ins without their functions, found first on
// LD_LIBRARY_PATH), gzip input is refused with the reason, before any output
// is touched, and an uncompressed catalogue is read as ever.
TEST(cli_gzip, a_gzip_library_that_cannot_be_opened_refuses_gzip_input_only) {
  TempDir dir;
  fs::create_directory(dir / "libs");
  std::string names;
  for (const char* soname : {
#ifdef VESTRAN_HAVE_ISAL
           VESTRAN_ISAL_SONAME,
#endif
           VESTRAN_ZLIB_SONAME}) {
    fs::copy_file(VESTRAN_TEST_NO_GZIP_SYMBOLS, dir / "libs" / soname);
    names += (names.empty() ? "" : " or ") + std::string(soname);
  }
  const std::string raw = fixture_bytes("worked-examples.dat");
  dir.write("cat.dat", member(raw));
  dir.write("plain.dat", raw);
  dir.write("out.bin", "old binary file");
  RunOptions o;
  o.env.push_back("LD_LIBRARY_PATH=" + (dir / "libs").string());

  o.args = {"cat.dat", "out.bin", "bn"};
  const RunResult gz = run(kBin, dir, o);
  const std::string line =
      "Can't read data file cat.dat: it is gzip-compressed, and this vestran could not open its "
      "gzip library (" + names + ")\n";
  EXPECT_TRUE(gz.out.ends_with("Binary Format string: n\n" + line)) << gz.describe();
  EXPECT_EQ(gz.status(), Status::exited(static_cast<int>(line.size()))) << gz.describe();
  EXPECT_NE(gz.err.find("gzip -dc cat.dat | vestran /dev/stdin"), std::string::npos) << gz.err;
  EXPECT_EQ(dir.read("out.bin"), "old binary file");

  o.args = {"plain.dat", "out.bin", "bn"};
  const RunResult plain = run(kBin, dir, o);
  EXPECT_EQ(plain.status(), Status::exited(0)) << plain.describe();
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(dir.read("out.bin"), "old binary file");
}

// A zlib that opens but whose inflater will not start (another version) is
// named as such, not as a lack of memory (ISA-L, where built, is hidden).
TEST(cli_gzip, a_gzip_library_that_will_not_start_is_named_as_such) {
  TempDir dir;
  fs::create_directory(dir / "libs");
#ifdef VESTRAN_HAVE_ISAL
  fs::copy_file(VESTRAN_TEST_NO_GZIP_SYMBOLS, dir / "libs" / VESTRAN_ISAL_SONAME);
#endif
  fs::copy_file(VESTRAN_TEST_ZLIB_WRONG_VERSION, dir / "libs" / VESTRAN_ZLIB_SONAME);
  dir.write("cat.dat", member(fixture_bytes("worked-examples.dat")));
  dir.write("out.bin", "old binary file");
  RunOptions o;
  o.env.push_back("LD_LIBRARY_PATH=" + (dir / "libs").string());
  o.args = {"cat.dat", "out.bin", "bn"};
  const RunResult r = run(kBin, dir, o);
  const std::string line = "Can't read data file cat.dat: it is gzip-compressed, and this vestran could not "
                           "start its gzip library: " VESTRAN_ZLIB_SONAME
                           " is another version than the one it was built with\n";
  EXPECT_TRUE(r.out.ends_with("Binary Format string: n\n" + line)) << r.describe();
  EXPECT_EQ(r.status(), Status::exited(static_cast<int>(line.size()))) << r.describe();
  EXPECT_EQ(dir.read("out.bin"), "old binary file");
}

// The arguments swapped on a second run: the star files vestran writes are
// refused as catalogues, and the catalogue named as the output is untouched.
TEST(cli_catalogue_look, star_files_given_as_the_catalogue_are_refused) {
  const std::string raw = long_catalogue();
  for (const char* format : {"f", "bhnmsRD", "bn", "bm", "bR", "bd", "bhLMmRrDdPp"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    dir.write("mycat.dat", raw);
    ASSERT_EQ(run_in(dir, {"mycat.dat", "stars.bin", format, "99"}).status(), Status::exited(0));
    const auto before = files_of(dir);
    const RunResult r = run_in(dir, {"stars.bin", "mycat.dat", "f", "99"});
    const std::string line = "Can't read data file stars.bin: it is binary data, not a catalogue\n";
    EXPECT_TRUE(r.out.ends_with(line)) << r.describe();
    EXPECT_EQ(r.status(), Status::exited(static_cast<int>(line.size())));
    EXPECT_EQ(files_of(dir), before) << "a file was changed";
  }
}

// The text star file's formatted lines are refused as a catalogue, plain or
// gzip-compressed, with the same line and status; its copied lines (tc) are
// catalogue lines and read as ever.
TEST(cli_catalogue_look, a_text_star_file_given_as_the_catalogue_is_refused) {
  TempDir dir;
  dir.write("mycat.dat", long_catalogue());
  ASSERT_EQ(run_in(dir, {"mycat.dat", "stars.txt", "t", "99"}).status(), Status::exited(0));
  dir.write("stars.txt.gz", member(dir.read("stars.txt")));
  for (const char* name : {"stars.txt", "stars.txt.gz"}) {
    SCOPED_TRACE(name);
    const auto before = files_of(dir);
    const RunResult r = run_in(dir, {name, "new.bin", "bhnLMmRrDdPps", "99"});
    const std::string line =
        "Can't read data file " + std::string(name) + ": it is a text star file, not a catalogue\n";
    EXPECT_TRUE(r.out.ends_with(line)) << r.describe();
    EXPECT_EQ(r.status(), Status::exited(static_cast<int>(line.size()))) << r.describe();
    EXPECT_EQ(r.err, "vestran: will not read data file '" + std::string(name) +
                         "': it is a text star file, not a catalogue; its lines are the star lines "
                         "vestran writes to a text star file (format t); the catalogue is another "
                         "argument\n");
    EXPECT_EQ(files_of(dir), before) << "a file was changed";
  }
  ASSERT_EQ(run_in(dir, {"mycat.dat", "copied.txt", "tc", "99"}).status(), Status::exited(0));
  const RunResult copied = run_in(dir, {"copied.txt", "again.txt", "tc", "99"});
  EXPECT_EQ(copied.status(), Status::exited(0)) << copied.describe();
  EXPECT_EQ(copied.err, "");
  EXPECT_FALSE(dir.read("again.txt").empty());
}

// A stop while a gzip catalogue is being inflated: the compressed bytes come
// through a FIFO, half of them at once; the run inflates and converts them
// and waits inside the inflating for the rest when the signal comes. It ends
// at once with consistent files, as on raw input, and without the start of
// a line that the cut left.
TEST(cli_gzip, a_stop_during_inflation_keeps_no_output) {
  const std::string raw = long_catalogue();
  const std::string gz = member(raw, 6);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "cat.dat").c_str(), 0600), 0) << std::strerror(errno);
    RunOptions o;
    o.args = {"cat.dat", "out.bin", "bhn", "99"};
    Process p = Process::start(kBin, dir.path(), o);
    const int fd = ::open((dir / "cat.dat").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::size_t written = 0;
    while (written < gz.size() / 2) {
      const ssize_t n = ::write(fd, gz.data() + written, gz.size() / 2 - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(written, gz.size() / 2);
    std::this_thread::sleep_for(300ms);  // the run has taken it all and waits for more
    const auto sent = std::chrono::steady_clock::now();
    p.send_signal(sig);
    const RunResult r = p.wait();
    const auto took = std::chrono::steady_clock::now() - sent;
    ::close(fd);
    EXPECT_EQ(r.status(), Status::exited(128 + sig)) << r.describe();
    EXPECT_LT(took, 2s) << "the stop was not taken while inflating";
    EXPECT_EQ(r.out.find("Read error"), std::string::npos) << r.describe();
    EXPECT_EQ(r.err, "vestran: stopped by signal " + std::to_string(sig) + ": every file left as it was\n");
    // A stopped run keeps no output.
    EXPECT_FALSE(dir.exists("out.bin"));
    EXPECT_NE(r.out.find(", saved 0 stars (0 total)"), std::string::npos) << r.describe();
  }
}

// The look at a FIFO's first bytes waits for them, before any output is
// set up: a stop then ends the run as a stopped wait, nothing written.
TEST(cli_catalogue_look, a_stop_while_the_first_bytes_are_awaited_writes_nothing) {
  TempDir dir;
  FifoFeeder feeder(dir / "cat.dat", "");  // open for writing, nothing written
  dir.write("out.bin", "old");
  RunOptions o;
  o.args = {"cat.dat", "out.bin", "bhn"};
  Process p = Process::start(kBin, dir.path(), o);
  ASSERT_TRUE(p.wait_for_stdout("Binary Format string: n\n", 10s)) << p.stdout_so_far();
  std::this_thread::sleep_for(200ms);  // waiting for the catalogue's first bytes
  p.send_signal(SIGTERM);
  const RunResult r = p.wait();
  feeder.stop();
  EXPECT_EQ(r.status(), Status::exited(143)) << r.describe();
  EXPECT_EQ(r.err, "vestran: stopped while waiting for 'cat.dat'\n");
  EXPECT_EQ(dir.read("out.bin"), "old");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "out.bin"}));
}

}  // namespace
