// Fuzz target: a whole conversion run over an arbitrary catalogue, with an
// arbitrary format string and limits, on real files in a scratch folder.
//
// Input:
//   byte 0   bits 0-2: how many arguments are given (value % 6)
//            bit 3: a binary output file exists before the run
//            bit 4: a text file "ppmdata.txt" exists before the run
//            bit 7: the existing binary file is a well-formed counted file
//                   for this run's format (so that an append can go ahead);
//                   otherwise it holds the bytes of the "old content" piece
//   byte 1   the output name (argument 2): out.bin, ppmdata.txt, the
//            catalogue itself, a symbolic link to it, or a folder
//   byte 2   the star count of a well-formed existing binary file
//   then, each up to a line feed: old content, format string, limit 1, limit 2
//   the rest: the catalogue, written as "ppmnorth.dat" (the default name)
//
// Checked after every run:
//   - the catalogue is byte-identical and no file was left damaged: a run
//     either completes (status 0, the summary last, every output complete and
//     consistent with the summary's counts: size, count header, old content
//     kept in front of appended records), or ends on a read error of a
//     damaged gzip catalogue (status 2, the summary saying 0 saved) or is
//     refused at set-up (status = the length of its one "Can't ..." line);
//     the last two leave every file as it was and create none;
//   - a counting run creates nothing.
// The process changes into the scratch folder only during a run, so libFuzzer
// keeps its own relative paths; give -artifact_prefix as an absolute path.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "rules/format_string.h"
#include "run/messages.h"
#include "run/run.h"
#include "run/start_up.h"
#include "support/string_console.h"
#include "writing/binary_star_file.h"

namespace {

using namespace vestran;
using vestran::fuzz::check;
namespace fs = std::filesystem;

constexpr const char* kCatalogue = "ppmnorth.dat";
constexpr const char* kOutputNames[] = {"out.bin", "ppmdata.txt", "ppmnorth.dat", "cat-link", "sub"};

std::string g_scratch;

using Files = std::map<std::string, std::string>;

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(f), "scratch file written");
}

// Regular files of the scratch folder (symbolic links not followed).
Files snapshot() {
  Files files;
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    files[e.path().filename().string()] = read_file(e.path());
  }
  return files;
}

void clear_scratch() {
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
}

std::uint32_t le32(std::string_view b) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[3])) << 24;
}

std::string last_line(const std::string& text) {
  if (text.empty()) return {};
  const std::size_t from = text.rfind('\n', text.size() - 2);
  return text.substr(from == std::string::npos ? 0 : from + 1);
}

struct Summary {
  bool found = false;
  long long lines = 0, saved = 0, total = 0;
};

// "\nProcessed %ld lines in %s, saved %ld stars (%ld total).\n", last on the console.
Summary read_summary(const std::string& text) {
  Summary s;
  const std::string head = "\nProcessed ";
  const std::size_t at = text.rfind(head);
  if (at == std::string::npos) return s;
  const std::string tail = text.substr(at);
  char name[64] = {};
  char end = 0;
  const int got = std::sscanf(tail.c_str(), "\nProcessed %lld lines in %63[^,], saved %lld stars (%lld total)%c", &s.lines,
                              name, &s.saved, &s.total, &end);
  check(got == 5 && end == '.' && std::string_view(name) == kCatalogue, "summary line well formed", tail);
  check(tail == "\nProcessed " + std::to_string(s.lines) + " lines in " + kCatalogue + ", saved " +
                    std::to_string(s.saved) + " stars (" + std::to_string(s.total) + " total).\n",
        "summary line is the last text", tail);
  s.found = true;
  return s;
}

struct Case {
  int nargs = 0;
  bool old_bin = false, old_text = false, well_formed = false;
  std::string out_name = "ppmdat.bin";
  std::uint8_t old_count = 0;
  std::string old_content, fmt, limit1, limit2, catalogue;
};

void check_outcome(const Case& c, const RunSettings& s, int status, const std::string& console, const Files& before,
                   const Files& after) {
  check(console.starts_with(msg::kBanner), "banner first");
  check(after.count(kCatalogue) == 1 && after.at(kCatalogue) == c.catalogue, "catalogue byte-identical");
  const Summary sum = read_summary(console);
  const std::string tname = s.iBIN ? "ppmdata.txt" : s.bfile;
  const std::string bname = s.bfile;

  if (!sum.found) {
    // A refusal or failure at set-up: one line, its length as the status,
    // existing files untouched.
    const std::string line = last_line(console);
    check(line.starts_with("Can't "), "a run without summary ends on a set-up message", console);
    check(status == setup_failure_status(line.size()), "set-up failure status is the message length", line);
    check(after == before, "a refused run leaves every file as it was and creates none", console);
    return;
  }

  // A gzip catalogue can be damaged: the run then ends as a read error, and
  // a run that did not reach the catalogue's end commits nothing.
  const bool read_error = console.find("\nRead error in data file ") != std::string::npos;
  check(!read_error || c.catalogue.starts_with("\x1f\x8b"), "only a gzip catalogue has a read error", console);
  check(status == (read_error ? kExitReadError : kExitOk), "a run with a summary completes with status 0", console);
  if (read_error) {
    check(sum.saved == 0, "a read error reports 0 saved", console);
    check(after == before, "a read error leaves every file as it was and creates none", console);
    return;
  }
  check(sum.saved <= sum.lines, "saved stars were examined lines");
  if (!s.iBIN && !s.iTEX) {
    check(console.find(msg::kCounting) != std::string::npos, "counting notice");
    check(after == before, "a counting run leaves every file as it was");
    check(sum.total == sum.saved, "counting: total equals saved");
    return;
  }

  const std::int64_t reclen = record_length(s.fmtmp, s.iRbytes);
  if (s.iBIN) {
    check(after.count(bname) == 1, "binary file exists", bname);
    const std::string& got = after.at(bname);
    const bool existed = before.count(bname) == 1;
    const std::string old = existed ? before.at(bname) : std::string();
    if (s.iAPP && s.iHEAD && existed) {
      check(sum.total == static_cast<long long>(le32(old)) + sum.saved, "total = old count + saved");
      check(static_cast<std::int64_t>(got.size()) == static_cast<std::int64_t>(old.size()) + sum.saved * reclen,
            "appended counted file: old size + saved records");
      check(got.compare(4, old.size() - 4, old, 4) == 0, "old records kept");
      check(le32(got) == static_cast<std::uint32_t>(sum.total), "count header holds the total");
    } else if (s.iAPP && !s.iHEAD) {
      check(sum.total == sum.saved, "total equals saved without a count header");
      check(static_cast<std::int64_t>(got.size()) == static_cast<std::int64_t>(old.size()) + sum.saved * reclen,
            "appended file: old size + saved records");
      check(got.compare(0, old.size(), old) == 0, "old content kept in front");
    } else {
      check(sum.total == sum.saved, "total equals saved for a new file");
      const std::int64_t head = (s.iHEAD ? 4 : 0) + s.iHbytes;
      check(static_cast<std::int64_t>(got.size()) == head + sum.saved * reclen, "new file: header, pad, records");
      if (s.iHEAD) check(le32(got) == static_cast<std::uint32_t>(sum.total), "count header holds the total");
      for (std::int64_t i = s.iHEAD ? 4 : 0; i < head; ++i) {
        check(got[static_cast<std::size_t>(i)] == '\0', "header pad is zero bytes");
      }
    }
  } else {
    check(sum.total == sum.saved, "total equals saved without a binary file");
  }
  if (s.iTEX) {
    check(after.count(tname) == 1, "text file exists", tname);
    const std::string& got = after.at(tname);
    const std::string old = s.iAPP && before.count(tname) ? before.at(tname) : std::string();
    check(got.compare(0, old.size(), old) == 0, "old text kept in front");
    const std::string_view added = std::string_view(got).substr(old.size());
    if (s.iCOM) {
      check(static_cast<long long>(added.size()) == 70 * sum.saved, "copied lines: 70 bytes each");
      for (std::size_t i = 69; i < added.size(); i += 70) check(added[i] == '\n', "copied line ends with a line feed");
    } else if (sum.saved > 0) {
      check(added.ends_with("\r\n"), "formatted lines end with CR LF");
      check(static_cast<long long>(added.size()) >= 53 * sum.saved, "formatted lines are at least 53 bytes");
    } else {
      check(added.empty(), "no star, no text line");
    }
  }
  for (const auto& [name, bytes] : before) {
    if ((s.iBIN && name == bname) || (s.iTEX && name == tname)) continue;
    check(after.count(name) == 1 && after.at(name) == bytes, "files that are no output stay as they were", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "vestran-run-fuzz-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "scratch folder made");
  g_scratch = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_scratch, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vestran::fuzz::Cursor in(data, size);
  Case c;
  const std::uint8_t flags = in.byte();
  c.nargs = flags % 8 % 6;
  c.old_bin = (flags & 0x08) != 0;
  c.old_text = (flags & 0x10) != 0;
  c.well_formed = (flags & 0x80) != 0;
  const std::string_view out_choice = kOutputNames[in.byte() % std::size(kOutputNames)];
  c.old_count = in.byte();
  c.old_content = std::string(in.until('\n'));
  c.fmt = std::string(in.until('\n'));
  c.limit1 = std::string(in.until('\n'));
  c.limit2 = std::string(in.until('\n'));
  c.catalogue = std::string(in.rest());
  // A command line cannot hold a zero byte: an argument ends at one.
  for (std::string* a : {&c.fmt, &c.limit1, &c.limit2}) a->resize(std::strlen(a->c_str()));
  // The options, wherever they stand, end the run before it starts.
  for (const std::string* a : {&c.fmt, &c.limit1, &c.limit2}) {
    if (*a == "--help" || *a == "-h" || *a == "--version" || *a == "-V") return 0;
  }
  if (c.nargs >= 2) c.out_name = std::string(out_choice);

  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(home >= 0 && chdir(g_scratch.c_str()) == 0, "into the scratch folder");
  clear_scratch();

  // The run's own reading of its command line, for the expectations.
  std::vector<const char*> argv{"vestran", kCatalogue, c.out_name.c_str(), c.fmt.c_str(), c.limit1.c_str(),
                                c.limit2.c_str()};
  argv.resize(static_cast<std::size_t>(c.nargs) + 1);
  argv.push_back(nullptr);
  const int argc = c.nargs + 1;
  RunSettings s;
  {
    StringConsole quiet;
    check(start_up(argc, argv.data(), s, quiet).proceed, "start-up proceeds");
  }

  write_file(kCatalogue, c.catalogue);
  fs::create_symlink(kCatalogue, "cat-link");
  fs::create_directory("sub");
  if (c.old_bin && c.out_name != kCatalogue && c.out_name != "cat-link" && c.out_name != "sub") {
    if (c.well_formed) {
      // Kept below a megabyte whatever the record length.
      const std::int64_t reclen = std::max<std::int64_t>(record_length(s.fmtmp, s.iRbytes), 1);
      const std::int64_t count = std::min<std::int64_t>(c.old_count, (std::int64_t{1} << 20) / reclen);
      std::string old(4, '\0');
      old[0] = static_cast<char>(count);
      old.append(static_cast<std::size_t>(s.iHbytes), '\0');
      old.append(static_cast<std::size_t>(count * record_length(s.fmtmp, s.iRbytes)), '\xA5');
      write_file(c.out_name, old);
    } else {
      write_file(c.out_name, c.old_content);
    }
  }
  if (c.old_text && !fs::exists("ppmdata.txt")) write_file("ppmdata.txt", c.old_content);

  const Files before = snapshot();
  StringConsole console;
  RunEnvironment env{console};
  const int status = run(argc, argv.data(), env);
  const Files after = snapshot();
  check_outcome(c, s, status, console.text(), before, after);

  clear_scratch();
  check(fchdir(home) == 0, "back from the scratch folder");
  ::close(home);
  return 0;
}
