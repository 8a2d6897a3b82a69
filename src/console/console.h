// The console: messages on standard output, diagnostics on standard error.
#pragma once

#include <string_view>
#include <sys/stat.h>

namespace vestran {

// Where messages go. Every message is one complete write; a failed write is
// remembered so that the run can end with an error status.
class Console {
 public:
  virtual ~Console() = default;
  // Returned: false when the text could not be written completely.
  virtual bool print(std::string_view text) = 0;
  // A diagnostic: one complete line ("vestran: ...\n") for standard error,
  // which carries what standard output's fixed texts do not say (the
  // system's reason, a warning, a note). A diagnostic that cannot be written
  // is dropped: it never changes the run or its status.
  virtual void note(std::string_view line);
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // Whether the messages reach a terminal (names are then shown escaped).
  [[nodiscard]] virtual bool is_terminal() const noexcept { return false; }
  // The identity of the file the messages go to; false when there is none.
  [[nodiscard]] virtual bool identity(struct stat&) const noexcept { return false; }
  // From now on the messages go to standard error, byte for byte the same
  // (standard output is an output file of the run).
  virtual void divert_to_stderr() noexcept {}
  // Whether the messages now go to standard error.
  [[nodiscard]] virtual bool diverted() const noexcept { return false; }

 protected:
  bool failed_ = false;
};

// Standard output, written with write(2): no stdio buffer that could hold a
// message back or hide its failure until exit. Diagnostics go to standard
// error the same way (the base class's note()).
class StdoutConsole final : public Console {
 public:
  bool print(std::string_view text) override;
  [[nodiscard]] bool is_terminal() const noexcept override;
  [[nodiscard]] bool identity(struct stat& st) const noexcept override;
  void divert_to_stderr() noexcept override { fd_ = 2; }
  [[nodiscard]] bool diverted() const noexcept override { return fd_ == 2; }

 private:
  int fd_ = 1;
};

}  // namespace vestran
