// vestran-dump: read the binary star files that vestran writes.
//
//   vestran-dump [OPTION]... FILE FORMAT   one tab-separated line per record
//   vestran-dump --dtype FORMAT            numpy dtype and offset of the records
//   vestran-dump --c-struct FORMAT         a packed C struct of one record
//   vestran-dump --stats FILE FORMAT       counts, ranges, histogram, brightest
//   vestran-dump --svg OUT.svg FILE FORMAT an all-sky map of the stars
//
// The format string is read by the writer's own code, so that the reader
// and the writer cannot disagree on a layout. The sky map is the only file
// it writes.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <getopt.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "console/shown_name.h"
#include "dump_layout.h"
#include "dump_out_file.h"
#include "dump_run.h"
#include "dump_sky.h"
#include "dump_stats.h"
#include "dump_svg.h"

#ifndef VESTRAN_VERSION
// Must be a string literal when the build defines it, because main joins it to the text around it
// by placing the literals side by side.
#define VESTRAN_VERSION "unknown"
#endif

namespace {

using namespace vestran::dump;

// The defaults and the limit on dots are typed out in this text, while the option readers check
// against constants such as kMaxSvgDots. A change to a constant does not reach the help, so both
// have to be edited together.
constexpr std::string_view kUsage =
    "Usage: vestran-dump [OPTION]... FILE FORMAT\n"
    "       vestran-dump --dtype FORMAT\n"
    "       vestran-dump --c-struct FORMAT\n"
    "       vestran-dump --stats FILE FORMAT\n"
    "       vestran-dump --svg OUT.svg [--mag-limit M] [--size W] [--max-dots N]\n"
    "                    [--galactic] [--ecliptic] FILE FORMAT\n"
    "Print the records of FILE, a binary star file that vestran wrote with the\n"
    "format string FORMAT, one line per record: the record's index and its values,\n"
    "separated by tabs, under a line of column names. FILE - is standard input.\n"
    "FILE is checked first: when its size does not fit FORMAT, one line says what\n"
    "was expected and what was found, and no record is printed.\n"
    "\n"
    "  -c, --check      check FILE against FORMAT and print one line about it\n"
    "  -f, --force      print the records that can be decoded even when FILE does\n"
    "                   not match FORMAT (the exit status is still 1)\n"
    "  -n, --no-names   leave out the line of column names\n"
    "      --dtype      print the numpy dtype and offset of FORMAT's records, for\n"
    "                   numpy.fromfile(FILE, <printed text>)\n"
    "      --c-struct   print a packed C struct of one record of FORMAT\n"
    "      --stats      print the star count, the ranges of magnitude, right\n"
    "                   ascension and declination, a magnitude histogram and the\n"
    "                   ten brightest stars of FILE\n"
    "      --svg OUT    write an all-sky map of the stars of FILE to OUT (SVG;\n"
    "                   - is standard output)\n"
    "      --mag-limit M  with --svg: a dot for every star of magnitude M or\n"
    "                   brighter (default 6.5), the others in a density layer\n"
    "      --size W     with --svg: the width of the map in pixels (default 1200)\n"
    "      --max-dots N with --svg: at most N dots, the brightest (default 50000,\n"
    "                   at most 500000); the others go to the density layer\n"
    "      --galactic   with --svg: draw the galactic equator\n"
    "      --ecliptic   with --svg: draw the ecliptic\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "FORMAT is the string given to vestran: h (4-byte star count), 1 2 4 (header\n"
    "pad), x X (record pad), the field codes n L M m R r D d P p s, and f for nmsRD;\n"
    "b t c a are accepted and ignored.\n"
    "\n"
    "Exit status: 0 when FILE matches FORMAT, 1 when it does not or cannot be read\n"
    "(or standard output cannot be written), 2 for a wrong command line.\n"
    "See vestran-dump(1) for the columns and their units.\n";

// Writes to the descriptor directly, with no stdio buffer, and loops because write may accept only
// part of the text. A failed write drops the rest without a word: the function returns nothing, so
// callers set the exit status on their own.
void say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0) return;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

// Returns the status as well as printing the line, so that a caller can report and leave in one
// statement, `return usage_error(...)`. The second line, pointing to --help, is added here and
// must not be part of `what`.
int usage_error(const std::string& what) {
  say(2, "vestran-dump: " + what + "\nTry 'vestran-dump --help' for more information.\n");
  return kExitUsage;
}

// What the writer itself would say, on standard error: a character outside
// the table of the format string is reported and skipped.
void warn_invalid(const RecordLayout& layout) {
  for (const char c : layout.invalid) {
    say(2, std::string("vestran-dump: format character '") + c + "' invalid, ignored\n");
  }
}

// Unlike say, this reports failure: its result is used as the exit status of the program, so a
// full disk or a closed output ends in kExitMismatch, not in success.
int print_text(const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w < 0) {
      // A signal arrived before any byte was taken, so p and n still describe what is left and the
      // same write is tried again.
      if (errno == EINTR) continue;
      say(2, std::string("vestran-dump: write error on standard output: ") + std::strerror(errno) + "\n");
      return kExitMismatch;
    }
    // A short write is not an error. If 4096 of 10000 bytes were taken, the next turn offers the
    // remaining 5904 from the new position.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return kExitOk;
}

// A number option's value: the whole text, in the C locale's notation.
bool parse_number(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, value);
  // All three tests are needed. "6.5x" parses as 6.5 but stops at the x, short of end; an empty
  // text gives an error code; "inf" parses to the end and is caught only by isfinite. A leading
  // '+' or blank is refused by from_chars. After a false return value may already be changed, as
  // with "6.5x", so callers must not go on to use it.
  return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

// --stats and --svg: the stars of FILE, checked as the dump checks them,
// counted one at a time.
int run_sky(const DumpOptions& o, bool stats, const std::string& svg_out, const SvgOptions& svg) {
  // The layout is built again from the format string, without warn_invalid: sky_mode has already
  // given those warnings, and a second call would repeat them.
  const RecordLayout layout = make_layout(o.fmt);
  const Sources sources = pick_sources(layout);
  const std::string label = o.file == "-" ? "standard input" : o.file;
  if (stats) {
    SkyStats counted(sources);
    // The scan hands over one star at a time and the lambda adds it to the running totals, so this
    // function holds no list of stars. The totals are printed only when the scan gives a result,
    // and the star count in the text comes from that result.
    const std::optional<SkyScan> scan = scan_sky_file(o.file, o.fmt, 2, [&](const Star& s) { counted.add(s); });
    if (!scan) return kExitMismatch;
    return print_text(counted.text(label, o.fmt, scan->star_count));
  }
  // The second argument tells the builder whether the format supplies a magnitude at all; a
  // negative source index stands for none.
  SkyMapBuilder builder(svg, sources.mag >= 0);
  const std::optional<SkyScan> scan = scan_sky_file(o.file, o.fmt, 2, [&](const Star& s) { builder.add(s); });
  if (!scan) return kExitMismatch;
  const SkyMap map = builder.finish(scan->star_count);
  // Stars without a usable position cost a message but not the exit status, which depends on the
  // scan and on writing the map.
  if (map.off_map > 0) {
    say(2, "vestran-dump: " + vestran::escaped_name(label) + ": " + std::to_string(map.off_map) +
               (map.off_map == 1 ? " star" : " stars") + " without a valid position left off the map\n");
  }
  // The output name is first used here, after the scan has succeeded and the map is complete in
  // memory. A FILE that fails its check therefore leaves an existing map of that name as it was.
  return write_whole_file(svg_out, map.svg, 2) ? kExitOk : kExitMismatch;
}

// The command line as read: the options, their values and the operands.
struct CommandLine {
  // Only check and force are set while options are read. The file and format are filled in from
  // the operands by the mode that runs, and names is derived there from no_names.
  DumpOptions o;
  bool help = false, version = false, dtype = false, c_struct = false, no_names = false;
  // mag_limit, size and map_option record only that an option was given, not its value, so that
  // main can refuse them without --svg wherever they stood on the line. map_option covers
  // --max-dots, --galactic and --ecliptic together.
  bool stats = false, svg = false, mag_limit = false, size = false, map_option = false;
  std::string svg_out;
  SvgOptions svg_options;
  std::vector<std::string> operands;
};

// The line for an option getopt_long refused: an unknown one, one that
// takes no value given one, one that needs a value given none.
int option_error(const std::string& arg) {
  // optopt is 0 for an unknown long option, but holds the option's code when a known long one is
  // misused. For "--stats=1" it is 258, which is no character to print, so the "--" test sends
  // that case on to the name lookup below.
  if (optopt != 0 && arg.rfind("--", 0) != 0) {
    return usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
  }
  const std::string name = arg.substr(0, arg.find('='));
  // These two lists repeat the long options of kOptions, split by whether they take a value. A new
  // option has to be entered here too, or its misuse is reported as an unrecognized option.
  const bool known = name == "--check" || name == "--force" || name == "--no-names" ||
                     name == "--dtype" || name == "--c-struct" || name == "--help" ||
                     name == "--version" || name == "--stats" || name == "--galactic" ||
                     name == "--ecliptic";
  const bool needs_value = name == "--svg" || name == "--mag-limit" || name == "--size" || name == "--max-dots";
  return usage_error(known ? "option '" + name + "' takes no argument"
                           : needs_value ? "option '" + name + "' needs a value"
                                         : "unrecognized option '" + arg + "'");
}

// --size: a whole number of pixels in range.
int read_width(const char* text, SvgOptions& svg) {
  double w = 0;
  // parse_number must come first, since w means nothing without it. Then "1200.5" fails the floor
  // test, while "1.2e3" passes as 1200. The range is checked before the cast because converting a
  // double that does not fit an int is undefined.
  if (!parse_number(text, w) || w != std::floor(w) || w < kMinSvgWidth || w > kMaxSvgWidth) {
    return usage_error("--size needs a whole number of pixels from " + std::to_string(kMinSvgWidth) + " to " +
                       std::to_string(kMaxSvgWidth) + ", not '" + std::string(text) + "'");
  }
  svg.width = static_cast<int>(w);
  return kExitOk;
}

// --max-dots: a whole number in range.
int read_max_dots(const char* text, SvgOptions& svg) {
  double n = 0;
  // Zero is allowed and means no dots. Reading through a double loses nothing here: whole numbers
  // up to the limit are held exactly.
  if (!parse_number(text, n) || n != std::floor(n) || n < 0 || n > static_cast<double>(kMaxSvgDots)) {
    return usage_error("--max-dots needs a whole number from 0 to " + std::to_string(kMaxSvgDots) + ", not '" +
                       std::string(text) + "'");
  }
  svg.max_dots = static_cast<std::int64_t>(n);
  return kExitOk;
}

// The options, into cl. Returned: kExitOk, or kExitUsage after the line
// that says what is wrong.
int read_options(int argc, char** argv, CommandLine& cl) {
  // The codes start at 256, above every character value, so an option with only a long name cannot
  // be mistaken for a short one in the switch.
  enum { kDtype = 256, kCStruct, kStats, kSvg, kMagLimit, kSize, kMaxDots, kGalactic, kEcliptic };
  static const option kOptions[] = {
      {"check", no_argument, nullptr, 'c'},   {"force", no_argument, nullptr, 'f'},
      {"no-names", no_argument, nullptr, 'n'}, {"dtype", no_argument, nullptr, kDtype},
      {"c-struct", no_argument, nullptr, kCStruct}, {"help", no_argument, nullptr, 'h'},
      {"stats", no_argument, nullptr, kStats}, {"svg", required_argument, nullptr, kSvg},
      {"mag-limit", required_argument, nullptr, kMagLimit}, {"size", required_argument, nullptr, kSize},
      {"max-dots", required_argument, nullptr, kMaxDots}, {"galactic", no_argument, nullptr, kGalactic},
      {"ecliptic", no_argument, nullptr, kEcliptic},
      {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
  // Silences getopt_long's own messages, so that a refused option gives just the one line from
  // option_error, under this program's name.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "cfnhV", kOptions, nullptr);
    if (c == -1) break;
    int status = kExitOk;
    switch (c) {
      case 'c': cl.o.check = true; break;
      case 'f': cl.o.force = true; break;
      case 'n': cl.no_names = true; break;
      case kDtype: cl.dtype = true; break;
      case kCStruct: cl.c_struct = true; break;
      case kStats: cl.stats = true; break;
      case kSvg:
        cl.svg = true;
        cl.svg_out = optarg;
        // Reached with "--svg=" or an empty argument, which getopt_long accepts as a value.
        if (cl.svg_out.empty()) return usage_error("--svg needs a file name");
        break;
      case kMagLimit:
        cl.mag_limit = true;
        if (!parse_number(optarg, cl.svg_options.mag_limit)) {
          return usage_error("--mag-limit needs a number (such as 6.5), not '" + std::string(optarg) + "'");
        }
        break;
      case kSize:
        cl.size = true;
        status = read_width(optarg, cl.svg_options);
        break;
      case kMaxDots:
        cl.map_option = true;
        status = read_max_dots(optarg, cl.svg_options);
        break;
      case kGalactic: cl.map_option = true; cl.svg_options.galactic = true; break;
      case kEcliptic: cl.map_option = true; cl.svg_options.ecliptic = true; break;
      case 'h': cl.help = true; break;
      case 'V': cl.version = true; break;
      default: return option_error(argv[optind - 1]);
    }
    // Reading stops at the first bad value, so one command line gives one complaint. When an
    // option is repeated with good values, the last one stands.
    if (status != kExitOk) return status;
  }
  // When getopt_long is done, optind is the index of the first operand. A lone "-" counts as an
  // operand, which lets FILE be standard input.
  cl.operands.assign(argv + optind, argv + argc);
  return kExitOk;
}

// --stats and --svg.
int sky_mode(CommandLine& cl) {
  DumpOptions& o = cl.o;
  const bool svg = cl.svg;
  const char* mode = cl.stats ? "--stats" : "--svg";
  // Has to come before the other checks: mode names a single option and is right only once the two
  // are known not to be combined.
  if (cl.stats && svg) return usage_error("--stats and --svg cannot be used together");
  // The map options need no test here, because main has already refused them when --svg is absent.
  if (cl.dtype || cl.c_struct || o.check || o.force || cl.no_names) {
    return usage_error(std::string(mode) + " takes no other option" +
                       (svg ? " but --mag-limit, --size, --max-dots, --galactic and --ecliptic" : ""));
  }
  const std::vector<std::string>& operands = cl.operands;
  if (operands.empty()) return usage_error(std::string("missing FILE and FORMAT after ") + mode);
  if (operands.size() == 1) return usage_error("missing FORMAT after '" + operands[0] + "'");
  if (operands.size() > 2) return usage_error("extra operand '" + operands[2] + "'");
  o.file = operands[0];
  o.fmt = operands[1];
  const RecordLayout layout = make_layout(o.fmt);
  warn_invalid(layout);
  if (svg) {
    // Tested before FILE is opened, so a format that cannot give a map is a wrong command line
    // (status 2), not a mismatch (status 1).
    if (!pick_sources(layout).has_position()) {
      return usage_error("format \"" + o.fmt + "\" has no right ascension and declination (L, R and D, r and d) "
                         "for a map");
    }
    if (same_file(cl.svg_out, o.file)) {
      return usage_error("the map " + vestran::escaped_name(cl.svg_out) + " would overwrite its input file");
    }
  }
  try {
    return run_sky(o, cl.stats, cl.svg_out, cl.svg_options);
  } catch (const std::bad_alloc&) {
    // The counts take a few megabytes, the map up to some 25.
    say(2, "vestran-dump: " + vestran::escaped_name(o.file) + ": out of memory for " + mode + "\n");
    return kExitMismatch;
  }
}

// --dtype and --c-struct.
int layout_mode(const CommandLine& cl) {
  const char* mode = cl.dtype ? "--dtype" : "--c-struct";
  if (cl.dtype && cl.c_struct) return usage_error("--dtype and --c-struct cannot be used together");
  if (cl.o.check || cl.o.force || cl.no_names) {
    return usage_error(std::string(mode) + " takes no other option");
  }
  const std::vector<std::string>& operands = cl.operands;
  if (operands.empty()) return usage_error(std::string("missing FORMAT after ") + mode);
  if (operands.size() > 1) {
    return usage_error(std::string(mode) + " takes only FORMAT; extra operand '" + operands[1] + "'");
  }
  const RecordLayout layout = make_layout(operands[0]);
  warn_invalid(layout);
  // A format such as "h" describes only the header, so there is no record for a dtype or a struct
  // to describe. The warnings come first, so that skipped characters are already explained when
  // this message appears.
  if (layout.record_length == 0) {
    return usage_error("format \"" + operands[0] + "\" has no field codes and no record pad: its records are empty");
  }
  return print_text(cl.dtype ? numpy_dtype_line(layout) : c_struct_text(layout));
}

// The records of FILE, or with --check one line about it.
int dump_mode(CommandLine& cl) {
  DumpOptions& o = cl.o;
  const std::vector<std::string>& operands = cl.operands;
  if (o.check && o.force) return usage_error("--check and --force cannot be used together");
  if (o.check && cl.no_names) return usage_error("--check prints no columns; --no-names does not go with it");
  if (operands.empty()) return usage_error("missing FILE and FORMAT");
  if (operands.size() == 1) return usage_error("missing FORMAT after '" + operands[0] + "'");
  if (operands.size() > 2) return usage_error("extra operand '" + operands[2] + "'");
  o.file = operands[0];
  o.fmt = operands[1];
  o.names = !cl.no_names;
  // This layout serves only for the warnings; run_dump is given the format string itself, with
  // descriptor 1 for the records and 2 for messages.
  warn_invalid(make_layout(o.fmt));
  return run_dump(o, 1, 2);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  if (const int status = read_options(argc, argv, cl); status != kExitOk) return status;
  // Help and version come before any check of combinations, so "--help --size 800" prints the
  // help. A bad option or value still wins over them, since read_options has failed by then.
  if (cl.help) return print_text(std::string(kUsage));
  if (cl.version) return print_text("vestran-dump (VESTRAN) " VESTRAN_VERSION "\n");
  // Only one group is named, in the order tested: "--size 800 --galactic" without --svg complains
  // of --size alone.
  if ((cl.mag_limit || cl.size || cl.map_option) && !cl.svg) {
    return usage_error(std::string(cl.mag_limit ? "--mag-limit"
                                   : cl.size    ? "--size"
                                                : "--max-dots, --galactic and --ecliptic") +
                       (cl.mag_limit || cl.size ? " goes" : " go") + " only with --svg");
  }
  // The order decides who reports a clash: "--stats --dtype" goes to sky_mode, which refuses
  // --dtype, so layout_mode does not look for --stats or --svg.
  if (cl.stats || cl.svg) return sky_mode(cl);
  if (cl.dtype || cl.c_struct) return layout_mode(cl);
  return dump_mode(cl);
}
