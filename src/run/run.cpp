#include "run/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "base/settings.h"
#include "console/run_stop.h"
#include "console/shown_name.h"
#include "reading/catalogue_reader.h"
#include "reading/catalogue_source.h"
#include "run/messages.h"
#include "run/start_up.h"
#include "run/version.h"
#include "seam/path_choice.h"
#include "writing/binary_star_file.h"
#include "writing/file_safety.h"
#include "writing/output_locks.h"
#include "writing/text_star_file.h"

namespace vestran {
namespace {

// Print an outcome: its standard-output line (if it has one, and not
// before the run could begin) and its line for standard error.
Rendered show(Console& console, const Outcome& outcome) {
  Rendered r = render(outcome, console.is_terminal());
  if (!r.text.empty()) (void)console.print(r.text);
  // Both on standard error, the line alone says it once.
  if (!r.note.empty() && !(r.note_repeats && !r.text.empty() && console.diverted())) {
    console.note(r.note);
  }
  return r;
}

// A set-up failure: its one line, its reason on standard error, then the
// end of the run with the status that goes with it. A stop signal that
// ended a wait of the set-up (a FIFO to open, another run's lock) ends it
// as a stopped run: nothing written.
int end_at_set_up(Console& console, const Outcome& failure, const Stop& stop) {
  const Rendered r = show(console, failure);
  if (failure.kind() == Outcome::Kind::stopped_waiting) return 128 + stop.signal();
  return r.status;
}

// Standard output, before the banner (see check_standard_output).
// Returned: the status to end with, or -1 to go on.
int check_console(const CommandLine& line, Console& console, const Stop& stop) {
  struct stat out;
  if (!console.identity(out)) return -1;
  if (line.request != CommandLine::Request::run) return -1;  // usage: no file
  const RunSettings& named = line.settings;
  // Told on standard output: standard error would write into the catalogue.
  if (struct stat err; fstat(2, &err) == 0) {
    if (const Outcome refusal = check_standard_error(named.spfx, err); !refusal.ok()) {
      return end_at_set_up(console, refusal, stop);
    }
  }
  std::vector<std::string> outputs;
  if (named.iBIN) outputs.push_back(named.bfile);
  if (named.iTEX) outputs.push_back(text_file_name(named));
  bool divert = false;
  if (const Outcome refusal = check_standard_output(named.spfx, outputs, out, divert);
      !refusal.ok()) {
    return end_at_set_up(console, refusal, stop);
  }
  if (divert) console.divert_to_stderr();
  return -1;
}

// The same on an opened output: a name that reached standard output by a
// way the check by name could not see.
void divert_if_standard_output(const OutputFile& file, Console& console) {
  struct stat out;
  if (file.is_open() && console.identity(out) && is_standard_output(file.identity(), out)) {
    console.divert_to_stderr();
  }
}

// What the conversion loop counted.
struct RunCounters {
  // 64-bit so that no catalogue size can wrap them.
  std::int64_t lines = 0;       // star lines examined
  std::int64_t t12 = 0;         // stars selected in this run
  bool count_overflow = false;  // stopped: the count header would pass 2^31 - 1
  bool key = false;             // stopped by a key press
};

// The outputs of one selected line, each from the line's digits where it
// can (the seam's), otherwise by the plain rules on its decoded star.
void write_selected(const RunSettings& settings, chosen::SelectedLine& line, BinaryStarFile& bin,
                    TextStarFile& text) {
  if (settings.iBIN && !settings.iTEX) {
    bin.write_line(line);  // the record alone: read and encoded in one call
    return;
  }
  if (settings.iBIN || (settings.iTEX && !text.copies())) line.read_digits();
  if (settings.iBIN) bin.write(line);
  if (settings.iTEX) text.write(line);
}

// The loop: one pass per catalogue line until its end, a key, a stop signal
// or a failed write; numstars grows with every selected star. Only the
// fields the outputs show are decoded, and only for selected lines.
RunCounters convert(const RunSettings& settings, CatalogueReader& reader, BinaryStarFile& bin,
                    TextStarFile& text, RunStop& stop, std::int64_t& numstars) {
  RunCounters counted;
  chosen::SelectedLine selected(fields_needed(settings));
  const chosen::LineClassifier classifier(settings, kNoFields);
  for (bool more = true; more;) {
    // The lines outside the window before the next look at the keyboard,
    // counted in one loop; a stop signal ends the run after them.
    if (const long most = stop.lines_to_count(); most > 0) {
      const long n = reader.skip_outside(classifier, most);
      stop.counted(n);
      counted.lines += n;
      if (n > 0 && stop.signalled()) break;
    }
    more = reader.getaline() != 0;
    // A stop that cut a read short leaves the start of a line, not a line:
    // handling it would write a record of a star that is not there.
    if (!more && reader.interrupted()) {
      counted.key = stop.key_ended_input();
      break;
    }
    if (stop.key_pressed()) {
      counted.key = true;
      more = false;
    }
    if (stop.signalled()) more = false;
    switch (classifier.classify(reader.line(), selected.classified())) {
      case LineClass::skipped: break;
      case LineClass::outside: ++counted.lines; break;
      case LineClass::selected:
        if (settings.iBIN && bin.count_full(numstars)) {
          counted.count_overflow = true;
          return counted;
        }
        write_selected(settings, selected.take(reader.line()), bin, text);
        ++numstars;
        ++counted.t12;
        ++counted.lines;
        // A failed write ends the run: nothing more would reach the file.
        if ((settings.iBIN && bin.failed()) || (settings.iTEX && text.failed())) more = false;
        break;
    }
  }
  return counted;
}

// A failure at the end of the run: printed, and its status taken; a failed
// output outweighs a failed catalogue read. An output whose reader went
// away is not told (see the end of run).
void report(Console& console, const Outcome& failure, int& status) {
  if (failure.ok() || is_closed_pipe(failure)) return;
  const Rendered r = show(console, failure);
  if (status == kExitOk || r.status == kExitWriteError) status = r.status;
}

}  // namespace

int run(int argc, const char* const* argv, RunEnvironment& env) {
  Console& console = env.console;
  const CommandLine line = read_command_line(argc, argv);
  if (line.request == CommandLine::Request::version) return print_version(console);
  RunStop stop;
  if (const int status = check_console(line, console, stop); status >= 0) return status;
  if (const StartUp su = start_up(line, console); !su.proceed) return su.status;
  RunSettings settings = line.settings;
  const OutputTarget::Notify notify = [&console](const Outcome& note) {
    (void)show(console, note);
  };
  // Names in the console lines, escaped when they reach a terminal.
  const auto shown = [&console](const std::string& name) {
    return shown_name(name, console.is_terminal());
  };

  const auto fail = [&console, &stop](const Outcome& failure) {
    return end_at_set_up(console, failure, stop);
  };

  CatalogueReader reader;
  if (stop.signalled()) return fail({Outcome::Kind::stopped_waiting, settings.spfx});
  if (!reader.open(settings.spfx, &stop)) {
    // Opening a FIFO waits for its writer; a stop signal ends the wait.
    if (errno == EINTR && stop.signalled()) {
      return fail({Outcome::Kind::stopped_waiting, settings.spfx});
    }
    // With no argument at all the user may not know the default name.
    return fail({line.given > 0 ? Outcome::Kind::cant_read_data
                                   : Outcome::Kind::cant_read_default_data,
                          settings.spfx, errno});
  }
  // Looked at (and gzip inflated) before any output is touched.
  if (Outcome refusal = prepare_catalogue(reader, settings.spfx, &stop); !refusal.ok()) {
    // A stop signal cut the look short: what it saw decides nothing.
    if (stop.signalled()) return fail({Outcome::Kind::stopped_waiting, settings.spfx});
    return fail(refusal);
  }
  // Looking at a FIFO's first bytes waits for them; a stop signal ends the wait.
  if (stop.signalled()) return fail({Outcome::Kind::stopped_waiting, settings.spfx});
  if (!settings.iTEX && !settings.iBIN && !console.print(msg::kCounting)) return kExitWriteError;
  if (settings.iTEX) settings.tfile = text_file_name(settings);

  BinaryStarFile bin(settings);
  AppendPlan plan;
  if (Outcome refusal =
          check_outputs(settings, reader.file_status(), bin.record_length(), plan, notify, &stop);
      !refusal.ok()) {
    return fail(refusal);
  }
  if (plan.stopped) return fail({Outcome::Kind::stopped_waiting, settings.bfile});

  TextStarFile text;
  if (settings.iTEX) {
    if (Outcome failure = text.set_up(settings, reader.file_status(), &stop); !failure.ok()) {
      return fail(failure);
    }
    divert_if_standard_output(text.file(), console);
    if (!console.print(msg::creating_text(shown(settings.tfile)))) return kExitWriteError;
  }
  std::int64_t numstars = 0;
  if (settings.iBIN) {
    const struct stat* text_identity = settings.iTEX ? &text.file().identity() : nullptr;
    if (Outcome failure = bin.open(settings, reader.file_status(), text_identity, &stop);
        !failure.ok()) {
      return fail(failure);
    }
  }
  // Both outputs locked in the one order every run takes.
  OutputTarget* const targets[] = {settings.iTEX ? &text.target() : nullptr,
                                   settings.iBIN ? &bin.target() : nullptr};
  if (const LockResult locked = lock_outputs(targets, notify);
      locked.opened != OutputTarget::Opened::ok) {
    return fail(locked.target == &text.target() ? text.opened(locked.opened)
                                                : bin.opened(locked.opened));
  }
  // Opened again while locking, through a symbolic link to a file that was
  // missing, the two names may now be one file.
  if (settings.iTEX && settings.iBIN && text.file().is_regular() && bin.file().is_regular() &&
      !text.target().is_new() && !bin.target().is_new() &&
      same_file(text.file().identity(), bin.file().identity())) {
    return fail({Outcome::Kind::text_is_bin, settings.tfile});
  }
  if (settings.iBIN) {
    if (Outcome failure = bin.start(settings, plan, numstars, notify); !failure.ok()) {
      return fail(failure);
    }
    divert_if_standard_output(bin.file(), console);
  }
  // Only now is an existing text file touched: a failure of the binary
  // file's set-up leaves it as it was.
  if (settings.iTEX) {
    if (Outcome failure = text.start(notify); !failure.ok()) return fail(failure);
  }
  const std::int64_t preloaded = numstars;

  // The keyboard lives exactly as long as the loop.
  stop.watch_keys(env.make_keys(reader.file_status()));
  const RunCounters counted = convert(settings, reader, bin, text, stop, numstars);
  stop.watch_keys(nullptr);

  if (counted.key) console.note(msg::stopped_by_key(counted.lines));
  int status = kExitOk;
  // What a gzip catalogue's inflating found: the damage, named with the
  // read error below, or zero bytes after its end, passed over.
  const std::string source_note = reader.source_note();
  if (!source_note.empty() && !reader.read_error()) {
    console.note(msg::data_file_note(settings.spfx, source_note));
  }
  reader.close();
  // The outputs are committed only when the run reached the end of the
  // catalogue or a key stopped it; after a read error, a stop signal, a
  // count that would overflow or a failed output every one is put back.
  Outcome text_end, bin_end;
  if (settings.iTEX) text_end = text.flush();
  if (settings.iBIN) {
    bin_end = counted.count_overflow ? bin.abandon_count_overflow() : bin.finish(numstars);
  }
  const int stopped_by = stop.signal();
  bool commit = stopped_by == 0 && !reader.read_error() && text_end.ok() && bin_end.ok();
  if (commit && settings.iTEX) commit = (text_end = text.commit()).ok();
  if (commit && settings.iBIN) bin_end = bin.commit();
  if (!commit) {
    text.abandon();
    bin.abandon();
  }
  text.release();
  bin.release();
  report(console, text_end, status);
  if (reader.read_error()) {
    report(console, {Outcome::Kind::read_error, settings.spfx, reader.error_number(), source_note},
           status);
  }
  // Saved: the stars of this run that the file holds (the binary file when
  // one is written, else the text file).
  const std::int64_t saved = settings.iBIN   ? bin.stars_held(counted.t12)
                             : settings.iTEX ? text.stars_held(counted.t12)
                                             : counted.t12;
  const std::int64_t total = settings.iBIN || settings.iTEX ? preloaded + saved : numstars;
  // An output's reader that went away ends the run as it ends a filter:
  // no write error told, status 128 + SIGPIPE (unless another failure
  // tells more), every output put back.
  const bool pipe_closed = is_closed_pipe(text_end) || is_closed_pipe(bin_end);
  if (!console.print(msg::summary(counted.lines, shown(settings.spfx), saved, total)) &&
      !pipe_closed) {
    status = kExitWriteError;
  }
  report(console, bin_end, status);
  if (pipe_closed && status == kExitOk) status = kExitClosedPipe;
  // A stopped run ends with 128 + the first signal; so does one whose
  // blocked write the stop ended (that failure is the signal's).
  if (stopped_by != 0) {
    console.note(msg::stopped_by_signal(stopped_by));
    if (status == kExitOk || stop.gave_up_a_write()) status = 128 + stopped_by;
  }
  return status;
}

}  // namespace vestran
