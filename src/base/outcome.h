// The outcome of a set-up step or of the end of an output: what happened, to
// which file, and the system's error number. messages.h turns it into the
// console text and the exit status; nothing else spells either.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vestran {

// Exit statuses besides those of set-up failures (whose value is the length
// of the line printed, see messages.h).
inline constexpr int kExitOk = 0;
inline constexpr int kExitWriteError = 1;  // an output file or standard output failed
inline constexpr int kExitReadError = 2;   // the catalogue could not be read to its end
inline constexpr int kExitNoMemory = 3;    // memory ran out; the outputs were put back
// An output's reader went away (EPIPE): 128 + SIGPIPE, as a filter killed by
// it ends; the outputs were put back.
inline constexpr int kExitClosedPipe = 141;

class [[nodiscard]] Outcome {
 public:
  enum class Kind {
    ok,
    // Set-up failures and refusals: one line, the run ends with its length.
    cant_read_data,           // the catalogue cannot be opened
    cant_read_default_data,   // ... and it is the default, no argument given
    catalogue_refused,        // it is no text catalogue; detail(): "it is ..."
    cant_write_text,          // the text file cannot be opened or started
    cant_write_bin,           // the binary file cannot be opened or started
    text_is_catalogue,        // the text output is the catalogue
    bin_is_catalogue,         // the binary output is the catalogue
    text_is_bin,              // both outputs would be one file
    append_too_short,         // fewer than 4 bytes: no star count
    append_count_unreadable,  // its count header cannot be read
    append_negative_count,    // its first 4 bytes are not a star count
    append_size_mismatch,     // its size does not match count and layout
    append_changed,           // it changed between the check and the open
    append_only_count,        // append-only (chattr +a): its count cannot be rewritten
    append_counted_no_h,      // "a" without "h" on a file that has a count header
    bin_cannot_seek,          // a count header on an output that cannot seek
    text_holds_catalogue,     // the file to be replaced holds catalogue lines
    bin_holds_catalogue,
    text_looks_like_option,   // the output name begins with "-" ("-o")
    bin_looks_like_option,
    text_is_compressed,  // the file to be replaced is compressed or an archive; detail(): its format
    bin_is_compressed,
    // Set-up failures told on standard error alone: the run ends with the
    // length of that line.
    stdout_is_catalogue,  // standard output is the catalogue file
    stderr_is_catalogue,  // standard error is the catalogue file (told on standard output)
    // Failures at the end of the run: kExitWriteError. left() says what the
    // file holds now.
    bin_count_overflow,  // the count header would pass 2^31 - 1
    bin_write_failed,    // a write failed
    bin_close_failed,    // the close reported a failure
    text_write_failed,
    text_close_failed,
    // kExitReadError.
    read_error,  // the catalogue could not be read to its end
    // Notes on standard error; the run goes on (status kExitOk).
    waiting_for_lock,    // another run holds the output's lock
    cannot_lock,         // the output's file system has no locks: written unlocked
    replacing_in_place,  // no temporary file beside it: the file is emptied and rewritten
    access_in_place,     // its extended attributes (ACLs) cannot be given to a new file: in place
    both_readings,       // "a" without "h" on a file that may also have a count header
    // A stop signal ended a wait of the set-up: 128 + the signal, from the run.
    stopped_waiting,
  };

  // What a failed output holds afterwards.
  enum class Left {
    as_it_was,  // byte for byte as before the run (or not there, as before)
    emptied,    // replaced in place: nothing of the old content is left
    delivered,  // the units written stay (a FIFO, a device, an append-only file)
  };

  // The numbers a refusal to append quotes.
  struct AppendFigures {
    std::int64_t size = 0;           // bytes of the file
    std::int64_t count = 0;          // the count in its header
    std::int64_t header_pad = 0;     // iHbytes of this run
    std::int64_t record_length = 0;  // bytes per record of this run
  };

  Outcome() = default;
  Outcome(Kind kind, std::string file, int error = 0)
      : kind_(kind), file_(std::move(file)), error_(error) {}
  Outcome(Kind kind, std::string file, const AppendFigures& figures)
      : kind_(kind), file_(std::move(file)), figures_(figures) {}
  // A failed output: `delivered` units (records, lines) of the run stay in it
  // when `left` is delivered.
  Outcome(Kind kind, std::string file, int error, Left left, std::int64_t delivered)
      : kind_(kind), file_(std::move(file)), error_(error), left_(left), delivered_(delivered) {}
  // `detail`: what the file is, such as "it is xz-compressed" (the line on
  // standard output), `advice`: how to read it after all (standard error).
  // A read error's `detail` names what was damaged, in place of errno's text.
  Outcome(Kind kind, std::string file, std::string detail, std::string advice = {})
      : kind_(kind), file_(std::move(file)), detail_(std::move(detail)), advice_(std::move(advice)) {}
  Outcome(Kind kind, std::string file, int error, std::string detail)
      : kind_(kind), file_(std::move(file)), error_(error), detail_(std::move(detail)) {}

  [[nodiscard]] bool ok() const noexcept { return kind_ == Kind::ok; }
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& file() const noexcept { return file_; }
  [[nodiscard]] int error() const noexcept { return error_; }
  [[nodiscard]] const AppendFigures& figures() const noexcept { return figures_; }
  [[nodiscard]] Left left() const noexcept { return left_; }
  [[nodiscard]] std::int64_t delivered() const noexcept { return delivered_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  [[nodiscard]] const std::string& advice() const noexcept { return advice_; }

 private:
  Kind kind_ = Kind::ok;
  std::string file_;
  int error_ = 0;  // errno, where the text quotes the system's reason
  AppendFigures figures_;
  Left left_ = Left::as_it_was;
  std::int64_t delivered_ = 0;
  std::string detail_;
  std::string advice_;
};

}  // namespace vestran
