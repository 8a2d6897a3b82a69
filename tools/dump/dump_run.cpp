#include "dump_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "console/shown_name.h"
#include "dump_check.h"
#include "dump_decode.h"
#include "dump_layout.h"

namespace vestran::dump {
namespace {

constexpr std::size_t kBlock = 1 << 20;

// Reads a descriptor a large block at a time and hands out runs of
// contiguous bytes (a header, one record).
class Input {
 public:
  explicit Input(int fd) : fd_(fd) {}

  // The next n bytes, or nullptr when the input ends (or fails) first; the
  // bytes that were there are then counted in total_read() but not taken.
  const unsigned char* take(std::size_t n) {
    static constexpr unsigned char kNothing[1] = {};
    if (n == 0) return kNothing;
    if (end_ - pos_ < n && !fill(n)) return nullptr;
    const unsigned char* p = buffer_.get() + pos_;
    pos_ += n;
    return p;
  }
  // Read on to the end of the input.
  void drain() {
    while (!at_end_ && !failed()) {
      pos_ = end_ = 0;
      fill(capacity_ == 0 ? kBlock : capacity_);
    }
  }
  [[nodiscard]] std::int64_t total_read() const noexcept { return total_; }
  [[nodiscard]] bool failed() const noexcept { return errno_ != 0; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }

 private:
  bool fill(std::size_t n) {
    if (capacity_ < n || !buffer_) {
      const std::size_t cap = std::max({n, kBlock, capacity_});
      std::unique_ptr<unsigned char[]> bigger(new unsigned char[cap]);
      if (buffer_) std::memcpy(bigger.get(), buffer_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      buffer_ = std::move(bigger);
      capacity_ = cap;
    } else if (capacity_ - pos_ < n) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (end_ - pos_ < n) {
      if (at_end_ || failed()) return false;
      const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
      if (got < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
        return false;
      }
      if (got == 0) {
        at_end_ = true;
        return false;
      }
      end_ += static_cast<std::size_t>(got);
      total_ += got;
    }
    return true;
  }

  int fd_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t total_ = 0;
  bool at_end_ = false;
  int errno_ = 0;
};

// Buffered writes to a descriptor; the first failure is remembered and
// everything after it is dropped.
class Output {
 public:
  Output(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {}

  // Room for n <= capacity bytes.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (capacity_ - used_ < n) flush();
    return buffer_.get() + used_;
  }
  void commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void write(std::string_view s) {
    for (std::size_t done = 0; done < s.size();) {
      const std::size_t n = std::min(s.size() - done, capacity_);
      char* p = reserve(n);
      std::memcpy(p, s.data() + done, n);
      commit(p + n);
      done += n;
    }
  }
  bool flush() {
    const char* p = buffer_.get();
    std::size_t n = used_;
    used_ = 0;
    while (n > 0 && errno_ == 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
        break;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return errno_ == 0;
  }
  [[nodiscard]] bool failed() const noexcept { return errno_ != 0; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }

 private:
  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int errno_ = 0;
};

void say(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t w = ::write(fd, line.data(), line.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to tell
    }
    line.remove_prefix(static_cast<std::size_t>(w));
  }
}

std::int32_t get_i32(const unsigned char* p) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

std::string summary_line(std::string_view label, std::string_view fmt, const RecordLayout& layout,
                         std::int32_t count, std::int64_t records) {
  std::string t(label);
  t += ": matches format \"";
  t += fmt;
  t += "\": ";
  if (layout.count_header) t += "star count " + std::to_string(count) + ", ";
  t += std::to_string(layout.header_pad) + "-byte header pad, " + std::to_string(records) +
       (records == 1 ? " record of " : " records of ") + std::to_string(layout.record_length) +
       (layout.record_length == 1 ? " byte\n" : " bytes\n");
  return t;
}

// The size of a regular file from where reading starts (standard input
// may have been read from before); -1 for anything else, whose size is not
// known in advance.
std::int64_t size_from_here(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) return st.st_size - at;
  }
  return -1;
}

// What the records said as they were read.
struct RecordTally {
  std::int64_t records = 0;
  std::int64_t bad_pads = 0;   // records whose pad holds data
  std::int64_t first_bad = -1;  // the index of the first of them
};

// One dump of an opened input: the headers, the records, the checks.
class Dump {
 public:
  Dump(const DumpOptions& o, int in_fd, std::int64_t known_size, int out_fd, int err_fd)
      : o_(o),
        label_(o.file == "-" ? "standard input" : o.file),
        layout_(make_layout(o.fmt)),
        reclen_(static_cast<std::size_t>(layout_.record_length)),
        known_size_(known_size),
        err_fd_(err_fd),
        in_(in_fd),
        out_(out_fd, std::max(kBlock, 2 * max_line_length(layout_))) {}

  int run();

 private:
  // The first mismatch found, on err_fd after the records printed so far.
  void report(std::string_view problem) {
    if (reported_) return;
    reported_ = true;
    out_.flush();
    say(err_fd_, mismatch_line(vestran::escaped_name(label_), o_.fmt, problem));
  }
  int read_failed() {
    out_.flush();
    say(err_fd_, "vestran-dump: " + vestran::escaped_name(label_) + ": read error: " +
                     std::strerror(in_.error_number()) + "\n");
    return kExitMismatch;
  }
  int write_failed() {
    say(err_fd_, std::string("vestran-dump: write error on standard output: ") +
                     std::strerror(out_.error_number()) + "\n");
    return kExitMismatch;
  }
  bool take_headers(const unsigned char*& pad);
  void check_headers(const unsigned char* pad);
  bool read_records(const unsigned char* rec, bool print, RecordTally& tally);
  int finish(bool print, RecordTally& tally);

  const DumpOptions& o_;
  const std::string label_;
  const RecordLayout layout_;
  const std::size_t reclen_;
  const std::int64_t known_size_;
  const int err_fd_;
  Input in_;
  Output out_;
  bool reported_ = false;
  std::int32_t count_ = 0;  // the count header's, 0 without one
};

// The count header and the header pad. Returned: false when the input
// ends (or fails) inside them.
bool Dump::take_headers(const unsigned char*& pad) {
  const unsigned char* head = layout_.count_header ? in_.take(4) : nullptr;
  if (head) count_ = get_i32(head);
  if (layout_.count_header && !head) return false;
  pad = in_.take(static_cast<std::size_t>(layout_.header_pad));
  return pad != nullptr;
}

// The size of a regular file and the header pad, before any record.
void Dump::check_headers(const unsigned char* pad) {
  if (known_size_ >= 0) {
    const SizeVerdict v = check_size(layout_, known_size_, count_);
    if (!v.matches) report(v.problem);
  }
  if (!reported_) {
    const std::string p = check_header_pad(pad, static_cast<std::size_t>(layout_.header_pad));
    if (!p.empty()) report(p);
  }
}

// Every record from rec on, each counted and its pad looked at, and printed
// up to the count header's number (without --force). Returned: false on a
// write error.
bool Dump::read_records(const unsigned char* rec, bool print, RecordTally& tally) {
  const std::int64_t limit = !o_.force && layout_.count_header ? std::max<std::int64_t>(count_, 0)
                                                               : std::numeric_limits<std::int64_t>::max();
  const std::size_t max_line = max_line_length(layout_);
  const auto rpad = static_cast<std::size_t>(layout_.record_pad);
  for (; rec; rec = in_.take(reclen_)) {
    if (rpad > 0) {
      const unsigned char* p = rec + reclen_ - rpad;
      if (std::any_of(p, p + rpad, [](unsigned char c) { return c != 0; })) {
        if (tally.bad_pads++ == 0) tally.first_bad = tally.records;
      }
    }
    if (print && tally.records < limit) {
      char* line = out_.reserve(max_line);
      out_.commit(put_record_line(layout_, tally.records, rec, line));
      if (out_.failed()) return false;
    }
    ++tally.records;
  }
  return true;
}

// After the last record: the bytes actually read decide (a file can change
// while it is read, and the size of a pipe is known only now); empty
// records are as many as the count header says.
int Dump::finish(bool print, RecordTally& tally) {
  if (!reported_) {
    const SizeVerdict v = check_size(layout_, in_.total_read(), count_);
    if (!v.matches) report(v.problem);
  }
  if (reclen_ == 0 && layout_.count_header && !reported_) {
    tally.records = count_;
    if (print) {
      const std::size_t max_line = max_line_length(layout_);
      for (std::int64_t i = 0; i < tally.records && !out_.failed(); ++i) {
        char* line = out_.reserve(max_line);
        out_.commit(put_record_line(layout_, i, nullptr, line));
      }
    }
  }
  if (!reported_ && tally.bad_pads > 0) {
    report(record_pad_problem(layout_.record_pad, tally.bad_pads, tally.first_bad));
  }
  if (o_.check && !reported_) out_.write(summary_line(label_, o_.fmt, layout_, count_, tally.records));
  if (!out_.flush()) return write_failed();
  return reported_ ? kExitMismatch : kExitOk;
}

int Dump::run() {
  const unsigned char* pad = nullptr;
  if (!take_headers(pad)) {
    if (in_.failed()) return read_failed();
    report(check_size(layout_, in_.total_read(), count_).problem);
    return kExitMismatch;
  }
  check_headers(pad);
  if (reported_ && !o_.force) return kExitMismatch;
  // A check of a regular file without record pads needs no record read:
  // its size said everything.
  if (o_.check && known_size_ >= 0 && layout_.record_pad == 0) {
    const std::int64_t records =
        layout_.count_header ? count_ : check_size(layout_, known_size_, count_).whole_records;
    out_.write(summary_line(label_, o_.fmt, layout_, count_, records));
    return out_.flush() ? kExitOk : write_failed();
  }
  // The first record is read before the column names are printed, so that
  // input that cannot be read at all (a directory) prints nothing.
  const unsigned char* rec = nullptr;
  if (reclen_ > 0) {
    rec = in_.take(reclen_);
  } else {
    in_.drain();
  }
  if (in_.failed()) return read_failed();
  const bool print = !o_.check;
  if (print && o_.names) out_.write(column_names_line(layout_));
  RecordTally tally;
  if (reclen_ > 0 && !read_records(rec, print, tally)) return write_failed();
  if (in_.failed()) return read_failed();
  return finish(print, tally);
}

}  // namespace

int run_dump(const DumpOptions& o, int out_fd, int err_fd) {
  const bool from_stdin = o.file == "-";
  int fd = 0;
  if (!from_stdin) {
    fd = ::open(o.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      say(err_fd, "vestran-dump: cannot open " + vestran::escaped_name(o.file) + ": " + std::strerror(errno) + "\n");
      return kExitMismatch;
    }
  }
  struct FdCloser {
    int fd;
    bool own;
    ~FdCloser() {
      if (own) ::close(fd);
    }
  } closer{fd, !from_stdin};
  return Dump(o, fd, size_from_here(fd), out_fd, err_fd).run();
}

}  // namespace vestran::dump
