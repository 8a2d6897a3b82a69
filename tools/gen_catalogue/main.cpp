// gen_catalogue: writes an invented star catalogue in the PPM fixed-column
// layout, for the sample shipped with vestran, the tests and the benchmarks.
// Every star is made up; nothing here comes from a real catalogue.
//
//   gen_catalogue [--stars N] [--seed S] [--page-lines K] [--bright-percent P] [-o FILE]
//
// --bright-percent P makes about P percent of the star lines (0 <= P <= 100,
// up to four decimals) as bright as magnitude 6.0 or brighter, the share that
// the default window selects; a real catalogue of this size has about 1.5.
// Without it about 15 percent are, so that small samples hold enough bright
// stars for the tests. The share cannot go below about 0.9 percent: the edge
// stars (8 in every 1000) have magnitude 6.0, and a few in a thousand of the
// fainter draws land on 5.8 .. 6.0.
//
// The same arguments give the same bytes on every machine: the generator is
// xoshiro256** seeded by splitmix64, and every number is formatted with
// integer arithmetic (no floating point, no locale, no library distributions).
//
// The lines themselves: star_generator.h.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "star_generator.h"

namespace {

using gen::Generator;
using gen::kLineWidth;
using gen::u32;
using gen::u64;

constexpr u64 kMostStars = 1000000000000ULL;   // keeps the header line short
constexpr std::size_t kBufferSize = 4u << 20;  // output goes out 4 MiB at a time

struct Options {
  u64 stars = 378910;
  u64 seed = 1;
  u64 page_lines = 60;
  bool bright_given = false;
  u64 bright_ppm = 0;  // --bright-percent, in parts per million of the star lines
  std::string output;  // empty or "-": standard output
};

// ---------------------------------------------------------------------------
// Output

class Output {
 public:
  Output(std::FILE* file, std::string name)
      : file_(file), name_(std::move(name)), buffer_(new char[kBufferSize]) {}

  // Room for one line; what was written before it goes out first if needed.
  char* room(std::size_t n) {
    if (kBufferSize - used_ < n) flush();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) noexcept { used_ += n; }

  void flush() {
    if (used_ != 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) fail();
    used_ = 0;
  }

  void close() {
    flush();
    if (std::fflush(file_) != 0) fail();
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) fail();
  }

  [[noreturn]] void fail() {
    const int e = errno;
    std::fprintf(stderr, "gen_catalogue: cannot write %s: %s\n", name_.c_str(),
                 e != 0 ? std::strerror(e) : "write error");
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    if (!removable_.empty()) std::remove(removable_.c_str());
    std::exit(1);
  }

  void remove_on_failure(std::string path) { removable_ = std::move(path); }

 private:
  std::FILE* file_;
  std::string name_;
  std::string removable_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

constexpr const char* kUsage =
    "usage: gen_catalogue [--stars N] [--seed S] [--page-lines K] [--bright-percent P] [-o FILE]\n";

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

bool parse_u64(const char* text, u64 most, u64& value) {
  if (text == nullptr || *text == '\0') return false;
  u64 v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<u64>(*p - '0');
    if (v > (most - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// A percentage 0 .. 100 with up to four decimals, in parts per million.
bool parse_percent(const char* text, u64& ppm) {
  if (text == nullptr || *text == '\0') return false;
  u64 v = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (*p < '0' || *p > '9' || decimals == 4 || v > 1000000) return false;
    v = v * 10 + static_cast<u64>(*p - '0');
    if (decimals >= 0) ++decimals;
  }
  if (decimals == 0) return false;  // "1." is not a number here
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) v *= 10;
  if (v > 1000000) return false;
  ppm = v;
  return true;
}

// The share of bright draws among the non-edge stars that makes `target` ppm
// of all star lines 6.0 or brighter: target = edge + (1 - edge) x (b + (1 - b) x tail),
// with edge = 8/1000 and tail = 10/10648, the chance that a faint draw
// (58 + three draws of 0 .. 21 tenths) lands on 5.8, 5.9 or 6.0.
u64 bright_draws_for(u64 target) {
  const auto t = static_cast<std::int64_t>(target);
  const std::int64_t num = (t - 8000) * 1000 * 10648 - std::int64_t{992} * 1000000 * 10;
  const std::int64_t den = std::int64_t{992} * 10638;
  if (num <= 0) return 0;
  return std::min<u64>(1000000, static_cast<u64>((num + den / 2) / den));
}

Options parse_arguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (arg == "--stars") {
      ok = ok && parse_u64(value, kMostStars, o.stars);
    } else if (arg == "--seed") {
      ok = ok && parse_u64(value, UINT64_MAX, o.seed);
    } else if (arg == "--page-lines") {
      ok = ok && parse_u64(value, kMostStars, o.page_lines);
    } else if (arg == "--bright-percent") {
      ok = ok && parse_percent(value, o.bright_ppm);
      o.bright_given = true;
    } else if (arg == "-o") {
      ok = ok && *value != '\0';
      if (ok) o.output = value;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      ok = false;
    }
    if (!ok) usage();
    ++i;
  }
  return o;
}

}  // namespace


int main(int argc, char** argv) {
  const Options options = parse_arguments(argc, argv);

  const bool to_stdout = options.output.empty() || options.output == "-";
  // A half-written catalogue is removed after a write error, but only a plain
  // file of our own: never a device, a FIFO or what a symbolic link names.
  bool removable = false;
  if (!to_stdout) {
    std::error_code ec;
    const auto kind = std::filesystem::symlink_status(options.output, ec).type();
    using std::filesystem::file_type;
    removable = kind == file_type::not_found || kind == file_type::regular;
  }
  std::FILE* file = to_stdout ? stdout : std::fopen(options.output.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "gen_catalogue: cannot create %s: %s\n", options.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  Output out(file, to_stdout ? std::string("standard output") : options.output);
  if (removable) out.remove_on_failure(options.output);

  {
    char* line = out.room(kLineWidth + 2);
    std::memset(line, ' ', kLineWidth);
    char text[kLineWidth + 1];
    char bright[40] = "";
    if (options.bright_given) {
      std::snprintf(bright, sizeof bright, " --bright-percent %llu.%04llu",
                    static_cast<unsigned long long>(options.bright_ppm / 10000),
                    static_cast<unsigned long long>(options.bright_ppm % 10000));
    }
    const int n = std::snprintf(
        text, sizeof text,
        "N   PPM layout, invented stars for testing; "
        "gen_catalogue --stars %llu --seed %llu --page-lines %llu%s",
        static_cast<unsigned long long>(options.stars),
        static_cast<unsigned long long>(options.seed),
        static_cast<unsigned long long>(options.page_lines), bright);
    // snprintf stops at the buffer, and the line is cut at its width.
    const std::size_t len = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kLineWidth);
    std::memcpy(line, text, len);
    line[kLineWidth] = '\r';
    line[kLineWidth + 1] = '\n';
    out.commit(kLineWidth + 2);
  }

  Generator gen(options.seed, options.bright_given ? bright_draws_for(options.bright_ppm)
                                                  : Generator::kDefaultBrightness);
  for (u64 i = 1; i <= options.stars; ++i) {
    const bool page = options.page_lines != 0 && i % options.page_lines == 0;
    char* line = out.room(kLineWidth + 3);
    std::size_t at = 0;
    if (page) line[at++] = '\f';
    gen.star(i, line + at);
    at += kLineWidth;
    line[at++] = '\r';
    line[at++] = '\n';
    out.commit(at);
  }
  out.close();
  return 0;
}
