// vestran-dump: read the binary star files that vestran writes.
//
//   vestran-dump [OPTION]... FILE FORMAT   one tab-separated line per record
//   vestran-dump --dtype FORMAT            numpy dtype and offset of the records
//   vestran-dump --c-struct FORMAT         a packed C struct of one record
//
// The format string is read by the writer's own code, so that the reader
// and the writer cannot disagree on a layout. It never writes a file.

#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "dump_layout.h"
#include "dump_run.h"

#ifndef VESTRAN_VERSION
#define VESTRAN_VERSION "unknown"
#endif

namespace {

using namespace vestran::dump;

constexpr std::string_view kUsage =
    "Usage: vestran-dump [OPTION]... FILE FORMAT\n"
    "       vestran-dump --dtype FORMAT\n"
    "       vestran-dump --c-struct FORMAT\n"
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

void say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    if (w < 0) return;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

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

int print_text(const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      say(2, std::string("vestran-dump: write error on standard output: ") + std::strerror(errno) + "\n");
      return kExitMismatch;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kDtype = 256, kCStruct };
  static const option kOptions[] = {
      {"check", no_argument, nullptr, 'c'},   {"force", no_argument, nullptr, 'f'},
      {"no-names", no_argument, nullptr, 'n'}, {"dtype", no_argument, nullptr, kDtype},
      {"c-struct", no_argument, nullptr, kCStruct}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
  DumpOptions o;
  bool help = false, version = false, dtype = false, c_struct = false, no_names = false;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "cfnhV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'c': o.check = true; break;
      case 'f': o.force = true; break;
      case 'n': no_names = true; break;
      case kDtype: dtype = true; break;
      case kCStruct: c_struct = true; break;
      case 'h': help = true; break;
      case 'V': version = true; break;
      default: {
        const std::string arg = argv[optind - 1];
        if (optopt != 0 && arg.rfind("--", 0) != 0) {
          return usage_error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        }
        const std::string name = arg.substr(0, arg.find('='));
        const bool known = name == "--check" || name == "--force" || name == "--no-names" ||
                           name == "--dtype" || name == "--c-struct" || name == "--help" ||
                           name == "--version";
        return usage_error(known ? "option '" + name + "' takes no argument"
                                 : "unrecognized option '" + arg + "'");
      }
    }
  }
  if (help) return print_text(std::string(kUsage));
  if (version) return print_text("vestran-dump (VESTRAN) " VESTRAN_VERSION "\n");

  const int operands = argc - optind;
  if (dtype || c_struct) {
    const char* mode = dtype ? "--dtype" : "--c-struct";
    if (dtype && c_struct) return usage_error("--dtype and --c-struct cannot be used together");
    if (o.check || o.force || no_names) {
      return usage_error(std::string(mode) + " takes no other option");
    }
    if (operands == 0) return usage_error(std::string("missing FORMAT after ") + mode);
    if (operands > 1) {
      return usage_error(std::string(mode) + " takes only FORMAT; extra operand '" + argv[optind + 1] + "'");
    }
    const RecordLayout layout = make_layout(argv[optind]);
    warn_invalid(layout);
    if (layout.record_length == 0) {
      return usage_error("format \"" + std::string(argv[optind]) +
                         "\" has no field codes and no record pad: its records are empty");
    }
    return print_text(dtype ? numpy_dtype_line(layout) : c_struct_text(layout));
  }

  if (o.check && o.force) return usage_error("--check and --force cannot be used together");
  if (o.check && no_names) return usage_error("--check prints no columns; --no-names does not go with it");
  if (operands == 0) return usage_error("missing FILE and FORMAT");
  if (operands == 1) return usage_error("missing FORMAT after '" + std::string(argv[optind]) + "'");
  if (operands > 2) return usage_error("extra operand '" + std::string(argv[optind + 2]) + "'");
  o.file = argv[optind];
  o.fmt = argv[optind + 1];
  o.names = !no_names;
  warn_invalid(make_layout(o.fmt));
  return run_dump(o, 1, 2);
}
