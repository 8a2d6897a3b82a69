// The keyboard as the conversion loop sees it, and the terminal mode it
// needs while the run lasts.
#pragma once

namespace vestran {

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

// The terminal guard, for the signal handlers (async-signal-safe): put the
// terminal back in the mode it had before the run, or (after a stop by
// Ctrl-Z) in the run's mode again. Each does nothing unless a StdinKeys has
// changed the mode.
void restore_terminal_mode() noexcept;
void resume_terminal_mode() noexcept;

}  // namespace vestran
