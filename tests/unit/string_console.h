// A console that collects the messages in memory, for tests that look at
// what a run prints.
#pragma once

#include <string>
#include <string_view>

#include "console.h"

namespace vestran {

class StringConsole final : public Console {
 public:
  bool print(std::string_view text) override {
    text_.append(text);
    return true;
  }
  void note(std::string_view text) override { notes_.append(text); }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // What went to standard error.
  [[nodiscard]] const std::string& notes() const noexcept { return notes_; }

 private:
  std::string text_;
  std::string notes_;
};

}  // namespace vestran
