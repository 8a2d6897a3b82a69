// The console: messages on standard output, the keyboard poll, the terminal
// mode and the interrupt signals.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <termios.h>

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

// Collects messages in memory (unit tests).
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

// The keyboard as the conversion loop sees it.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Called once per pass of the loop, `pass` counting from 0. Returned: true
  // when a key press was waiting; the whole key has then been consumed.
  virtual bool key_pressed(long pass) = 0;
};

// No keyboard at all.
class NoKeys final : public KeySource {
 public:
  bool key_pressed(long) override { return false; }
};

// Standard input as the keyboard.
//  - A terminal in the foreground: for the lifetime of this object it is in
//    non-canonical, no-echo mode (signals still on, so Ctrl-C is SIGINT);
//    the previous mode comes back on destruction, on SIGHUP/SIGQUIT (before
//    the signal's own action) and while the process is stopped by Ctrl-Z.
//    A key is every byte that arrives together, so an escape sequence (arrow
//    or function key) is consumed whole.
//  - Anything else (pipe, file, /dev/null): a byte waiting counts as a key
//    press and is consumed, plus one more when that byte is zero (the second
//    half of an extended key); an input at its end, or none, is no key.
//  - A terminal in the background is left alone and never read.
// The descriptor is polled on the first pass and then every kPollInterval
// passes, so the poll costs next to nothing per line; a key press is seen
// within a few thousand lines.
class StdinKeys final : public KeySource {
 public:
  static constexpr long kPollInterval = 1024;
  StdinKeys();
  ~StdinKeys() override;
  StdinKeys(const StdinKeys&) = delete;
  StdinKeys& operator=(const StdinKeys&) = delete;
  bool key_pressed(long pass) override;

 private:
  bool poll_now();
  bool active_ = false;
  bool terminal_ = false;
};

// Interrupts. SIGINT and SIGTERM do not kill the run: they are remembered and
// end the loop like a key press, so that every file is completed and closed.
// Returned by stop_signal(): the first such signal received, or 0.
void install_signal_handlers() noexcept;
[[nodiscard]] int stop_signal() noexcept;

// Make sure descriptors 0, 1 and 2 are open, so that no file the run opens
// takes their place (a catalogue on descriptor 0 would be read as keys, an
// output on descriptor 1 would receive the messages). A closed one is
// replaced by /dev/null opened read-only: reads see an end of input and
// writes fail, just as they would on the closed descriptor.
void guard_standard_descriptors() noexcept;

}  // namespace vestran
