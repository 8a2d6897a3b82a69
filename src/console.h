// The console: messages on standard output, diagnostics on standard error.
#pragma once

#include <string_view>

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

 protected:
  bool failed_ = false;
};

// Standard output, written with write(2): no stdio buffer that could hold a
// message back or hide its failure until exit. Diagnostics go to standard
// error the same way (the base class's note()).
class StdoutConsole final : public Console {
 public:
  bool print(std::string_view text) override;
};

}  // namespace vestran
