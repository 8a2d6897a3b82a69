// gzip inflated on a second thread: the same bytes, end, error and note as
// the GzipSource read on the caller's thread, in the same order; stops while
// the worker waits for input; the source destroyed wherever the worker is;
// signals blocked in the worker; an exception of the worker handed over in
// its place in the stream.
#ifdef VESTRAN_HAVE_ZLIB

#include "gzip/inflating_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "gzip/inflater.h"
#include "seam/path_choice.h"
#include "reading/catalogue_reader.h"
#include "support/gzip_test_streams.h"
#include "support/memory_source.h"
#include "support/test_stop.h"

namespace vestran {
namespace {

using namespace std::chrono_literals;
using gztest::member;
using Mode = InflatingThread::Mode;

// Bytes in pieces of at most `chunk`; at `fail_at` a read fails with EIO, or
// throws bad_alloc when `throw_at_fail`. Records whether a read came on
// another thread than the test's with SIGINT unblocked.
class Pieces final : public test::MemorySource {
 public:
  Pieces(std::string data, std::size_t chunk, std::size_t fail_at = kAll, bool throw_at_fail = false)
      : MemorySource(std::move(data), {.chunk = chunk, .fail_at = fail_at}), fail_at_(fail_at), throw_(throw_at_fail) {}
  long read(char* into, std::size_t n) override {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    if (sigismember(&now, SIGINT) == 0 && std::this_thread::get_id() != main_thread_) signals_open_ = true;
    if (throw_ && delivered() >= fail_at_) throw std::bad_alloc();
    return MemorySource::read(into, n);
  }
  static inline std::atomic<bool> signals_open_{false};
  static inline const std::thread::id main_thread_ = std::this_thread::get_id();

 private:
  std::size_t fail_at_;
  bool throw_;
};

struct Read {
  std::string out;
  long end = 0;  // 0 or -1
  int error = 0;
  std::string note;
  // The bytes delivered when the note first showed.
  std::size_t note_seen_at = std::string::npos;
};

Read read_all(ByteSource& src, std::size_t out_chunk) {
  Read r;
  std::vector<char> buf(out_chunk);
  for (;;) {
    const long got = src.read(buf.data(), buf.size());
    if (got > 0) r.out.append(buf.data(), static_cast<std::size_t>(got));
    if (r.note_seen_at == std::string::npos && !src.note().empty()) r.note_seen_at = r.out.size();
    if (got <= 0) {
      r.end = got;
      r.error = got < 0 ? errno : 0;
      break;
    }
  }
  r.note = src.note();
  return r;
}

// Every stream read through a worker, with every block size and count and
// every size of read, against the GzipSource read directly: the same bytes,
// the same end or error, the same note, shown only with the last bytes.
TEST(inflating_thread, gives_what_the_gzip_source_gives_in_the_same_order) {
  const std::string text = gztest::sample_text(400000);
  const std::string small = gztest::sample_text(3000, 7);
  const std::string one = member(text, 6);
  std::string damaged = one;
  damaged[one.size() / 2] = static_cast<char>(damaged[one.size() / 2] ^ 0x20);
  struct Case {
    const char* what;
    std::string gz;
    std::size_t fail_at;  // of the compressed file: EIO there
  };
  const std::size_t none = std::string::npos;
  const Case cases[] = {
      {"one member", one, none},
      {"members, an empty one among them", member(small, 1) + member("") + one + member(small, 0), none},
      {"zero bytes after the end", one + std::string(3000, '\0'), none},
      {"garbage after the end", one + "garbage", none},
      {"damage in the middle", damaged, none},
      {"cut in the middle", one.substr(0, one.size() / 2), none},
      {"cut in the trailer", one.substr(0, one.size() - 3), none},
      {"second member's header damaged", one + member(small).replace(2, 1, "\x07"), none},
      {"a read error of the file", one, one.size() / 3},
      {"empty file", "", none},
      {"small members", member(small, 9) + member(small, 0), none},
      {"small, damaged in the second member", member(small, 9) + member(small, 1).replace(500, 1, "\xff"), none},
  };
  struct Shape {
    std::size_t in, block, blocks, out;
  };
  const Shape shapes[] = {{1 << 20, InflatingThread::kBlock, InflatingThread::kBlocks, 512 * 1024},
                          {4096, 1, 1, 65536},
                          {977, 7, 2, 13},
                          {65536, 4096, 3, 1},
                          {100, 65536, 8, 1 << 20}};
  for (const Case& c : cases) {
    GzipSource direct(std::make_unique<Pieces>(c.gz, 4096, c.fail_at), chosen::make_inflater());
    const Read want = read_all(direct, 65536);
    for (const Shape& s : shapes) {
      // A handing over per byte: on small streams only (slow, nothing new).
      if ((s.out == 1 || s.block < 16) && want.out.size() > 20000) continue;
      for (Mode mode : {Mode::thread, Mode::caller}) {
        SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(s.in) + ", blocks of " +
                     std::to_string(s.block) + " x " + std::to_string(s.blocks) + ", reads of " +
                     std::to_string(s.out) + (mode == Mode::thread ? ", worker" : ", caller"));
        InflatingThread src(std::make_unique<Pieces>(c.gz, s.in, c.fail_at), chosen::make_inflater(), nullptr,
                            mode, s.block, s.blocks);
        EXPECT_EQ(src.threaded(), mode == Mode::thread);
        const Read got = read_all(src, s.out);
        EXPECT_TRUE(got.out == want.out) << got.out.size() << " bytes, not " << want.out.size();
        EXPECT_EQ(got.end, want.end);
        EXPECT_EQ(got.error, want.error);
        EXPECT_EQ(got.note, want.note);
        if (!want.note.empty()) {
          EXPECT_EQ(got.note_seen_at, want.out.size()) << "the note came early";
        }
        EXPECT_FALSE(src.interrupted());
        // After the end, the end again.
        char b[8];
        errno = 0;
        EXPECT_EQ(src.read(b, sizeof b), want.end);
        EXPECT_EQ(want.end < 0 ? errno : 0, want.error);
      }
    }
  }
  EXPECT_FALSE(Pieces::signals_open_) << "the worker read with SIGINT unblocked";
}

// The worker's bad_alloc comes out of read() after every byte before it.
TEST(inflating_thread, an_exception_of_the_worker_comes_in_its_place) {
  const std::string text = gztest::sample_text(300000);
  const std::string gz = member(text, 1);
  InflatingThread src(std::make_unique<Pieces>(gz, 4096, gz.size() / 2, true), chosen::make_inflater(), nullptr,
                      Mode::thread, 4096, 2);
  ASSERT_TRUE(src.threaded());
  std::string out;
  std::vector<char> buf(10000);
  bool thrown = false;
  try {
    for (long got; (got = src.read(buf.data(), buf.size())) > 0;) out.append(buf.data(), static_cast<std::size_t>(got));
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  EXPECT_GT(out.size(), text.size() / 3);
  EXPECT_TRUE(text.starts_with(out));
  // The same as the GzipSource read directly up to there.
  GzipSource direct(std::make_unique<Pieces>(gz, 4096, gz.size() / 2, true), chosen::make_inflater());
  std::string want;
  try {
    for (long got; (got = direct.read(buf.data(), buf.size())) > 0;) want.append(buf.data(), static_cast<std::size_t>(got));
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(out.size(), want.size());
}

// A pipe with part of the stream in it, its writer still there: the
// compressed source of a run on a FIFO or standard input.
struct Pipe {
  int read_end = -1, write_end = -1;
  std::thread writer;
  explicit Pipe(const std::string& bytes) {
    std::signal(SIGPIPE, SIG_IGN);  // the writer left with bytes no one reads
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
    writer = std::thread([this, bytes] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(write_end, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    });
  }
  // The pipe's read end as the catalogue reader opens it.
  std::unique_ptr<ByteSource> source() {
    CatalogueReader reader;
    if (!reader.open("/dev/fd/" + std::to_string(read_end))) throw std::runtime_error("open");
    return reader.detach();
  }
  ~Pipe() {
    ::close(read_end);  // the writer, if still writing, stops
    writer.join();
    ::close(write_end);
  }
};

test::FlagStop g_stop;

// A stop while the worker waits for input that does not come: read() ends
// with 0 and interrupted() soon after, and the source goes at once.
TEST(inflating_thread, a_stop_while_the_input_waits_ends_the_read_soon) {
  const std::string text = gztest::sample_text(600000);
  const std::string gz = member(text, 6);
  Pipe pipe(gz.substr(0, gz.size() / 2));
  auto src = std::make_unique<InflatingThread>(pipe.source(), chosen::make_inflater(), &g_stop);
  ASSERT_TRUE(src->threaded());
  g_stop.clear();
  std::string out;
  std::vector<char> buf(512 * 1024);
  std::chrono::steady_clock::time_point stopped_at;
  std::thread stopper([&stopped_at] {
    std::this_thread::sleep_for(300ms);
    stopped_at = std::chrono::steady_clock::now();
    g_stop.request();
  });
  long got = 0;
  while ((got = src->read(buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(got));
  const auto ended = std::chrono::steady_clock::now();
  stopper.join();
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(src->interrupted());
  EXPECT_GT(out.size(), text.size() / 4);
  EXPECT_TRUE(text.starts_with(out));
  EXPECT_EQ(src->note(), "");
  EXPECT_LT(ended - stopped_at, 1s) << "the stop was not taken while waiting";
  const auto t = std::chrono::steady_clock::now();
  src.reset();  // the worker still waits for the pipe's writer
  EXPECT_LT(std::chrono::steady_clock::now() - t, 2s);
  g_stop.clear();
}

// The consumer goes early, wherever the worker is: before any read, with
// every block full, waiting for input from a pipe, in the middle of a
// stream. Nothing hangs (a hang is the test's timeout) and nothing leaks
// (the sanitizer builds).
TEST(inflating_thread, goes_at_once_wherever_the_worker_is) {
  const std::string text = gztest::sample_text(2000000);
  const std::string gz = member(text, 6);
  char buf[1000];
  for (int how = 0; how < 4; ++how) {
    SCOPED_TRACE(how);
    std::unique_ptr<Pipe> pipe;
    std::unique_ptr<ByteSource> compressed;
    if (how == 2) {
      pipe = std::make_unique<Pipe>(gz.substr(0, 100000));
      compressed = pipe->source();
    } else {
      compressed = std::make_unique<Pieces>(gz, 65536);
    }
    auto src = std::make_unique<InflatingThread>(std::move(compressed), chosen::make_inflater(), nullptr,
                                                 Mode::thread, 4096, 2);
    ASSERT_TRUE(src->threaded());
    if (how >= 1) {
      ASSERT_GT(src->read(buf, sizeof buf), 0);
    }
    if (how == 1 || how == 2) std::this_thread::sleep_for(50ms);  // blocks full, or input awaited
    if (how == 3) {
      for (int i = 0; i < 500; ++i) ASSERT_GT(src->read(buf, sizeof buf), 0);
    }
    const auto t = std::chrono::steady_clock::now();
    src.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t, 2s);
  }
}

}  // namespace
}  // namespace vestran

#endif  // VESTRAN_HAVE_ZLIB
