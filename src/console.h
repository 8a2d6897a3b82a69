// The console: messages on standard output.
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
  [[nodiscard]] bool failed() const noexcept { return failed_; }

 protected:
  bool failed_ = false;
};

// Standard output, written with write(2): no stdio buffer that could hold a
// message back or hide its failure until exit.
class StdoutConsole final : public Console {
 public:
  bool print(std::string_view text) override;
};

}  // namespace vestran
