// Every way a run can end, and what each file holds afterwards, byte for
// byte: a stop signal in the middle of a replacement, an append with and
// without a count header and a creation (the catalogue a FIFO held back);
// a key stop on a terminal, which keeps its partial file; a file system
// without a free inode; a folder with a default ACL; and every
// address-space limit from the lowest at which the program starts up to
// 8 MB.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// Wait until the run has taken every byte fed so far, then a little longer:
// it has handled those lines and waits for more.
void wait_until_taken(const FifoFeeder& feeder) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (feeder.unread() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(50ms);
}

// A stop signal while the run waits for the rest of its catalogue, after
// more than one block of records has gone to the file: every file as it
// was, the summary with 0 saved, the status 128 + the signal.
TEST(run_endings, a_stop_signal_leaves_every_file_as_it_was) {
  struct Kind {
    const char* name;
    const char* format;
    const char* old;  // the file there before (from `ref`), or nullptr
    long long total;  // the summary's: the count the file had
  };
  TempDir ref;
  ref.write("old.dat", header_line() + star_lines(900001, 10));
  ASSERT_EQ(run_vestran(ref, {"old.dat", "counted.bin", "bhnmsRD", "99"}).status(), Status::exited(0));
  ASSERT_EQ(run_vestran(ref, {"old.dat", "plain.bin", "bnmsRD", "99"}).status(), Status::exited(0));
  const std::vector<Kind> kinds = {{"replacement", "bhnmsRD", "counted.bin", 0},
                                   {"append with h", "abhnmsRD", "counted.bin", 10},
                                   {"append without h", "abnmsRD", "plain.bin", 0},
                                   {"creation", "bhnmsRD", nullptr, 0}};
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  // 20,000 records of 16 bytes: more than one 256 KiB block written.
  const std::string fed = header_line() + star_lines(1, 20000);
  for (const Kind& kind : kinds) {
    for (const int sig : signals) {
      SCOPED_TRACE(std::string(kind.name) + ", signal " + std::to_string(sig));
      TempDir dir;
      std::string old;
      if (kind.old != nullptr) {
        old = ref.read(kind.old);
        dir.write("out.bin", old);
      }
      FifoFeeder feeder(dir / "cat.dat", fed);
      RunOptions o;
      o.args = {"cat.dat", "out.bin", kind.format, "99"};
      Process p = Process::start(kVestran, dir.path(), o);
      wait_until_taken(feeder);
      p.send_signal(sig);
      const RunResult r = p.wait();
      feeder.stop();
      EXPECT_EQ(r.status(), Status::exited(128 + sig)) << r.describe();
      // The lines read by the time the signal came: all of them once the
      // run is waiting for more, fewer on a slow machine (the last ones may
      // still be in the pipe); whichever, none saved.
      const std::string head = kBanner + bin_format("nmsRD");
      ASSERT_TRUE(r.out.starts_with(head)) << r.describe();
      const std::string tail = r.out.substr(head.size());
      long long lines = -1;
      if (tail.starts_with("\nProcessed ")) lines = std::atoll(tail.c_str() + 11);
      EXPECT_TRUE(lines >= 0 && lines <= 20000) << r.describe();
      EXPECT_EQ(tail, summary(lines, "cat.dat", 0, kind.total)) << r.describe();
      EXPECT_EQ(r.err, diagnostic("stopped by signal " + std::to_string(sig) + ": every file left as it was"));
      if (kind.old != nullptr) {
        EXPECT_BYTES(old, dir.read("out.bin"), "out.bin");
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "out.bin"}));
      } else {
        EXPECT_EQ(dir.list(), std::vector<std::string>{"cat.dat"});
      }
    }
  }
}

// A key on the terminal while the catalogue stalls: the run commits what it
// wrote, an existing file replaced by exactly the records of the lines
// before the key (what a run over those lines alone gives).
TEST(run_endings, a_key_stop_commits_its_partial_file) {
  if (!pty_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const std::string part = header_line() + star_lines(1, 3000);
  TempDir dir;
  dir.write("out.bin", "an older file");
  FifoFeeder feeder(dir / "cat.dat", part);
  PtyChild pty;
  pty.start(kVestran, dir.path(), {"cat.dat", "out.bin", "bhnmsRD", "99"});
  ASSERT_TRUE(pty.wait_for_run_mode(20s)) << visible(pty.output());
  wait_until_taken(feeder);
  std::this_thread::sleep_for(150ms);
  pty.type("x");
  EXPECT_EQ(pty.wait(20s), Status::exited(0)) << visible(pty.output());
  feeder.stop();
  // Normally every line was read before the key (the run waits for more);
  // on a slow machine the key may come first, after a look at the keyboard
  // mid-way. Either way the file holds exactly the lines before the key.
  const std::string& out = pty.output();
  const std::size_t at = out.find("\r\nProcessed ");
  ASSERT_NE(at, std::string::npos) << visible(out);
  const long long lines = std::atoll(out.c_str() + at + 12);
  ASSERT_TRUE(lines > 0 && lines <= 3000) << visible(out);
  const std::string n = std::to_string(lines);
  EXPECT_NE(out.find("\r\nProcessed " + n + " lines in cat.dat, saved " + n + " stars (" + n + " total).\r\n"),
            std::string::npos)
      << visible(out);
  TempDir ref;
  ref.write("cat.dat", header_line() + star_lines(1, static_cast<int>(lines)));
  ASSERT_EQ(run_vestran(ref, {"cat.dat", "out.bin", "bhnmsRD", "99"}).status(), Status::exited(0));
  EXPECT_BYTES(ref.read("out.bin"), dir.read("out.bin"), "out.bin");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"cat.dat", "out.bin"}));
}

// A tmpfs with every inode taken: no temporary file can be made, so a
// replacement fails before the file is touched, and a creation leaves
// nothing. Only where this test may mount one (root).
TEST(run_endings, no_free_inode_fails_before_any_output_is_touched) {
  TempDir dir;
  dir.write("cat.dat", catalogue_of(10));
  const fs::path at = dir / "full";
  fs::create_directory(at);
  if (geteuid() != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k,nr_inodes=4") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{at};
  const std::string old = numbers({7, 8});
  // The root folder holds one inode; fill the rest, the old file among them.
  {
    std::FILE* f = std::fopen((at / "out.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  for (int i = 0;; ++i) {
    const int fd = ::open((at / ("filler" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    ::close(fd);
  }
  const std::vector<std::string> before = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }();
  const std::string line = "Can't write bin file\n";
  for (const char* name : {"full/out.bin", "full/new.bin"}) {
    SCOPED_TRACE(name);
    const RunResult r = run_vestran(dir, {"cat.dat", name, "bn"});
    EXPECT_EQ(r.status(), Status::exited(status_of(line))) << r.describe();
    EXPECT_EQ(r.out, kBanner + bin_format("n") + line);
    const std::string why = std::string(name) == "full/out.bin" ? ": cannot create a temporary file beside it" : "";
    EXPECT_EQ(r.err, diagnostic("cannot write bin file '" + std::string(name) + "'" + why +
                                ": No space left on device"));
    std::vector<std::string> now;
    for (const auto& e : fs::directory_iterator(at)) now.push_back(e.path().filename().string());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, before);
    EXPECT_BYTES(old, read_file(at / "out.bin"), "out.bin");
  }
}

// A folder with a default ACL that gives a named user read access: a new
// file and a replaced one give that user read access and no more (the ACL
// mask follows the file's mode, never widened to rwx).
TEST(run_endings, a_default_acl_is_kept_as_it_gives) {
  if (std::system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no setfacl or getfacl (Debian acl)";
  }
  TempDir dir;
  dir.write("cat.dat", catalogue_of(10));
  const fs::path acl_dir = dir / "shared";
  fs::create_directory(acl_dir);
  if (std::system(("setfacl -d -m u:nobody:r '" + acl_dir.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system takes no default ACL";
  }
  const auto effective = [](const fs::path& file) {
    // "user:nobody:r--" and the mask, one per line, effective rights applied.
    const std::string cmd = "getfacl -cpE '" + file.string() + "' 2>/dev/null | grep -E '^(user:nobody|mask)'";
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      ::pclose(p);
    }
    return out;
  };
  // The ACL a file gets from the folder when made by any other program.
  const int fd = ::open((acl_dir / "touched").c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string inherited = effective(acl_dir / "touched");
  ASSERT_NE(inherited.find("user:nobody:r--"), std::string::npos) << inherited;
  for (int run = 0; run < 2; ++run) {  // created, then replaced
    SCOPED_TRACE(run == 0 ? "created" : "replaced");
    const RunResult r = run_vestran(dir, {"cat.dat", "shared/out.bin", "bn"});
    ASSERT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_EQ(effective(acl_dir / "out.bin"), inherited);
  }
}

// Every address-space limit in 10 KB steps from the lowest at which the
// program starts (below it the loader fails before the program runs, with
// status 127 or a crash, printing nothing) up to 8 MB: a
// replacement, an append and a count to standard output each end normally,
// or with status 3 and every file as it was; never with a signal. Runs go
// several at a time, each worker in a folder of its own.
TEST(run_endings, every_address_space_limit_ends_cleanly) {
  const fs::path prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit to set an address-space limit with";
  if (std::getenv("ASAN_OPTIONS") != nullptr) GTEST_SKIP() << "a sanitized program needs a huge address space";
  struct Job {
    long kb;
    std::size_t command;  // index into commands
    RunResult result;
    std::string file_after;  // the output after a status 3
    std::vector<std::string> list_after;
  };
  const std::vector<std::vector<std::string>> commands = {
      {"cat.dat", "old.bin", "bhnmsRD", "99"}, {"cat.dat", "app.bin", "abhnmsRD", "99"}, {"cat.dat", "-", "", "99"}};
  const std::string cat = header_line() + star_lines(1, 400);
  TempDir seed;
  seed.write("cat.dat", cat);
  ASSERT_EQ(run_vestran(seed, {"cat.dat", "old.bin", "bhnmsRD"}).status(), Status::exited(0));
  ASSERT_EQ(run_vestran(seed, {"cat.dat", "app.bin", "bhnmsRD"}).status(), Status::exited(0));
  const std::string old_bin = seed.read("old.bin");
  const std::vector<std::string> files = seed.list();

  std::vector<Job> jobs;
  for (long kb = 1000; kb <= 8000; kb += 10) {
    for (std::size_t c = 0; c < commands.size(); ++c) jobs.push_back({kb, c, {}, {}, {}});
  }
  const unsigned workers = 4;
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      TempDir dir;
      dir.write("cat.dat", cat);
      dir.write("old.bin", old_bin);
      dir.write("app.bin", old_bin);
      for (std::size_t i = w; i < jobs.size(); i += workers) {
        Job& job = jobs[i];
        RunOptions o;
        o.args = {"--as=" + std::to_string(job.kb * 1000), kVestran.string()};
        o.args.insert(o.args.end(), commands[job.command].begin(), commands[job.command].end());
        job.result = run(prlimit, dir, o);
        if (job.result.status() == Status::exited(3)) {
          const std::string& output = commands[job.command][1];
          job.file_after = output == "-" ? old_bin : dir.read(output);
          job.list_after = dir.list();
        }
        // Whatever the run did, the next one starts from the same files.
        dir.write("old.bin", old_bin);
        dir.write("app.bin", old_bin);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  long lowest = 0;  // the lowest limit at which the program started
  int out_of_memory = 0;
  for (const Job& job : jobs) {
    const Status st = job.result.status();
    const bool started = st != Status::exited(127) &&
                         (st.how == Status::How::exited || !job.result.out.empty() || !job.result.err.empty());
    if (lowest == 0 && started) lowest = job.kb;
    if (lowest == 0 || job.kb < lowest) continue;  // the loader's, before the program runs
    SCOPED_TRACE(std::to_string(job.kb) + " KB, command " + std::to_string(job.command));
    if (job.result.status() == Status::exited(3)) {
      ++out_of_memory;
      // After the notes the run had given (the count-only run's).
      EXPECT_TRUE(job.result.err.ends_with("vestran: out of memory\n")) << job.result.describe();
      EXPECT_BYTES(old_bin, job.file_after, "the output");
      EXPECT_EQ(job.list_after, files) << "nothing new left behind";
      continue;
    }
    EXPECT_EQ(job.result.status(), Status::exited(0)) << job.result.describe();
  }
  EXPECT_GT(lowest, 0) << "the program never started";
  EXPECT_GT(out_of_memory, 0) << "no limit made the run run out of memory";
}

}  // namespace
