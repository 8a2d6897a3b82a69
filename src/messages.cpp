#include "messages.h"

#include <climits>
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
  std::string line = "\nProcessed " + std::to_string(lines) + " lines in ";
  line += spfx;
  return line +=
         ", saved " + std::to_string(t12) + " stars (" + std::to_string(numstars) + " total).\n";
}

}  // namespace msg

int setup_failure_status(std::size_t message_length) noexcept {
  const auto low = static_cast<int>(message_length & 0xFF);
  return low == 0 ? 255 : low;
}

namespace {

using Kind = Outcome::Kind;

std::string reason(int error) { return std::strerror(error); }

std::string cant_append(const Outcome& outcome, const std::string& why) {
  return "Can't append to bin file " + outcome.file() + ": " + why + "\n";
}

std::string size_mismatch(const Outcome& outcome) {
  const Outcome::AppendFigures& figures = outcome.figures();
  const std::int64_t expected = 4 + figures.header_pad + figures.count * figures.record_length;
  return cant_append(outcome, std::to_string(figures.size) + " bytes do not match its star count " +
                                  std::to_string(figures.count) + " (expected 4 + " +
                                  std::to_string(figures.header_pad) + " + " +
                                  std::to_string(figures.count) + " x " +
                                  std::to_string(figures.record_length) + " = " +
                                  std::to_string(expected) + " bytes)");
}

// A set-up failure or refusal: the run ends with the length of its line.
Rendered setup_failure(std::string text) {
  const int status = setup_failure_status(text.size());
  return {std::move(text), status};
}

Rendered write_error(std::string text) { return {std::move(text), kExitWriteError}; }

}  // namespace

Rendered render(const Outcome& outcome) {
  const std::string& name = outcome.file();
  switch (outcome.kind()) {
    case Kind::ok: return {};
    case Kind::cant_read_data: return setup_failure("Can't read data file " + name + "\n");
    case Kind::cant_write_text: return setup_failure("Can't write text file\n");
    case Kind::cant_write_bin: return setup_failure("Can't write bin file\n");
    case Kind::text_is_catalogue:
      return setup_failure("Can't write text file " + name + ": it is the data file\n");
    case Kind::bin_is_catalogue:
      return setup_failure("Can't write bin file " + name + ": it is the data file\n");
    case Kind::text_is_bin:
      return setup_failure("Can't write text file " + name + ": it is also the bin file\n");
    case Kind::append_too_short:
      return setup_failure(cant_append(outcome, std::to_string(outcome.figures().size) +
                                                    " bytes are too few to hold a star count"));
    case Kind::append_count_unreadable:
      return setup_failure(
          cant_append(outcome, "cannot read its star count: " + reason(outcome.error())));
    case Kind::append_negative_count:
      return setup_failure(cant_append(outcome, "its first 4 bytes hold " +
                                                    std::to_string(outcome.figures().count) +
                                                    ", not a star count"));
    case Kind::append_size_mismatch: return setup_failure(size_mismatch(outcome));
    case Kind::append_changed:
      return setup_failure(cant_append(outcome, "it changed while the run was starting"));
    case Kind::bin_count_overflow:
      return write_error("Can't write bin file " + name + ": its star count would pass " +
                         std::to_string(INT32_MAX) + "; file left as it was\n");
    case Kind::bin_write_rolled_back:
      return write_error("Write error on bin file " + name + ": " + reason(outcome.error()) +
                         "; file left as it was\n");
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

}  // namespace vestran
