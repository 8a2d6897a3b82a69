// The keyboard as the conversion loop sees it, and the terminal mode it
// needs while the run lasts.
#pragma once

#include <sys/stat.h>

namespace vestran {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Called once per pass of the loop, `pass` counting from 0. Returned: true
  // when a key press was waiting; the whole key has then been consumed.
  virtual bool key_pressed(long pass) = 0;
  // Asked while one line runs on for more than a block (an input without
  // line feeds): whether a key press is waiting now; it is consumed.
  virtual bool key_waiting_now() { return false; }
  // The descriptor to wait on together with the catalogue, readable when a
  // key may be waiting (key_waiting_now says whether one is); -1: none.
  [[nodiscard]] virtual int wait_fd() const noexcept { return -1; }
  // How many passes from `pass` on would not look at the keyboard at all
  // (key_pressed would return false without a look): the loop may run them
  // without asking. 0 (the default): every pass is asked.
  [[nodiscard]] virtual long quiet_passes(long pass) const noexcept {
    (void)pass;
    return 0;
  }
};

// No keyboard at all.
class NoKeys final : public KeySource {
 public:
  bool key_pressed(long) override { return false; }
  [[nodiscard]] long quiet_passes(long) const noexcept override { return kForever; }
  static constexpr long kForever = 1L << 40;
};

// The user's terminal as the keyboard; only a terminal is one.
//  - Which terminal: standard input when it is a terminal, else the
//    process's controlling terminal (/dev/tty) when it has one. A pipe, a
//    file or /dev/null on standard input is never read. No terminal is read
//    when the catalogue is a character device (it may be that terminal), so
//    a catalogue that is standard input is never read for keys either.
//  - Only in the foreground: a job in the background neither changes nor
//    reads the terminal (either would stop it with SIGTTOU/SIGTTIN).
//  - For the lifetime of this object a terminal in canonical mode is in
//    non-canonical, no-echo mode (signals still on, so Ctrl-C is SIGINT);
//    the previous mode comes back on destruction (a stop signal ends the
//    run, and so this object, cleanly) and while the process is stopped by
//    Ctrl-Z.
//    A terminal already out of canonical mode (another program's, or a
//    second run's on the same terminal) is read as it is and left alone.
//  - Typed ahead: the bytes already waiting when the run starts (text typed
//    or pasted before it) are no key. They are left unread, for the shell
//    after the run; only more bytes than that are a key press. When a key
//    is pressed, everything waiting is read with it.
//  - A key is every byte that arrives together, so an escape sequence (arrow
//    or function key) is consumed whole.
// The terminal is polled on the first pass and then every kPollInterval
// passes, so the poll costs next to nothing per line; a key press is seen
// within a few thousand lines.
class TerminalKeys final : public KeySource {
 public:
  static constexpr long kPollInterval = 1024;
  // Given: catalogue  the identity of the opened catalogue
  explicit TerminalKeys(const struct stat& catalogue);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;
  bool key_pressed(long pass) override;
  bool key_waiting_now() override { return fd_ >= 0 && !hung_up_ && poll_now(); }
  [[nodiscard]] int wait_fd() const noexcept override { return hung_up_ ? -1 : fd_; }
  // The passes up to the next poll.
  [[nodiscard]] long quiet_passes(long pass) const noexcept override {
    if (fd_ < 0 || hung_up_) return NoKeys::kForever;  // never looks
    return (kPollInterval - pass % kPollInterval) % kPollInterval;
  }

 private:
  bool poll_now();
  int fd_ = -1;           // the terminal, or -1: no keyboard
  bool own_fd_ = false;   // fd_ is /dev/tty, opened here
  bool changed_ = false;  // the mode is this object's
  bool hung_up_ = false;  // the terminal has gone: no key now or later
  int ahead_ = 0;         // bytes waiting that are no key (typed ahead)
};

// The terminal guard, for the signal handlers (async-signal-safe): put the
// terminal back in the mode it had before the run, or (after a stop by
// Ctrl-Z) in the run's mode again. Each does nothing unless a TerminalKeys
// has changed the mode.
void restore_terminal_mode() noexcept;
void resume_terminal_mode() noexcept;

}  // namespace vestran
