/*
 * Turns results into the text the console shows and the status the process ends with. The builders
 * in msg only return strings; printing is left to their callers. For an Outcome, render goes first
 * through stdout_line, which settles both text and status, and then through diagnostic, which
 * words the same event for standard error. A set-up failure takes its status from the length of
 * its text, so rewording such a line also changes the exit status.
 */
#include "messages.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vestran {
namespace msg {

std::string format_invalid(char ch) {
  std::string line = "Format character ";
  line += ch;
  return line += " invalid\n";
}

std::string binary_format(std::string_view fmtmp) {
  std::string line = "Binary Format string: ";
  line += fmtmp;
  return line += '\n';
}

std::string creating_text(std::string_view tfile) {
  std::string line(kCreatingText);
  line += tfile;
  return line += '\n';
}

std::string summary(std::int64_t lines, std::string_view spfx, std::int64_t t12,
                    std::int64_t numstars) {
  // The leading newline makes the summary start on a fresh line even when the cursor stands in the
  // middle of one.
  std::string line = "\nProcessed " + std::to_string(lines) + " lines in ";
  line += spfx;
  return line +=
         ", saved " + std::to_string(t12) + " stars (" + std::to_string(numstars) + " total).\n";
}

// Keeps a name on one line and its odd bytes visible: control bytes, DEL and the backslash become
// \xNN, so a name of a, newline, b comes out as 'a\x0Ab'. Escaping the backslash too keeps a name
// that literally contains \x0A distinct from one with a real newline. Bytes from 0x80 up pass
// unchanged, and so does a single quote.
std::string quoted(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    // Where plain char is signed, a byte of 0x80 or more would be negative, pass the test below
    // 0x20 and be escaped by mistake.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\') {
      // Backslash, x, two digits and the terminating zero; a byte never needs a third digit.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out += '\'';
}

std::string limit_read_as(std::string_view argument, double value) {
  char number[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 6.0 appears as 6. It adds no terminating zero, so the string is built
  // from the range up to r.ptr.
  const auto r = std::to_chars(number, number + sizeof number, value);
  return "vestran: limit " + quoted(argument) + " read as " + std::string(number, r.ptr) + "\n";
}

std::string stopped_by_key(std::int64_t lines) {
  return "vestran: stopped by a key after " + std::to_string(lines) + " lines\n";
}

}  // namespace msg

int setup_failure_status(std::size_t message_length) noexcept {
  // A length of 300 gives 44. A length of 256 would give 0, which a shell takes for success, hence
  // the 255.
  const auto low = static_cast<int>(message_length & 0xFF);
  return low == 0 ? 255 : low;
}

namespace {

using Kind = Outcome::Kind;

// Copied into a string at once, because a later strerror call may overwrite the buffer it returns.
std::string reason(int error) { return std::strerror(error); }

// Why an append with a count header is refused, after "...bin file NAME: ".
std::string append_why(const Outcome& outcome) {
  const Outcome::AppendFigures& figures = outcome.figures();
  switch (outcome.kind()) {
    case Kind::append_too_short:
      return std::to_string(figures.size) + " bytes are too few to hold a star count";
    case Kind::append_count_unreadable:
      return "cannot read its star count: " + reason(outcome.error());
    case Kind::append_negative_count:
      return "its first 4 bytes hold " + std::to_string(figures.count) + ", not a star count";
    case Kind::append_size_mismatch: {
      // Four bytes of count, the padding, then the records: with no padding, 10 stars of 12 bytes
      // need 124 bytes. The sum is done in 64 bits, so a large count does not wrap at 32.
      const std::int64_t expected = 4 + figures.header_pad + figures.count * figures.record_length;
      return std::to_string(figures.size) + " bytes do not match its star count " +
             std::to_string(figures.count) + " (expected 4 + " + std::to_string(figures.header_pad) +
             " + " + std::to_string(figures.count) + " x " + std::to_string(figures.record_length) +
             " = " + std::to_string(expected) + " bytes)";
    }
    case Kind::append_changed: return "it changed while the run was starting";
    // Not reached from the callers here, which pass on just the five append kinds.
    default: return {};
  }
}

std::string cant_append(const Outcome& outcome) {
  return "Can't append to bin file " + outcome.file() + ": " + append_why(outcome) + "\n";
}

// A set-up failure or refusal: the run ends with the length of its line.
Rendered setup_failure(std::string text) {
  // Measure before the move below empties the string. The newline counts: "Can't write bin file"
  // with its newline is 21 characters, so the status is 21.
  const int status = setup_failure_status(text.size());
  return {std::move(text), status};
}

Rendered write_error(std::string text) { return {std::move(text), kExitWriteError}; }

// The file name goes in unquoted here, and in a set-up failure its length is part of the exit
// status.
Rendered stdout_line(const Outcome& outcome) {
  const std::string& name = outcome.file();
  switch (outcome.kind()) {
    // The default Rendered: no text and kExitOk.
    case Kind::ok: return {};
    case Kind::cant_read_data:
    case Kind::cant_read_default_data: return setup_failure("Can't read data file " + name + "\n");
    // No name in this text or the next, so their statuses stay fixed at 22 and 21 whatever file
    // was asked for.
    case Kind::cant_write_text: return setup_failure("Can't write text file\n");
    case Kind::cant_write_bin: return setup_failure("Can't write bin file\n");
    case Kind::text_is_catalogue:
      return setup_failure("Can't write text file " + name + ": it is the data file\n");
    case Kind::bin_is_catalogue:
      return setup_failure("Can't write bin file " + name + ": it is the data file\n");
    case Kind::text_is_bin:
      return setup_failure("Can't write text file " + name + ": it is also the bin file\n");
    case Kind::append_too_short:
    case Kind::append_count_unreadable:
    case Kind::append_negative_count:
    case Kind::append_size_mismatch:
    case Kind::append_changed: return setup_failure(cant_append(outcome));
    case Kind::text_holds_catalogue:
      return setup_failure("Can't write text file " + name + ": it holds catalogue lines\n");
    case Kind::bin_holds_catalogue:
      return setup_failure("Can't write bin file " + name + ": it holds catalogue lines\n");
    case Kind::bin_count_overflow:
      // From here on the status is a constant, so the wording can change without affecting it.
      return write_error("Can't write bin file " + name + ": its star count would pass " +
                         std::to_string(INT32_MAX) + "; file left as it was\n");
    case Kind::bin_write_rolled_back:
      return write_error("Write error on bin file " + name + ": " + reason(outcome.error()) +
                         "; file left as it was\n");
    // Unlike the rolled-back case, this text makes no promise about the file's contents.
    case Kind::bin_close_failed:
      return write_error("Write error on bin file " + name + ": " + reason(outcome.error()) + "\n");
    case Kind::text_write_rolled_back:
      return write_error("Write error on text file " + name + ": " + reason(outcome.error()) +
                         "; file left as it was\n");
    case Kind::text_close_failed:
      return write_error("Write error on text file " + name + ": " + reason(outcome.error()) +
                         "\n");
    case Kind::read_error:
      return {"Read error in data file " + name + ": " + reason(outcome.error()) + "\n",
              kExitReadError};
  }
  return {};
}


// The reason of an outcome that quotes the system's error, or nothing.
std::string because(int error) { return error != 0 ? ": " + reason(error) : std::string(); }

// The standard-error line of an outcome: the file quoted, the system's reason.
std::string diagnostic(const Outcome& outcome) {
  const std::string name = msg::quoted(outcome.file());
  // Empty when the error number is 0, so a kind without a system error gets no stray strerror text
  // after the name.
  const std::string error = because(outcome.error());
  switch (outcome.kind()) {
    case Kind::ok: return {};
    case Kind::cant_read_data: return "vestran: cannot read data file " + name + error + "\n";
    case Kind::cant_read_default_data:
      return "vestran: cannot read data file " + name + error + " (vestran --help for usage)\n";
    case Kind::cant_write_text: return "vestran: cannot write text file " + name + error + "\n";
    case Kind::cant_write_bin: return "vestran: cannot write bin file " + name + error + "\n";
    case Kind::text_is_catalogue:
      return "vestran: will not write text file " + name + ": it is the data file\n";
    case Kind::bin_is_catalogue:
      return "vestran: will not write bin file " + name + ": it is the data file\n";
    case Kind::text_is_bin:
      return "vestran: will not write text file " + name + ": it is also the bin file\n";
    case Kind::append_too_short:
    case Kind::append_count_unreadable:
    case Kind::append_negative_count:
    case Kind::append_size_mismatch:
    case Kind::append_changed:
      // Shares append_why with the other line, so both streams give the same reason and figures.
      return "vestran: will not append to bin file " + name + ": " + append_why(outcome) + "\n";
    case Kind::text_holds_catalogue:
      return "vestran: will not replace text file " + name +
             ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
    case Kind::bin_holds_catalogue:
      return "vestran: will not replace bin file " + name +
             ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
    case Kind::bin_count_overflow:
      return "vestran: cannot write bin file " + name + ": its star count would pass " +
             std::to_string(INT32_MAX) + "; file left as it was\n";
    case Kind::bin_write_rolled_back:
      return "vestran: write error on bin file " + name + error + "; file left as it was\n";
    case Kind::bin_close_failed: return "vestran: write error on bin file " + name + error + "\n";
    case Kind::text_write_rolled_back:
      return "vestran: write error on text file " + name + error + "; file left as it was\n";
    case Kind::text_close_failed: return "vestran: write error on text file " + name + error + "\n";
    case Kind::read_error: return "vestran: read error in data file " + name + error + "\n";
  }
  return {};
}

}  // namespace

Rendered render(const Outcome& outcome) {
  // The status comes from this call alone; the diagnostic added next never alters it.
  Rendered r = stdout_line(outcome);
  r.note = diagnostic(outcome);
  return r;
}

}  // namespace vestran
