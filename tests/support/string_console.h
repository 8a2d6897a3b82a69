// A console that collects the messages in memory, for tests that look at
// what a run prints, and apart from it its diagnostics.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace vestran {

class StringConsole final : public Console {
 public:
  bool print(std::string_view text) override {
    text_.append(text);
    return true;
  }
  void note(std::string_view line) override { notes_.append(line); }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // The diagnostics (standard error), in order.
  [[nodiscard]] const std::string& notes() const noexcept { return notes_; }

 private:
  std::string text_;
  std::string notes_;
};

}  // namespace vestran
