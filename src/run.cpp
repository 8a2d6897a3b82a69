#include "run.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "binary_star_file.h"
#include "catalogue_reader.h"
#include "messages.h"
#include "output_file.h"
#include "settings.h"
#include "text_star_file.h"
#include "version.h"

namespace vestran {

int setup_failure_status(std::size_t message_length) noexcept {
  const auto low = static_cast<int>(message_length & 0xFF);
  return low == 0 ? 255 : low;
}

namespace {

// A set-up failure: its one line, then the end of the run.
int fail(Console& console, const std::string& message) {
  (void)console.print(message);
  return setup_failure_status(message.size());
}

bool is_catalogue(const std::string& name, const struct stat& catalogue) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && same_file(st, catalogue);
}

// Everything that would make an output destroy the catalogue or the other
// output, or an append damage its file, is refused here, before any output
// is opened. Returned: the refusal message, or empty.
std::string check_outputs(const RunSettings& s, const struct stat& catalogue, AppendPlan& plan) {
  if (s.iTEX && is_catalogue(s.tfile, catalogue)) {
    return "Can't write text file " + s.tfile + ": it is the data file\n";
  }
  if (s.iBIN && is_catalogue(s.bfile, catalogue)) {
    return "Can't write bin file " + s.bfile + ": it is the data file\n";
  }
  if (s.iTEX && s.iBIN && same_output_target(s.tfile, s.bfile)) {
    return "Can't write text file " + s.tfile + ": it is also the bin file\n";
  }
  if (s.iBIN && s.iAPP && s.iHEAD) return check_append_target(s, plan);
  return {};
}

// What the conversion loop counted.
struct RunCounters {
  // 64-bit so that no catalogue size can wrap them.
  std::int64_t lines = 0;       // star lines examined
  std::int64_t t12 = 0;         // stars selected in this run
  bool count_overflow = false;  // stopped: the count header would pass 2^31 - 1
};

// The loop: one pass per catalogue line until its end, a key, a stop signal
// or a failed write; numstars grows with every selected star.
RunCounters convert(const RunSettings& s, CatalogueReader& reader, BinaryStarFile& bin,
                    TextStarFile& text, RunEnvironment& env, std::int64_t& numstars) {
  RunCounters c;
  const std::unique_ptr<KeySource> keys = env.make_keys();
  StarRecord star;
  // Only the fields the outputs show are decoded; the others are never looked at.
  const LineClassifier classifier(s, fields_needed(s));
  long pass = 0;
  int key = 1;
  while (key != 0) {
    key = reader.getaline();
    // A stop that cut a read short leaves the start of a line, not a line:
    // handling it would write a record of a star that is not there.
    if (key == 0 && reader.interrupted()) break;
    // The line in hand is still handled below; the loop ends after it.
    if (keys->key_pressed(pass++) || stop_signal() != 0) key = 0;
    switch (classifier.classify(reader.line(), star)) {
      case LineClass::skipped:
        break;
      case LineClass::outside:
        ++c.lines;
        break;
      case LineClass::selected:
        if (s.iBIN) {
          if (bin.count_full(numstars)) {
            c.count_overflow = true;
            return c;
          }
          bin.write_star(star);
        }
        if (s.iTEX) text.write_star(star, reader.line());
        ++numstars;
        ++c.t12;
        ++c.lines;
        // A failed write ends the run: nothing more would reach the file.
        if ((s.iBIN && bin.failed()) || (s.iTEX && text.failed())) key = 0;
        break;
    }
  }
  return c;
}

}  // namespace

int run(int argc, const char* const* argv, RunEnvironment& env) {
  Console& console = env.console;
  if (int status = 0; version_request(argc, argv, console, status)) return status;
  RunSettings s;
  if (const StartUp su = start_up(argc, argv, s, console); !su.proceed) return su.status;

  CatalogueReader reader;
  if (!reader.open(s.spfx)) {
    return fail(console, std::string(msg::kCantReadData) + s.spfx + "\n");
  }
  if (!s.iTEX && !s.iBIN && !console.print(msg::kCounting)) return kExitWriteError;
  if (s.iTEX) s.tfile = text_file_name(s);

  AppendPlan plan;
  if (std::string refusal = check_outputs(s, reader.file_status(), plan); !refusal.empty()) {
    return fail(console, refusal);
  }

  TextStarFile text;
  if (s.iTEX) {
    if (std::string m = text.set_up(s, reader.file_status()); !m.empty()) return fail(console, m);
    if (!console.print(std::string(msg::kCreatingText) + s.tfile + "\n")) return kExitWriteError;
  }
  std::int64_t numstars = 0;
  BinaryStarFile bin;
  if (s.iBIN) {
    if (std::string m = bin.set_up(s, plan, reader.file_status(), numstars); !m.empty()) {
      return fail(console, m);
    }
  }
  // Only now is an existing text file emptied: a failure of the binary
  // file's set-up leaves it as it was.
  if (s.iTEX) {
    if (std::string m = text.start(); !m.empty()) return fail(console, m);
  }

  const RunCounters counted = convert(s, reader, bin, text, env, numstars);

  int status = kExitOk;
  reader.close();
  if (s.iTEX) {
    if (std::string m = text.close(); !m.empty()) {
      (void)console.print(m);
      status = kExitWriteError;
    }
  }
  if (reader.read_error()) {
    (void)console.print("Read error in data file " + s.spfx + ": " +
                        std::strerror(reader.error_number()) + "\n");
    if (status == kExitOk) status = kExitReadError;
  }
  const std::string summary = std::string(msg::kSummaryProcessed) + std::to_string(counted.lines) +
                              std::string(msg::kSummaryLinesIn) + s.spfx +
                              std::string(msg::kSummarySaved) + std::to_string(counted.t12) +
                              std::string(msg::kSummaryStars) + std::to_string(numstars) +
                              std::string(msg::kSummaryTotal);
  if (!console.print(summary)) status = kExitWriteError;
  if (s.iBIN) {
    const std::string m = counted.count_overflow ? bin.abandon_count_overflow() : bin.finish(numstars);
    if (!m.empty()) {
      (void)console.print(m);
      status = kExitWriteError;
    }
  }
  if (status == kExitOk && stop_signal() != 0) status = 128 + stop_signal();
  return status;
}

}  // namespace vestran
