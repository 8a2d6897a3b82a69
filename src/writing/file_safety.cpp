/*
 * Decides from identity, size and leading bytes whether a run may write to its outputs, and
 * reports a default Outcome for yes or a filled one for a refusal. check_outputs works on names
 * before anything is opened for writing: identity first, then content for a replacement or layout
 * for an append. What it learns about a counted append travels in AppendPlan to
 * check_locked_append, which judges the descriptor finally opened and locked. The files are opened
 * read-only here, and a lock taken for a check ends when its descriptor is closed, so the later
 * checks must be repeated on the opened files.
 */
#include "writing/file_safety.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "reading/catalogue_look.h"
#include "rules/record_encoding.h"

namespace vestran {

// stat follows symbolic links, so two existing names compare by the file they reach. If either is
// missing there is no inode to compare, and the paths decide: "out.txt" and "./out.txt" both
// become the same absolute path. weakly_canonical resolves the part that exists and only
// normalises the rest, so a file not yet created is no error.
bool same_output_target(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return same_file(sa, sb);
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  // Without two usable paths only the spelling is left to compare.
  if (ea || eb) return a == b;
  return pa == pb;
}

namespace {

// Whether `name` is the catalogue: a regular file of the same identity.
bool is_catalogue(const std::string& name, const struct stat& catalogue) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && same_file(st, catalogue);
}

// Whether `line` (no line feed, no carriage return) is a catalogue star line.
bool is_catalogue_line(std::string_view line) noexcept {
  // This length also makes the fixed indexing of the first 7 columns below valid.
  if (line.size() < kCatalogueLineMinimum) return false;
  for (const char c : line) {
    // Where char is signed, bytes from 0x80 up are negative and fall to the first test; where it
    // is unsigned, the second catches them.
    if (c < 0x20 || c > 0x7E) return false;
  }
  // Columns 1-7: the number, right-aligned.
  std::size_t i = 0;
  while (i < 7 && line[i] == ' ') ++i;
  // Seven blanks hold no number. With "     12" the loop stops at i = 5 and the two digits are
  // checked; "  1 234" fails at the blank after the 1.
  if (i == 7) return false;
  for (; i < 7; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  int words = 0;
  bool in_word = false;
  for (const char c : line) {
    // A word is counted at its first character, so runs of blanks count once. The number in the
    // first columns is itself a word if a blank follows it.
    if (c != ' ' && !in_word) ++words;
    in_word = c != ' ';
  }
  return words > 7;
}

}  // namespace

// Walks the complete lines from the front and stops at the first match. Whatever follows the last
// line feed is not judged, since a look of limited length may have cut that line short. An empty
// head gives false.
bool holds_catalogue_lines(std::string_view head) noexcept {
  for (std::size_t end; (end = head.find('\n')) != std::string_view::npos; head.remove_prefix(end + 1)) {
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_catalogue_line(line)) return true;
  }
  return false;
}

Outcome check_replace_target(const std::string& name, Outcome::Kind refusal,
                             Outcome::Kind packed) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; neither kind is read, as fstat rules them out
  // below.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st;
  std::string head;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    head.resize(kReplaceLookBytes);
    ssize_t got;
    while ((got = pread(fd, head.data(), head.size(), 0)) < 0 && errno == EINTR) {
    }
    // Shrunk to the bytes really read, so the zero fill from resize is not taken for content. A
    // failed read leaves an empty head.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  ::close(fd);
  if (holds_catalogue_lines(head)) return {refusal, name};
  if (const std::string_view format = packed_format(head); !format.empty()) {
    return {packed, name, std::string(format)};
  }
  return {};
}


// `count` is set only on success; every refusal leaves it 0. The figures are filled step by step,
// so a refusal carries what was known at that point.
Outcome check_counted_file(const RunSettings& settings, std::int64_t record_length, int fd,
                           const struct stat& st, std::int32_t& count) {
  using Kind = Outcome::Kind;
  const std::string& name = settings.bfile;
  count = 0;
  unsigned char head[4] = {};
  const ssize_t got = st.st_size >= 4 ? pread(fd, head, 4, 0) : 0;
  // Saved at once, before later statements can change errno.
  const int read_errno = errno;
  Outcome::AppendFigures figures;
  figures.size = st.st_size;
  figures.header_pad = settings.iHbytes;
  figures.record_length = record_length;
  if (st.st_size < 4) return {Kind::append_too_short, name, figures};
  if (got != 4) return {Kind::append_count_unreadable, name, read_errno};
  // The count is stored low byte first and assembled by shifts, so the host's byte order does not
  // matter: 02 01 00 00 gives 2 + 256 = 258. The bytes are widened to unsigned first; a set top
  // bit shows up as a negative count, refused below.
  const auto found = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
      static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24);
  figures.count = found;
  if (found < 0) return {Kind::append_negative_count, name, figures};
  // The layout of this run: count, header pad, `count` records.
  std::int64_t expected = 0;
  // With a count of 10, no pad and records of 28 bytes, the size must be exactly 4 + 280 = 284. A
  // count for which counted_file_size gives no size is refused the same way.
  if (!counted_file_size(figures.count, settings.iHbytes, record_length, expected) ||
      st.st_size != expected) {
    return {Kind::append_size_mismatch, name, figures};
  }
  count = found;
  return {};
}

namespace {

// `name` opened for reading and locked, when it is a regular file: a run
// still appending to it holds its lock, and its size and count are right
// only once that run has ended. Returned: the descriptor, or -1 (missing,
// unreadable, no regular file, or `stopped` by a signal while waiting).
int open_locked_for_check(const std::string& name, struct stat& st, bool& stopped,
                          const std::function<void(const Outcome&)>& notify, const Stop* stop) {
  stopped = false;
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Not a regular file (a device, a FIFO): it has no header to check.
    ::close(fd);
    return -1;
  }
  // Tried without waiting first, so that the notice appears only when another holder really makes
  // this run wait. A failure for another reason does not stop the check, which goes on without the
  // lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    if (notify) notify({Outcome::Kind::waiting_for_lock, name});
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      // A signal interrupts flock with EINTR. Only a stop request ends the wait; after other
      // signals, or with no `stop`, the lock is asked for again.
      if (stop != nullptr && stop->signalled()) {
        ::close(fd);
        stopped = true;
        return -1;
      }
    }
    (void)fstat(fd, &st);
  }
  return fd;
}

}  // namespace

Outcome check_plain_append_target(const RunSettings& settings, std::int64_t record_length,
                                  const std::function<void(const Outcome&)>& notify,
                                  const Stop* stop) {
  const std::string& name = settings.bfile;
  struct stat st;
  bool stopped = false;
  const int fd = open_locked_for_check(name, st, stopped, notify, stop);
  // The order matters: `st` may be unset when fd is negative, and the short circuit keeps it from
  // being read. A record length above 0 is also needed for the remainder taken below.
  if (fd < 0 || record_length <= 0 || st.st_size < 4) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  unsigned char head[4] = {};
  const bool read = pread(fd, head, 4, 0) == 4;
  ::close(fd);
  if (!read) return {};
  const std::int64_t count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
      static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24);
  std::int64_t expected = 0;
  const bool counted = count >= 0 && counted_file_size(count, settings.iHbytes, record_length, expected) &&
                       st.st_size == expected;
  if (!counted) return {};
  Outcome::AppendFigures figures;
  figures.size = st.st_size;
  figures.count = count;
  figures.header_pad = settings.iHbytes;
  figures.record_length = record_length;
  // The size is already known to be 4 + pad + count * record_length, so the remainder depends on 4
  // + pad alone. With 28-byte records and a count of 7, no pad gives 200 bytes, remainder 4,
  // refused; a pad of 24 gives 224 bytes, also 8 plain records, so both readings fit.
  if (st.st_size % record_length != 0) return {Outcome::Kind::append_counted_no_h, name, figures};
  if (notify) notify({Outcome::Kind::both_readings, name, figures});
  return {};
}

Outcome check_append_target(const RunSettings& settings, std::int64_t record_length,
                            AppendPlan& plan, const std::function<void(const Outcome&)>& notify,
                            const Stop* stop) {
  plan = AppendPlan{};
  const std::string& name = settings.bfile;
  // Missing: created as a new file, with its header; unreadable: the open
  // for writing reports what is wrong with it.
  struct stat st;
  const int fd = open_locked_for_check(name, st, plan.stopped, notify, stop);
  if (fd < 0) return {};
  // Append-only (chattr +a): O_APPEND can be neither set nor taken off.
  const int flags = fcntl(fd, F_GETFL);
  // Tried on this read-only descriptor, which is closed afterwards, so the flag does not outlast
  // the check. EPERM reveals the attribute, under which the count at the start of the file could
  // not be rewritten.
  if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_APPEND) != 0 && errno == EPERM) {
    ::close(fd);
    return {Outcome::Kind::append_only_count, name};
  }
  // Filled before the layout is checked, so the plan describes the file even when the Outcome is a
  // refusal. `st` was read again if the lock had to be waited for.
  plan.exists = true;
  plan.status = st;
  Outcome checked = check_counted_file(settings, record_length, fd, st, plan.count);
  ::close(fd);  // the lock with it: the set-up takes it again
  return checked;
}

Outcome check_outputs(const RunSettings& settings, const struct stat& catalogue,
                      std::int64_t record_length, AppendPlan& plan,
                      const std::function<void(const Outcome&)>& notify, const Stop* stop) {
  using Kind = Outcome::Kind;
  if (settings.iTEX && is_catalogue(settings.tfile, catalogue)) {
    return {Kind::text_is_catalogue, settings.tfile};
  }
  if (settings.iBIN && is_catalogue(settings.bfile, catalogue)) {
    return {Kind::bin_is_catalogue, settings.bfile};
  }
  // Applies to appends as well: two streams into one file would mix text and binary records.
  if (settings.iTEX && settings.iBIN && same_output_target(settings.tfile, settings.bfile)) {
    return {Kind::text_is_bin, settings.tfile};
  }
  // Replacing (not appending): a file that holds catalogue lines is never
  // emptied, whatever its name (a catalogue given as the output).
  if (settings.iTEX && !settings.iAPP) {
    if (Outcome refusal = check_replace_target(settings.tfile, Kind::text_holds_catalogue,
                                               Kind::text_is_compressed);
        !refusal.ok()) {
      return refusal;
    }
  }
  if (settings.iBIN && !settings.iAPP) {
    if (Outcome refusal = check_replace_target(settings.bfile, Kind::bin_holds_catalogue,
                                               Kind::bin_is_compressed);
        !refusal.ok()) {
      return refusal;
    }
  }
  if (settings.iBIN && settings.iAPP && settings.iHEAD) {
    return check_append_target(settings, record_length, plan, notify, stop);
  }
  // `plan` is not touched on this path; only an append with a header fills it.
  if (settings.iBIN && settings.iAPP) {
    return check_plain_append_target(settings, record_length, notify, stop);
  }
  return {};
}

Outcome check_opened_output(const struct stat& opened, const struct stat& catalogue,
                            Outcome::Kind refusal, const std::string& name) {
  if (S_ISREG(opened.st_mode) && same_file(opened, catalogue)) return {refusal, name};
  return {};
}

// Anything that is not a regular file is accepted with starts_new false and count 0, as it has no
// header to read back.
Outcome check_locked_append(const RunSettings& settings, std::int64_t record_length,
                            const AppendPlan& plan, int fd, const struct stat& opened,
                            bool& starts_new, std::int32_t& count) {
  starts_new = false;
  count = 0;
  if (!S_ISREG(opened.st_mode)) return {};
  if (opened.st_size == 0) {
    // Appending to a file that is not there (or that another run has just
    // made): make it as new. One checked with bytes has lost them.
    if (plan.exists && plan.status.st_size != 0) {
      return {Outcome::Kind::append_changed, settings.bfile};
    }
    starts_new = true;
    return {};
  }
  // Reached also when the file was missing at the check and another run has since filled it. The
  // count comes from the file, not from plan.count: 10 at the check and 15 now gives 15.
  return check_counted_file(settings, record_length, fd, opened, count);
}

// Testing the type of `out` alone is enough, since equal identity means one file. A pipe or
// regular file shared by both does count.
bool is_standard_output(const struct stat& opened, const struct stat& out) noexcept {
  return !S_ISCHR(out.st_mode) && same_file(opened, out);
}

Outcome check_standard_error(const std::string& spfx, const struct stat& err) {
  struct stat st;
  if (S_ISREG(err.st_mode) && stat(spfx.c_str(), &st) == 0 && same_file(st, err)) {
    return {Outcome::Kind::stderr_is_catalogue, spfx};
  }
  return {};
}

Outcome check_standard_output(const std::string& spfx, const std::vector<std::string>& outputs,
                              const struct stat& out, bool& divert) {
  divert = false;
  struct stat st;
  if (S_ISREG(out.st_mode) && stat(spfx.c_str(), &st) == 0 && same_file(st, out)) {
    return {Outcome::Kind::stdout_is_catalogue, spfx};
  }
  for (const std::string& name : outputs) {
    // An output that does not exist yet fails stat and cannot be where standard output already
    // goes. One match is enough to set `divert`, and later names do not clear it.
    if (stat(name.c_str(), &st) == 0 && is_standard_output(st, out)) divert = true;
  }
  return {};
}

}  // namespace vestran
