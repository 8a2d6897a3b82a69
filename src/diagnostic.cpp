/*
 * Builds one-line notes and makes names fit for a terminal or a shell. note_on_stderr escapes both
 * of its parts, so the only line feed is the one it adds, then gives the line to the sink if one
 * is set or writes it to standard error.
 */
#include "diagnostic.h"

#include <unistd.h>

#include <cerrno>

namespace vestran {

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control byte; this
    // way UTF-8 names stay unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string shell_word(std::string_view name) {
  bool plain = !name.empty();
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',';
    plain = plain && ok;
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (const char c : name) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

namespace {
NoteSink g_sink = nullptr;
}  // namespace

void set_note_sink(NoteSink sink) noexcept { g_sink = sink; }

void note_on_stderr(std::string_view file, std::string_view what) noexcept {
  try {
    const std::string line = "vestran: " + escape_controls(file) + ": " + escape_controls(what) + "\n";
    if (g_sink != nullptr) {
      g_sink(line);
      return;
    }
    const int saved = errno;
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 also ends the loop, which could otherwise repeat without progress.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Restored so that a caller can still report its own errno after the note.
    errno = saved;
  } catch (...) {
    // No memory for one line: the note is dropped.
  }
}

}  // namespace vestran
