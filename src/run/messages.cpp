/*
 * Builds the program's console lines as strings and turns an Outcome into the text, note and exit
 * status of a Rendered. render takes the standard-output line and status from stdout_line, then
 * adds the standard-error note from diagnostic; both switch on the outcome's kind and share
 * append_why and left_text for the parts they have in common. The status of a set-up failure is
 * computed from the length of its line, so rewording such a line, or escaping a name in it, also
 * changes the exit status. Failed outputs and failed reads have fixed statuses instead.
 */
#include "run/messages.h"

#include <cerrno>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "console/shown_name.h"
#include "rules/record_encoding.h"

namespace vestran {
namespace msg {

// The view is given its length of 1 because no null byte follows ch; a null character is passed on
// as one byte too.
std::string format_invalid(char ch, bool terminal) {
  std::string line = "Format character ";
  line += shown_name(std::string_view(&ch, 1), terminal);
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

// The two star figures can differ: run() hands numstars to the binary file's set-up before the
// loop adds to it, while t12 starts at 0 in each run.
std::string summary(std::int64_t lines, std::string_view spfx, std::int64_t t12,
                    std::int64_t numstars) {
  std::string line = "\nProcessed " + std::to_string(lines) + " lines in ";
  line += spfx;
  return line +=
         ", saved " + std::to_string(t12) + " stars (" + std::to_string(numstars) + " total).\n";
}

std::string quoted(std::string_view name) { return "'" + escaped_name(name) + "'"; }

std::string limit_read_as(std::string_view argument, double value) {
  char number[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double:
  // 6.0 gives "6" and 0.1 gives "0.1". That takes far fewer than 64 characters for any double, so
  // r.ec needs no test. No null is written; r.ptr marks the end.
  const auto r = std::to_chars(number, number + sizeof number, value);
  return "vestran: limit " + quoted(argument) + " read as " + std::string(number, r.ptr) + "\n";
}

std::string data_file_note(std::string_view spfx, std::string_view what) {
  return "vestran: data file " + quoted(spfx) + ": " + std::string(what) + "\n";
}

// Goes through quoted, so the character is escaped whether or not a terminal is reached, unlike in
// format_invalid.
std::string format_ignored(char ch) {
  return "vestran: format character " + quoted(std::string_view(&ch, 1)) + " ignored\n";
}

std::string counting_only(std::string_view fmt) {
  return "vestran: format " + quoted(fmt) + " selects no output (no b, f or t); the run only counts stars\n";
}

std::string manual_at(std::string_view path) {
  return "Manual: " + std::string(path) + " (also: man vestran)\n";
}

std::string stopped_by_signal(int sig) {
  return "vestran: stopped by signal " + std::to_string(sig) + ": every file left as it was\n";
}

std::string stopped_by_key(std::int64_t lines) {
  return "vestran: stopped by a key after " + std::to_string(lines) + " lines\n";
}

}  // namespace msg

// The system keeps only the low 8 bits of an exit status, so a line of 256 characters would end as
// 0 and pass for success; it becomes 255 here. A line of 21 characters gives 21, one of 300 gives
// 300 - 256 = 44.
int setup_failure_status(std::size_t message_length) noexcept {
  const auto low = static_cast<int>(message_length & 0xFF);
  return low == 0 ? 255 : low;
}

namespace {

using Kind = Outcome::Kind;

// The text is copied into a string at once, because a later strerror call may overwrite the buffer
// it returns.
std::string reason(int error) { return std::strerror(error); }

// Why an append with a count header is refused, after "...bin file NAME: ".
std::string append_why(const Outcome& outcome) {
  // Used for both the standard-output line and the note, so the two give the same reason. The
  // result has no file name and no line end; the callers add them.
  const Outcome::AppendFigures& figures = outcome.figures();
  switch (outcome.kind()) {
    case Kind::append_too_short:
      return std::to_string(figures.size) + " bytes are too few to hold a star count";
    case Kind::append_count_unreadable:
      return "cannot read its star count: " + reason(outcome.error());
    case Kind::append_negative_count:
      return "its first 4 bytes hold " + std::to_string(figures.count) + ", not a star count";
    // The sum is shown only when counted_file_size returns true. Otherwise the text stops after
    // the factors: a count of 100, a pad of 0 and records of 20 bytes read "(expected 4 + 0 + 100
    // x 20 bytes)".
    case Kind::append_size_mismatch: {
      std::int64_t expected = 0;
      const bool fits =
          counted_file_size(figures.count, figures.header_pad, figures.record_length, expected);
      return std::to_string(figures.size) + " bytes do not match its star count " +
             std::to_string(figures.count) + " (expected 4 + " + std::to_string(figures.header_pad) +
             " + " + std::to_string(figures.count) + " x " + std::to_string(figures.record_length) +
             (fits ? " = " + std::to_string(expected) : std::string()) + " bytes)";
    }
    case Kind::append_changed: return "it changed while the run was starting";
    case Kind::append_only_count:
      return "it takes appends only, so its star count cannot be rewritten";
    case Kind::append_counted_no_h:
      return "it begins with a star count of " + std::to_string(figures.count) +
             " (append to it with h)";
    // Both callers come here from their append cases only, and each of those is handled above. A
    // new append kind has to be added here as well, or its line would end in an empty reason.
    default: return {};
  }
}

// The name arrives already escaped or left as given by stdout_line, and must not be escaped a
// second time.
std::string cant_append(const Outcome& outcome, const std::string& name) {
  return "Can't append to bin file " + name + ": " + append_why(outcome) + "\n";
}

// The end of a failed output's line: what the file holds now.
std::string left_text(const Outcome& outcome, const char* unit) {
  using Left = Outcome::Left;
  // The unit is passed in the singular, "record" or "line", and gets its "s" here: 1 gives "; 1
  // record already delivered", 3 gives "; 3 records already delivered". A count of 0 or less means
  // that nothing got out, so the file is described as left as it was.
  const std::int64_t n = outcome.delivered();
  switch (outcome.left()) {
    case Left::as_it_was: return "; file left as it was";
    case Left::emptied: return "; file emptied";
    case Left::delivered:
      if (n <= 0) return "; file left as it was";
      return "; " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " already delivered";
  }
  return {};
}

// A set-up failure or refusal: the run ends with the length of its line.
Rendered setup_failure(std::string text) {
  // The length must be taken before the text is moved into the result; afterwards the string's
  // size is unspecified.
  const int status = setup_failure_status(text.size());
  return {std::move(text), status};
}

// The status does not depend on the wording here. In run.cpp, report lets this status replace one
// already set by a failed catalogue read.
Rendered write_error(std::string text) { return {std::move(text), kExitWriteError}; }

// The standard-output line; the name escaped when it reaches a terminal.
Rendered stdout_line(const Outcome& outcome, bool terminal) {
  // Escaping can lengthen the name, and with it the line, so the same set-up failure may end with
  // a different status on a terminal than in a pipe.
  const std::string name = shown_name(outcome.file(), terminal);
  switch (outcome.kind()) {
    // An empty Rendered: no text and kExitOk, the default of its status.
    case Kind::ok: return {};
    // Both kinds print the same line and so end with the same status; only the note tells them
    // apart, by a hint at --help.
    case Kind::cant_read_data:
    case Kind::cant_read_default_data: return setup_failure("Can't read data file " + name + "\n");
    case Kind::catalogue_refused:
      return setup_failure("Can't read data file " + name + ": " + outcome.detail() + "\n");
    // No name appears in this line or the next one, so their statuses are constant: 22 characters
    // here, 21 for the bin file. The name, detail and system error are in the note.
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
    case Kind::append_changed:
    case Kind::append_only_count:
    case Kind::append_counted_no_h: return setup_failure(cant_append(outcome, name));
    case Kind::bin_cannot_seek:
      return setup_failure("Can't write bin file " + name +
                           ": it cannot seek, so its star count cannot be written\n");
    // Told on standard error alone (its status: see render).
    case Kind::stdout_is_catalogue: return {};
    // Told on standard output alone: standard error would write into the
    // catalogue.
    case Kind::stderr_is_catalogue:
      // Uses the quoted name even when no terminal is reached, since this line stands in for the
      // note, which stays empty for this kind.
      return setup_failure("vestran: will not run: standard error is the data file " +
                           msg::quoted(outcome.file()) + "\n");
    case Kind::text_holds_catalogue:
      return setup_failure("Can't write text file " + name + ": it holds catalogue lines\n");
    case Kind::bin_holds_catalogue:
      return setup_failure("Can't write bin file " + name + ": it holds catalogue lines\n");
    case Kind::text_looks_like_option:
      return setup_failure("Can't write text file " + name + ": it looks like an option\n");
    case Kind::bin_looks_like_option:
      return setup_failure("Can't write bin file " + name + ": it looks like an option\n");
    case Kind::text_is_compressed:
      return setup_failure("Can't write text file " + name + ": it is " + outcome.detail() + "\n");
    case Kind::bin_is_compressed:
      return setup_failure("Can't write bin file " + name + ": it is " + outcome.detail() + "\n");
    case Kind::bin_count_overflow:
      return write_error("Can't write bin file " + name + ": its star count would pass " +
                         std::to_string(INT32_MAX) + left_text(outcome, "record") + "\n");
    case Kind::bin_write_failed:
      return write_error("Write error on bin file " + name + ": " + reason(outcome.error()) +
                         left_text(outcome, "record") + "\n");
    // Unlike a failed write, a failed close says nothing of what the file now holds. The text
    // file's case below does the same.
    case Kind::bin_close_failed:
      return write_error("Write error on bin file " + name + ": " + reason(outcome.error()) + "\n");
    case Kind::text_write_failed:
      return write_error("Write error on text file " + name + ": " + reason(outcome.error()) +
                         left_text(outcome, "line") + "\n");
    case Kind::text_close_failed:
      return write_error("Write error on text file " + name + ": " + reason(outcome.error()) +
                         "\n");
    // Has its own fixed status, which report in run.cpp gives up for that of a failed output but
    // not the other way round.
    case Kind::read_error:
      return {"Read error in data file " + name + ": " + reason(outcome.error()) + "\n",
              kExitReadError};
    // Notes for standard error alone.
    case Kind::waiting_for_lock:
    // These end as an empty text with kExitOk, so the status alone does not tell such an outcome
    // from ok; the note does.
    case Kind::cannot_lock:
    case Kind::replacing_in_place:
    case Kind::access_in_place:
    case Kind::both_readings:
    case Kind::stopped_waiting: return {};
  }
  // The switch has no default, so a compiler that checks enum switches can point out a kind that
  // was forgotten. This return serves only a value outside the enumerators.
  return {};
}


// The reason of an outcome that quotes the system's error, or nothing.
std::string because(int error) { return error != 0 ? ": " + reason(error) : std::string(); }

// ": DETAIL" where the outcome has one.
std::string detail_of(const Outcome& outcome) {
  return outcome.detail().empty() ? std::string() : ": " + outcome.detail();
}

// The standard-error line of an outcome: the file quoted, the system's reason.
std::string diagnostic(const Outcome& outcome) {
  // Quoted and escaped without regard to a terminal, so the notes are the same wherever standard
  // error goes.
  const std::string name = msg::quoted(outcome.file());
  // Empty when the outcome carries no system error, otherwise with its own leading ": ". The lines
  // below can therefore append it without a test.
  const std::string error = because(outcome.error());
  switch (outcome.kind()) {
    case Kind::ok: return {};
    case Kind::cant_read_data: return "vestran: cannot read data file " + name + error + "\n";
    case Kind::cant_read_default_data:
      return "vestran: cannot read data file " + name + error + " (vestran --help for usage)\n";
    // The detail comes before the system's reason, each with its own colon: "...text file 'a.txt':
    // DETAIL: REASON". Either may be absent.
    case Kind::cant_write_text:
      return "vestran: cannot write text file " + name + detail_of(outcome) + error + "\n";
    case Kind::cant_write_bin:
      return "vestran: cannot write bin file " + name + detail_of(outcome) + error + "\n";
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
    case Kind::append_only_count:
    case Kind::append_counted_no_h:
      return "vestran: will not append to bin file " + name + ": " + append_why(outcome) + "\n";
    case Kind::bin_cannot_seek:
      return "vestran: will not write a star count to bin file " + name +
             ": it cannot seek (a FIFO or a terminal)\n";
    case Kind::stdout_is_catalogue:
      return "vestran: will not run: standard output is the data file " + name + "\n";
    case Kind::stderr_is_catalogue: return {};
    case Kind::text_holds_catalogue:
      return "vestran: will not replace text file " + name +
             ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
    case Kind::bin_holds_catalogue:
      return "vestran: will not replace bin file " + name +
             ": it holds catalogue lines, which no output of vestran has (arguments swapped?)\n";
    // The name appears twice, first in quotes and then escaped but unquoted after "./", so that it
    // reads as a path: for "-x" the advice is "write ./-x".
    case Kind::text_looks_like_option:
    case Kind::bin_looks_like_option:
      return "vestran: " + name +
             " looks like an option; vestran takes no options but --help and --version (write ./" +
             escaped_name(outcome.file()) + " for a file of that name)\n";
    // The detail is set after "it is", here and in stdout_line, so it has to be a phrase that
    // completes that sentence.
    case Kind::text_is_compressed:
      return "vestran: will not replace text file " + name + ": it is " + outcome.detail() +
             ", which no output of vestran is (arguments swapped?)\n";
    case Kind::bin_is_compressed:
      return "vestran: will not replace bin file " + name + ": it is " + outcome.detail() +
             ", which no output of vestran is (arguments swapped?)\n";
    case Kind::bin_count_overflow:
      return "vestran: cannot write bin file " + name + ": its star count would pass " +
             std::to_string(INT32_MAX) + left_text(outcome, "record") + "\n";
    case Kind::bin_write_failed:
      return "vestran: write error on bin file " + name + error + left_text(outcome, "record") +
             "\n";
    case Kind::bin_close_failed: return "vestran: write error on bin file " + name + error + "\n";
    case Kind::text_write_failed:
      return "vestran: write error on text file " + name + error + left_text(outcome, "line") +
             "\n";
    case Kind::text_close_failed: return "vestran: write error on text file " + name + error + "\n";
    case Kind::read_error:
      // A damaged gzip catalogue says what was damaged; errno only "Bad message".
      return "vestran: read error in data file " + name +
             (outcome.detail().empty() ? error : ": " + outcome.detail()) + "\n";
    // The detail and the advice are both joined in without a test, so an outcome of this kind
    // needs both to make a whole sentence.
    case Kind::catalogue_refused:
      return "vestran: will not read data file " + name + ": " + outcome.detail() + "; " +
             outcome.advice() + "\n";
    // From here on the kinds have no standard-output line, so this note is the only place where
    // the event is told.
    case Kind::waiting_for_lock:
      return "vestran: waiting for another run to finish with " + name + "\n";
    case Kind::cannot_lock:
      return "vestran: cannot lock " + name + error + "; writing it without a lock\n";
    case Kind::replacing_in_place:
      return "vestran: cannot create a temporary file beside " + name + error +
             "; replacing it in place\n";
    case Kind::access_in_place:
      return "vestran: cannot give a new file the extended attributes (ACLs) of " + name + error +
             "; replacing it in place\n";
    case Kind::both_readings:
      return "vestran: note: bin file " + name + " may also be a file with a star count of " +
             std::to_string(outcome.figures().count) + "; appending without one, as asked (no h)\n";
    case Kind::stopped_waiting: return "vestran: stopped while waiting for " + name + "\n";
  }
  return {};
}

}  // namespace

// stdout_line must run first, because it returns the whole Rendered, to which the note is then
// added. The terminal flag affects only the standard-output line.
Rendered render(const Outcome& outcome, bool terminal) {
  Rendered r = stdout_line(outcome, terminal);
  r.note = diagnostic(outcome);
  // Told on standard error alone: the status is that line's length.
  if (outcome.kind() == Kind::stdout_is_catalogue) r.status = setup_failure_status(r.note.size());
  // For these kinds the line and the note tell the same event with the same reason. read_error is
  // left out because its note may carry a detail that the line lacks.
  switch (outcome.kind()) {
    case Kind::bin_count_overflow:
    case Kind::bin_write_failed:
    case Kind::bin_close_failed:
    case Kind::text_write_failed:
    case Kind::text_close_failed: r.note_repeats = true; break;
    default: break;
  }
  return r;
}

// True only for a failed write or close whose error is EPIPE; a full disk, for example, gives
// false. A count overflow is an output failure too, but comes from the program's own limit and not
// from a reader that went away, so it falls to the default.
bool is_closed_pipe(const Outcome& outcome) noexcept {
  switch (outcome.kind()) {
    case Kind::bin_write_failed:
    case Kind::bin_close_failed:
    case Kind::text_write_failed:
    case Kind::text_close_failed: return outcome.error() == EPIPE;
    default: return false;
  }
}

}  // namespace vestran
