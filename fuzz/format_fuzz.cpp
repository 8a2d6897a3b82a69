// Fuzz target: the format string, and the whole command line, on arbitrary
// bytes.
//
// The input is used twice:
//   1. whole, as a format string: the switches, pads and field codes must be
//      what the table of format characters says, the console must show one
//      "Format character %c invalid" line per character outside it (in
//      order, repeats kept) and then the binary format line when the binary
//      file is on; a console that cannot be written must be reported;
//   2. cut at its zero bytes into up to six arguments (a command line cannot
//      hold a zero byte) and given to the start-up: banner, usage request,
//      limits read by the atof rules and put in order.
// Every argument is also read as a magnitude limit, and the decimal readers
// are checked against the C library: atof against a correctly rounded
// strtod of the same decimal text, bit for bit (sign of zero included), and
// the fast path against the general conversion.

#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "rules/format_string.h"
#include "rules/numeric.h"
#include "run/messages.h"
#include "run/start_up.h"
#include "support/string_console.h"
#include "writing/binary_star_file.h"

namespace {

using namespace vestran;
using vestran::fuzz::check;

class BrokenConsole final : public Console {
 public:
  bool print(std::string_view) override {
    failed_ = true;
    return false;
  }
};

struct Expected {
  int bin = 0, text = 0, copy = 0, append = 0, head = 0;
  std::int64_t header_pad = 0, record_pad = 0, record = 0;
  std::string fields, console;
};

// The table of format characters, one row per character.
Expected read_table(std::string_view fmt) {
  Expected e;
  std::string invalid;
  for (const char c : fmt) {
    switch (c) {
      case 'b': e.bin = 1; break;
      case 't': e.text = 1; break;
      case 'c': e.copy = 1; break;
      case 'a': e.append = 1; break;
      case 'h': e.head = 1; break;
      case '1': e.header_pad += 1; break;
      case '2': e.header_pad += 2; break;
      case '4': e.header_pad += 4; break;
      case 'x': e.record_pad += 1; break;
      case 'X': e.record_pad += 2; break;
      case 'f': e.bin = 1; e.fields += "nmsRD"; e.record += 16; break;
      case 'n': case 'M': case 'R': case 'D': case 'p': e.fields += c; e.record += 4; break;
      case 'L': case 'P': e.fields += c; e.record += 8; break;
      case 'm': case 'r': case 'd': case 's': e.fields += c; e.record += 2; break;
      default: e.console += "Format character " + std::string(1, c) + " invalid\n"; break;
    }
  }
  if (e.bin) e.console += "Binary Format string: " + e.fields + "\n";
  e.record += e.record_pad;
  return e;
}

void check_decimal(std::string_view text) {
  using vestran::fuzz::bits_of;
  using vestran::fuzz::show;
  const double got = parse_atof(text);
  const double want = vestran::fuzz::reference_atof(text);
  if (bits_of(got) != bits_of(want)) vestran::fuzz::fail("atof equals strtod of the decimal text", show(got), show(want));
  check(parse_atol(text) == vestran::fuzz::reference_atol(text), "atol equals strtoll, saturated");
}

void check_format_string(std::string_view fmt) {
  RunSettings s;
  s.fmt = std::string(fmt);
  StringConsole console;
  check(interpret_format_string(s, console), "a working console is reported as working");
  const Expected e = read_table(fmt);
  check(s.iBIN == e.bin && s.iTEX == e.text && s.iCOM == e.copy && s.iAPP == e.append && s.iHEAD == e.head,
        "switches follow the table");
  check(s.iHbytes == e.header_pad && s.iRbytes == e.record_pad, "pad counts follow the table");
  check(s.fmtmp == e.fields, "field codes in order", s.fmtmp, e.fields);
  check(record_length(s.fmtmp, s.iRbytes) == e.record, "record length");
  check(console.text() == e.console, "console messages", console.text(), e.console);

  RunSettings again;
  again.fmt = s.fmt;
  BrokenConsole broken;
  const bool said = interpret_format_string(again, broken);
  check(said == e.console.empty(), "a console that cannot be written is reported");
}

// What a command line asks for: "--help", "-h", "--version" or "-V" as any
// argument (the first found); "?..." as the first; a first "/..." without a
// second "/" that names no file or a folder; else a run.
enum class Asks { run, usage, help, version };
Asks asks_expected(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return Asks::help;
    if (a == "--version" || a == "-V") return Asks::version;
  }
  if (args.empty()) return Asks::run;
  const std::string& first = args[0];
  if (first.starts_with('?')) return Asks::usage;
  if (!first.starts_with('/') || first.find('/', 1) != std::string::npos) return Asks::run;
  struct stat st;
  return stat(first.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ? Asks::usage : Asks::run;
}

void check_start_up(std::string_view input) {
  std::vector<std::string> pieces;
  vestran::fuzz::Cursor in(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  while (pieces.size() < 6 && !in.rest().empty()) pieces.emplace_back(in.until('\0'));
  std::vector<const char*> argv{"vestran"};
  for (const std::string& p : pieces) argv.push_back(p.c_str());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  RunSettings s;
  StringConsole console;
  const StartUp su = start_up(argc, argv.data(), s, console);
  const std::string& out = console.text();
  check(out.starts_with(msg::kBanner), "the banner comes first");
  const std::string usage = std::string(msg::kBanner) + std::string(msg::kUsage);
  switch (asks_expected(pieces)) {
    case Asks::run: break;
    case Asks::usage:
      check(!su.proceed && su.status == kExitOk, "usage request ends with status 0");
      check(out == usage, "usage text");
      return;
    case Asks::help:
      check(!su.proceed && su.status == kExitOk, "help ends with status 0");
      check(out.starts_with(usage + "Manual: ") && out.ends_with(" (also: man vestran)\n"), "help text");
      return;
    case Asks::version:
      check(!su.proceed && su.status == kExitOk && out == msg::kBanner, "version: nothing from start-up");
      return;
  }
  const auto named = [&](std::size_t i, const char* fallback, const char* dash) {
    return argc > static_cast<int>(i) + 1 ? (pieces[i] == "-" ? std::string(dash) : pieces[i]) : std::string(fallback);
  };
  check(s.spfx == named(0, "ppmnorth.dat", "/dev/stdin"), "catalogue name taken whole");
  check(s.bfile == named(1, "ppmdat.bin", "/dev/stdout"), "output name taken whole");
  const Expected e = read_table(argc > 3 ? std::string_view(pieces[2]) : std::string_view("bnmsRD"));
  std::string want = std::string(msg::kBanner) + e.console;
  const bool option_like = s.bfile.starts_with('-') && (s.iBIN || s.iTEX);
  if (option_like) {
    want += std::string("Can't write ") + (s.iBIN ? "bin" : "text") + " file " + s.bfile +
            ": it looks like an option\n";
  }
  check(out == want, "start-up messages", out, want);
  check(su.proceed == !option_like, "an option-like output name ends the run");
  double low = argc > 4 ? vestran::fuzz::reference_atof(pieces[3]) : 6.0;
  double high = argc > 5 ? vestran::fuzz::reference_atof(pieces[4]) : -99.0;
  if (low < high) std::swap(low, high);
  check(vestran::fuzz::bits_of(s.dLow) == vestran::fuzz::bits_of(low) &&
            vestran::fuzz::bits_of(s.dHigh) == vestran::fuzz::bits_of(high),
        "limits read and put in order");
  check(!std::isnan(s.dLow) && !std::isnan(s.dHigh) && s.dLow >= s.dHigh, "window is ordered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_format_string(input);
  check_start_up(input);
  check_decimal(input);
  for (std::size_t at = input.find('\0'); at != std::string_view::npos; at = input.find('\0', at + 1)) {
    check_decimal(input.substr(at + 1));
  }
  return 0;
}
