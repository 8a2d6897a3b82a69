#include "run.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "binary_star_file.h"
#include "catalogue_reader.h"
#include "file_safety.h"
#include "messages.h"
#include "outcome.h"
#include "path_choice.h"
#include "process.h"
#include "settings.h"
#include "start_up.h"
#include "text_star_file.h"
#include "version.h"

namespace vestran {
namespace {

// A set-up failure: its one line, its reason on standard error, then the
// end of the run with the status that goes with it.
int fail(Console& console, const Outcome& failure) {
  const Rendered r = render(failure);
  (void)console.print(r.text);
  console.note(r.note);
  return r.status;
}

// What the conversion loop counted.
struct RunCounters {
  // 64-bit so that no catalogue size can wrap them.
  std::int64_t lines = 0;       // star lines examined
  std::int64_t t12 = 0;         // stars selected in this run
  bool count_overflow = false;  // stopped: the count header would pass 2^31 - 1
  bool key = false;             // stopped by a key press
};

// The loop: one pass per catalogue line until its end, a key, a stop signal
// or a failed write; numstars grows with every selected star.
RunCounters convert(const RunSettings& settings, CatalogueReader& reader, BinaryStarFile& bin,
                    TextStarFile& text, RunEnvironment& env, std::int64_t& numstars) {
  RunCounters counted;
  const std::unique_ptr<KeySource> keys = env.make_keys(reader.file_status());
  StarRecord star;
  // Only the fields the outputs show are decoded; the others are never looked at.
  const chosen::LineClassifier classifier(settings, fields_needed(settings));
  long pass = 0;
  int key = 1;
  while (key != 0) {
    key = reader.getaline();
    // A stop that cut a read short leaves the start of a line, not a line:
    // handling it would write a record of a star that is not there.
    if (key == 0 && reader.interrupted()) break;
    // The line in hand is still handled below; the loop ends after it.
    if (keys->key_pressed(pass++)) {
      counted.key = true;
      key = 0;
    }
    if (stop_signal() != 0) key = 0;
    switch (classifier.classify(reader.line(), star)) {
      case LineClass::skipped:
        break;
      case LineClass::outside:
        ++counted.lines;
        break;
      case LineClass::selected:
        if (settings.iBIN) {
          if (bin.count_full(numstars)) {
            counted.count_overflow = true;
            return counted;
          }
          bin.write_star(star);
        }
        if (settings.iTEX) text.write_star(star, reader.line());
        ++numstars;
        ++counted.t12;
        ++counted.lines;
        // A failed write ends the run: nothing more would reach the file.
        if ((settings.iBIN && bin.failed()) || (settings.iTEX && text.failed())) key = 0;
        break;
    }
  }
  return counted;
}

// A failure at the end of the run: printed, and its status taken; a failed
// output outweighs a failed catalogue read.
void report(Console& console, const Outcome& failure, int& status) {
  if (failure.ok()) return;
  const Rendered r = render(failure);
  (void)console.print(r.text);
  console.note(r.note);
  if (status == kExitOk || r.status == kExitWriteError) status = r.status;
}

}  // namespace

int run(int argc, const char* const* argv, RunEnvironment& env) {
  Console& console = env.console;
  if (int status = 0; version_request(argc, argv, console, status)) return status;
  RunSettings settings;
  if (const StartUp su = start_up(argc, argv, settings, console); !su.proceed) return su.status;

  CatalogueReader reader;
  if (!reader.open(settings.spfx, [] () noexcept { return stop_signal() != 0; })) {
    // With no argument at all the user may not know the default name.
    return fail(console, {argc > 1 ? Outcome::Kind::cant_read_data
                                   : Outcome::Kind::cant_read_default_data,
                          settings.spfx, errno});
  }
  if (!settings.iTEX && !settings.iBIN && !console.print(msg::kCounting)) return kExitWriteError;
  if (settings.iTEX) settings.tfile = text_file_name(settings);

  AppendPlan plan;
  if (Outcome refusal = check_outputs(settings, reader.file_status(),
                                      record_length(settings.fmtmp, settings.iRbytes), plan);
      !refusal.ok()) {
    return fail(console, refusal);
  }

  TextStarFile text;
  if (settings.iTEX) {
    if (Outcome failure = text.set_up(settings, reader.file_status()); !failure.ok()) {
      return fail(console, failure);
    }
    if (!console.print(msg::creating_text(settings.tfile))) return kExitWriteError;
  }
  std::int64_t numstars = 0;
  BinaryStarFile bin;
  if (settings.iBIN) {
    if (Outcome failure = bin.set_up(settings, plan, reader.file_status(), numstars);
        !failure.ok()) {
      return fail(console, failure);
    }
  }
  // Only now is an existing text file emptied: a failure of the binary
  // file's set-up leaves it as it was.
  if (settings.iTEX) {
    if (Outcome failure = text.start(); !failure.ok()) return fail(console, failure);
  }

  const RunCounters counted = convert(settings, reader, bin, text, env, numstars);

  if (counted.key) console.note(msg::stopped_by_key(counted.lines));
  int status = kExitOk;
  reader.close();
  if (settings.iTEX) report(console, text.close(), status);
  if (reader.read_error()) {
    report(console, {Outcome::Kind::read_error, settings.spfx, reader.error_number()}, status);
  }
  if (!console.print(msg::summary(counted.lines, settings.spfx, counted.t12, numstars))) {
    status = kExitWriteError;
  }
  if (settings.iBIN) {
    report(console, counted.count_overflow ? bin.abandon_count_overflow() : bin.finish(numstars),
           status);
  }
  if (status == kExitOk && stop_signal() != 0) status = 128 + stop_signal();
  return status;
}

}  // namespace vestran
