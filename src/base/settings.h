// Run settings: everything a run takes from its command line.
#pragma once

#include <cstdint>
#include <string>

namespace vestran {

// What the format string sets (filled by interpret_format_string).
struct FormatSettings {
  int iBIN = 0;                // write the binary star file
  int iTEX = 0;                // write the text star file
  int iCOM = 0;                // text file gets copies of catalogue lines
  int iAPP = 0;                // append to existing outputs
  int iHEAD = 0;               // binary file starts with a 4-byte star count
  std::int64_t iHbytes = 0;    // zero bytes after the count header (new files only):
                               //   "1" +1, "2" +2, "4" +4
  std::int64_t iRbytes = 0;    // zero bytes after every record: "x" +1, "X" +2
  std::string fmtmp;           // field codes of a record, in output order;
                               //   "f" adds "nmsRD" (and sets iBIN)
};

// The settings of a run hold the format settings as their base, so that the
// switches keep their own names (settings.iBIN) wherever they are read.
struct RunSettings : FormatSettings {
  std::string spfx = "ppmnorth.dat";  // catalogue file name (argument 1)
  std::string bfile = "ppmdat.bin";   // binary output name (argument 2)
  std::string tfile;                  // text output name, chosen at text file set-up
  std::string fmt = "bnmsRD";         // format string as given (argument 3)
  double dLow = 6.0;                  // faint end of the window (larger magnitude)
  double dHigh = -99.0;               // bright end of the window (smaller magnitude)
  // (the window's rule: in_window, rules/line_classifier.h)
};

}  // namespace vestran
