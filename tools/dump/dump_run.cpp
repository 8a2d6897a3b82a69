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

}  // namespace

int run_dump(const DumpOptions& o, int out_fd, int err_fd) {
  const bool from_stdin = o.file == "-";
  const std::string label = from_stdin ? "standard input" : o.file;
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

  // The size is known in advance only for a regular file; it is counted from
  // where reading starts (standard input may have been read from before).
  std::int64_t known_size = -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) known_size = st.st_size - at;
  }

  const RecordLayout layout = make_layout(o.fmt);
  const auto reclen = static_cast<std::size_t>(layout.record_length);
  Input in(fd);
  Output out(out_fd, std::max(kBlock, 2 * max_line_length(layout)));
  bool reported = false;
  auto report = [&](std::string_view problem) {
    if (reported) return;
    reported = true;
    out.flush();  // the records printed so far come before the message
    say(err_fd, mismatch_line(vestran::escaped_name(label), o.fmt, problem));
  };
  auto read_failed = [&]() {
    out.flush();
    say(err_fd, "vestran-dump: " + vestran::escaped_name(label) + ": read error: " + std::strerror(in.error_number()) + "\n");
    return kExitMismatch;
  };
  auto write_failed = [&]() {
    say(err_fd, std::string("vestran-dump: write error on standard output: ") +
                    std::strerror(out.error_number()) + "\n");
    return kExitMismatch;
  };

  // Count header and header pad.
  std::int32_t count = 0;
  const unsigned char* head = layout.count_header ? in.take(4) : nullptr;
  if (head) count = get_i32(head);
  const unsigned char* pad = nullptr;
  if ((layout.count_header && !head) ||
      !(pad = in.take(static_cast<std::size_t>(layout.header_pad)))) {
    if (in.failed()) return read_failed();
    report(check_size(layout, in.total_read(), count).problem);
    return kExitMismatch;
  }
  if (known_size >= 0) {
    const SizeVerdict v = check_size(layout, known_size, count);
    if (!v.matches) report(v.problem);
  }
  if (!reported) {
    const std::string p = check_header_pad(pad, static_cast<std::size_t>(layout.header_pad));
    if (!p.empty()) report(p);
  }
  if (reported && !o.force) return kExitMismatch;
  // A check of a regular file without record pads needs no record read:
  // its size said everything.
  if (o.check && known_size >= 0 && layout.record_pad == 0) {
    const std::int64_t records =
        layout.count_header ? count : check_size(layout, known_size, count).whole_records;
    out.write(summary_line(label, o.fmt, layout, count, records));
    return out.flush() ? kExitOk : write_failed();
  }

  // Records. Without --force a count header says how many there are.
  const std::int64_t limit =
      !o.force && layout.count_header ? std::max<std::int64_t>(count, 0) : std::numeric_limits<std::int64_t>::max();
  // The first record is read before the column names are printed, so that
  // input that cannot be read at all (a directory) prints nothing.
  const unsigned char* rec = nullptr;
  if (reclen > 0) {
    rec = in.take(reclen);
  } else {
    in.drain();
  }
  if (in.failed()) return read_failed();
  const bool print = !o.check;
  if (print && o.names) out.write(column_names_line(layout));
  const std::size_t max_line = max_line_length(layout);
  const auto rpad = static_cast<std::size_t>(layout.record_pad);
  std::int64_t records = 0;
  std::int64_t bad_pads = 0;
  std::int64_t first_bad = -1;
  if (reclen > 0) {
    for (; rec; rec = in.take(reclen)) {
      if (rpad > 0) {
        const unsigned char* p = rec + reclen - rpad;
        if (std::any_of(p, p + rpad, [](unsigned char c) { return c != 0; })) {
          if (bad_pads++ == 0) first_bad = records;
        }
      }
      if (print && records < limit) {
        char* line = out.reserve(max_line);
        out.commit(put_record_line(layout, records, rec, line));
        if (out.failed()) return write_failed();
      }
      ++records;
    }
  }
  if (in.failed()) return read_failed();

  // The bytes actually read decide: a file can change while it is read, and
  // the size of a pipe is known only now.
  if (!reported) {
    const SizeVerdict v = check_size(layout, in.total_read(), count);
    if (!v.matches) report(v.problem);
  }
  if (reclen == 0 && layout.count_header && !reported) {
    records = count;
    if (print) {
      for (std::int64_t i = 0; i < records && !out.failed(); ++i) {
        char* line = out.reserve(max_line);
        out.commit(put_record_line(layout, i, nullptr, line));
      }
    }
  }
  if (!reported && bad_pads > 0) report(record_pad_problem(layout.record_pad, bad_pads, first_bad));
  if (o.check && !reported) out.write(summary_line(label, o.fmt, layout, count, records));
  if (!out.flush()) return write_failed();
  return reported ? kExitMismatch : kExitOk;
}

}  // namespace vestran::dump
