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

class [[nodiscard]] Outcome {
 public:
  enum class Kind {
    ok,
    // Set-up failures and refusals: one line, the run ends with its length.
    cant_read_data,           // the catalogue cannot be opened
    cant_read_default_data,   // ... and it is the default, no argument given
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
    text_holds_catalogue,     // the file to be replaced holds catalogue lines
    bin_holds_catalogue,
    // Failures at the end of the run: kExitWriteError.
    bin_count_overflow,     // the count header would pass 2^31 - 1; rolled back
    bin_write_rolled_back,  // a write failed; the file is put back as it was
    bin_close_failed,       // the close reported a failure
    text_write_rolled_back,
    text_close_failed,
    // kExitReadError.
    read_error,  // the catalogue could not be read to its end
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

  [[nodiscard]] bool ok() const noexcept { return kind_ == Kind::ok; }
  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& file() const noexcept { return file_; }
  [[nodiscard]] int error() const noexcept { return error_; }
  [[nodiscard]] const AppendFigures& figures() const noexcept { return figures_; }

 private:
  Kind kind_ = Kind::ok;
  std::string file_;
  int error_ = 0;  // errno, where the text quotes the system's reason
  AppendFigures figures_;
};

}  // namespace vestran
