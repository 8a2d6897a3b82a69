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
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace vestran
