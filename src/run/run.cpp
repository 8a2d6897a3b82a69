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

// The settings with the text file's name chosen, before the binary file
// (which must know it) is made.
RunSettings with_text_name(RunSettings settings) {
  if (settings.iTEX) settings.tfile = text_file_name(settings);
  return settings;
}

// One run from its set-up to its end: the catalogue, the two outputs and
// what the loop counted, so that each step is a function of its own.
class Conversion {
 public:
  Conversion(const CommandLine& line, RunEnvironment& env, RunStop& stop)
      : line_(line),
        env_(env),
        console_(env.console),
        stop_(stop),
        settings_(with_text_name(line.settings)),
        notify_([this](const Outcome& note) { (void)show(console_, note); }) {}

  // Each returns the status to end with, or -1 to go on.
  int open_catalogue();
  int open_outputs();
  int start_outputs();
  // The loop, with the keyboard watched exactly as long as it runs.
  void convert_all();
  // Commit or put back every output, tell what failed and the summary.
  int end();

 private:
  int fail(const Outcome& failure) { return end_at_set_up(console_, failure, stop_); }
  int stopped_waiting(const std::string& name) {
    return fail({Outcome::Kind::stopped_waiting, name});
  }
  // Names in the console lines, escaped when they reach a terminal.
  std::string shown(const std::string& name) const {
    return shown_name(name, console_.is_terminal());
  }
  // Whether both outputs, opened again through a link while locking, came
  // to be one file.
  bool outputs_are_one_file();
  // The end of each output: flushed, then all committed or all put back.
  void finish_outputs();

  const CommandLine& line_;
  RunEnvironment& env_;
  Console& console_;
  RunStop& stop_;
  RunSettings settings_;
  const OutputTarget::Notify notify_;
  CatalogueReader reader_;
  BinaryStarFile bin_{settings_};  // made from settings_ (declared before it), the text name included
  TextStarFile text_;
  AppendPlan plan_;
  std::int64_t numstars_ = 0;
  std::int64_t preloaded_ = 0;
  RunCounters counted_;
  Outcome text_end_, bin_end_;
  int stopped_by_ = 0;  // the stop signal the commit decision saw, or 0
};

int Conversion::open_catalogue() {
  if (stop_.signalled()) return stopped_waiting(settings_.spfx);
  if (!reader_.open(settings_.spfx, &stop_)) {
    // Opening a FIFO waits for its writer; a stop signal ends the wait.
    if (errno == EINTR && stop_.signalled()) return stopped_waiting(settings_.spfx);
    // With no argument at all the user may not know the default name.
    return fail({line_.given > 0 ? Outcome::Kind::cant_read_data
                                 : Outcome::Kind::cant_read_default_data,
                 settings_.spfx, errno});
  }
  // Looked at (and gzip inflated) before any output is touched.
  if (Outcome refusal = prepare_catalogue(reader_, settings_.spfx, &stop_); !refusal.ok()) {
    // A stop signal cut the look short: what it saw decides nothing.
    if (stop_.signalled()) return stopped_waiting(settings_.spfx);
    return fail(refusal);
  }
  // Looking at a FIFO's first bytes waits for them; a stop signal ends the wait.
  if (stop_.signalled()) return stopped_waiting(settings_.spfx);
  return -1;
}

int Conversion::open_outputs() {
  if (!settings_.iTEX && !settings_.iBIN && !console_.print(msg::kCounting)) return kExitWriteError;
  if (Outcome refusal = check_outputs(settings_, reader_.file_status(), bin_.record_length(),
                                      plan_, notify_, &stop_);
      !refusal.ok()) {
    return fail(refusal);
  }
  if (plan_.stopped) return stopped_waiting(settings_.bfile);
  if (settings_.iTEX) {
    if (Outcome failure = text_.set_up(settings_, reader_.file_status(), &stop_); !failure.ok()) {
      return fail(failure);
    }
    divert_if_standard_output(text_.file(), console_);
    if (!console_.print(msg::creating_text(shown(settings_.tfile)))) return kExitWriteError;
  }
  if (settings_.iBIN) {
    const struct stat* text_identity = settings_.iTEX ? &text_.file().identity() : nullptr;
    if (Outcome failure = bin_.open(settings_, reader_.file_status(), text_identity, &stop_);
        !failure.ok()) {
      return fail(failure);
    }
  }
  // Both outputs locked in the one order every run takes.
  OutputTarget* const targets[] = {settings_.iTEX ? &text_.target() : nullptr,
                                   settings_.iBIN ? &bin_.target() : nullptr};
  if (const LockResult locked = lock_outputs(targets, notify_);
      locked.opened != OutputTarget::Opened::ok) {
    return fail(locked.target == &text_.target() ? text_.opened(locked.opened)
                                                 : bin_.opened(locked.opened));
  }
  if (outputs_are_one_file()) return fail({Outcome::Kind::text_is_bin, settings_.tfile});
  return -1;
}

bool Conversion::outputs_are_one_file() {
  return settings_.iTEX && settings_.iBIN && text_.file().is_regular() &&
         bin_.file().is_regular() && !text_.target().is_new() && !bin_.target().is_new() &&
         same_file(text_.file().identity(), bin_.file().identity());
}

int Conversion::start_outputs() {
  if (settings_.iBIN) {
    if (Outcome failure = bin_.start(settings_, plan_, numstars_, notify_); !failure.ok()) {
      return fail(failure);
    }
    divert_if_standard_output(bin_.file(), console_);
  }
  // Only now is an existing text file touched: a failure of the binary
  // file's set-up leaves it as it was.
  if (settings_.iTEX) {
    if (Outcome failure = text_.start(notify_); !failure.ok()) return fail(failure);
  }
  preloaded_ = numstars_;
  return -1;
}

void Conversion::convert_all() {
  stop_.watch_keys(env_.make_keys(reader_.file_status()));
  counted_ = convert(settings_, reader_, bin_, text_, stop_, numstars_);
  stop_.watch_keys(nullptr);
}

void Conversion::finish_outputs() {
  // The outputs are committed only when the run reached the end of the
  // catalogue or a key stopped it; after a read error, a stop signal, a
  // count that would overflow or a failed output every one is put back.
  if (settings_.iTEX) text_end_ = text_.flush();
  if (settings_.iBIN) {
    bin_end_ = counted_.count_overflow ? bin_.abandon_count_overflow() : bin_.finish(numstars_);
  }
  // Taken once: a signal that comes after this decision belongs to a run
  // that has committed, and must not make the end say otherwise.
  stopped_by_ = stop_.signal();
  bool commit = stopped_by_ == 0 && !reader_.read_error() && text_end_.ok() && bin_end_.ok();
  if (commit && settings_.iTEX) commit = (text_end_ = text_.commit()).ok();
  if (commit && settings_.iBIN) bin_end_ = bin_.commit();
  if (!commit) {
    text_.abandon();
    bin_.abandon();
  }
  text_.release();
  bin_.release();
}

int Conversion::end() {
  if (counted_.key) console_.note(msg::stopped_by_key(counted_.lines));
  int status = kExitOk;
  // What a gzip catalogue's inflating found: the damage, named with the
  // read error below, or zero bytes after its end, passed over.
  const std::string source_note = reader_.source_note();
  if (!source_note.empty() && !reader_.read_error()) {
    console_.note(msg::data_file_note(settings_.spfx, source_note));
  }
  reader_.close();
  finish_outputs();
  report(console_, text_end_, status);
  if (reader_.read_error()) {
    report(console_,
           {Outcome::Kind::read_error, settings_.spfx, reader_.error_number(), source_note},
           status);
  }
  // Saved: the stars of this run that the file holds (the binary file when
  // one is written, else the text file).
  const std::int64_t saved = settings_.iBIN   ? bin_.stars_held(counted_.t12)
                             : settings_.iTEX ? text_.stars_held(counted_.t12)
                                              : counted_.t12;
  const std::int64_t total = settings_.iBIN || settings_.iTEX ? preloaded_ + saved : numstars_;
  // An output's reader that went away ends the run as it ends a filter:
  // no write error told, status 128 + SIGPIPE (unless another failure
  // tells more), every output put back.
  const bool pipe_closed = is_closed_pipe(text_end_) || is_closed_pipe(bin_end_);
  if (!console_.print(msg::summary(counted_.lines, shown(settings_.spfx), saved, total)) &&
      !pipe_closed) {
    status = kExitWriteError;
  }
  report(console_, bin_end_, status);
  if (pipe_closed && status == kExitOk) status = kExitClosedPipe;
  // A stopped run ends with 128 + the first signal; so does one whose
  // blocked write the stop ended (that failure is the signal's).
  if (stopped_by_ != 0) {
    console_.note(msg::stopped_by_signal(stopped_by_));
    if (status == kExitOk || stop_.gave_up_a_write()) status = 128 + stopped_by_;
  }
  return status;
}

}  // namespace

int run(int argc, const char* const* argv, RunEnvironment& env) {
  Console& console = env.console;
  const CommandLine line = read_command_line(argc, argv);
  if (line.request == CommandLine::Request::version) return print_version(console);
  RunStop stop;
  if (const int status = check_console(line, console, stop); status >= 0) return status;
  if (const StartUp su = start_up(line, console); !su.proceed) return su.status;
  Conversion conversion(line, env, stop);
  for (const auto step :
       {&Conversion::open_catalogue, &Conversion::open_outputs, &Conversion::start_outputs}) {
    if (const int status = (conversion.*step)(); status >= 0) return status;
  }
  conversion.convert_all();
  return conversion.end();
}

}  // namespace vestran
