// Run settings: everything a run takes from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestran {

class Console;

// Exit statuses the program adds to the set-up failure statuses (whose value
// is the length of the message printed).
inline constexpr int kExitOk = 0;
inline constexpr int kExitWriteError = 1;   // an output file or standard output failed
inline constexpr int kExitReadError = 2;    // the catalogue could not be read to its end

struct RunSettings {
  std::string spfx = "ppmnorth.dat";  // catalogue file name (argument 1)
  std::string bfile = "ppmdat.bin";   // binary output name (argument 2)
  std::string tfile;                  // text output name, chosen at text file set-up
  std::string fmt = "bnmsRD";         // format string as given (argument 3)
  double dLow = 6.0;                  // faint end of the window (larger magnitude)
  double dHigh = -99.0;               // bright end of the window (smaller magnitude)

  // Filled by interpret_format_string.
  int iBIN = 0;                // write the binary star file
  int iTEX = 0;                // write the text star file
  int iCOM = 0;                // text file gets copies of catalogue lines
  int iAPP = 0;                // append to existing outputs
  int iHEAD = 0;               // binary file starts with a 4-byte star count
  std::int64_t iHbytes = 0;    // zero bytes after the count header (new files only)
  std::int64_t iRbytes = 0;    // zero bytes after every record
  std::string fmtmp;           // field codes of a record, in output order

  // A star with magnitude m is selected when dHigh < m <= dLow.
  [[nodiscard]] bool in_window(double m) const noexcept { return m <= dLow && m > dHigh; }
};

// Outcome of the start-up.
struct StartUp {
  bool proceed = false;  // false: the run ends now with `status`
  int status = kExitOk;
};

// Start-up of a run: banner, usage request, defaults, the five positional
// arguments, the format string, the order of the limits.
// Given:    argc, argv  the program's command line
// Returned: settings    filled; dLow >= dHigh afterwards
//           (function)  proceed, or end with a status (usage: 0; standard
//                       output failed: kExitWriteError)
// Notes: arguments of any length are taken whole (never truncated); arguments
//   beyond the fifth are ignored; limits follow the atof rules.
[[nodiscard]] StartUp start_up(int argc, const char* const* argv, RunSettings& settings,
                               Console& console);

}  // namespace vestran
