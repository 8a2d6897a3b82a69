// The output format string: switches, pads, field codes, and the messages
// it prints.
#include "rules/format_string.h"
#include "run/start_up.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "console/console.h"
#include "support/string_console.h"
#include "support/test_util.h"

namespace vestran {
namespace {

// One format string with everything expected of it. The parse test compares all fields but
// console; the interpret test compares console and the settings, and sees invalid characters only
// through the messages they cause.
struct Row {
  const char* name;
  std::string fmt;
  // 1 when the switch was given, else 0, however often it is repeated. iBIN is set by b and also
  // by f; field codes alone leave it 0.
  int iBIN, iTEX, iCOM, iAPP, iHEAD;
  // Sums of pad bytes. The digits 1, 2 and 4 add their own value to iHbytes, so "11224" gives
  // 1+1+2+2+4 = 10; x adds 1 and X adds 2 to iRbytes, so "xXxX" gives 6.
  std::int64_t iHbytes, iRbytes;
  // The field codes in the order given, repeats kept, with each f replaced on the spot by nmsRD:
  // "nfL" becomes n + nmsRD + L.
  std::string fmtmp;
  // Rejected characters in order, repeats kept. They do not stop the parse: in "Zq?Zt" the t still
  // sets iTEX.
  std::string invalid;
  std::string console;  // what interpret_format_string prints
};

// The rows are filled by position and the five switches are all int, so a swapped pair would still
// compile. The "Binary Format string" line is expected exactly where iBIN is 1, even if no field
// code follows it.
const Row kRows[] = {
    {"default", "bnmsRD", 1, 0, 0, 0, 0, 0, 0, "nmsRD", "", "Binary Format string: nmsRD\n"},
    {"preset f equals the default", "f", 1, 0, 0, 0, 0, 0, 0, "nmsRD", "",
     "Binary Format string: nmsRD\n"},
    {"f twice expands twice", "ff", 1, 0, 0, 0, 0, 0, 0, "nmsRDnmsRD", "",
     "Binary Format string: nmsRDnmsRD\n"},
    {"f expands in place", "nfL", 1, 0, 0, 0, 0, 0, 0, "nnmsRDL", "",
     "Binary Format string: nnmsRDL\n"},
    {"text file only", "t", 0, 1, 0, 0, 0, 0, 0, "", "", ""},
    {"count header, 4 pad bytes, 1 record pad byte", "bh4x", 1, 0, 0, 0, 1, 4, 1, "", "",
     "Binary Format string: \n"},
    {"b alone", "b", 1, 0, 0, 0, 0, 0, 0, "", "", "Binary Format string: \n"},
    {"two L fields and a pad", "bLLx", 1, 0, 0, 0, 0, 0, 1, "LL", "",
     "Binary Format string: LL\n"},
    {"invalid character is reported and skipped", "b?s", 1, 0, 0, 0, 0, 0, 0, "s", "?",
     "Format character ? invalid\nBinary Format string: s\n"},
    {"empty format is a counting run", "", 0, 0, 0, 0, 0, 0, 0, "", "", ""},
    {"header pads add up", "11224", 0, 0, 0, 0, 0, 10, 0, "", "", ""},
    {"record pads add up", "xXxX", 0, 0, 0, 0, 0, 0, 6, "", "", ""},
    {"field codes without b are collected", "nLMmRrDdPps", 0, 0, 0, 0, 0, 0, 0, "nLMmRrDdPps", "",
     ""},
    {"every switch", "btcah", 1, 1, 1, 1, 1, 0, 0, "", "", "Binary Format string: \n"},
    {"switches repeated stay 1", "hhbbtt", 1, 1, 0, 0, 1, 0, 0, "", "", "Binary Format string: \n"},
    {"codes repeat", "bnnss", 1, 0, 0, 0, 0, 0, 0, "nnss", "", "Binary Format string: nnss\n"},
    {"upper-case switches are invalid", "BTFH", 0, 0, 0, 0, 0, 0, 0, "", "BTFH",
     "Format character B invalid\nFormat character T invalid\n"
     "Format character F invalid\nFormat character H invalid\n"},
    {"invalid characters in order, repeats kept", "Zq?Zt", 0, 1, 0, 0, 0, 0, 0, "", "Zq?Z",
     "Format character Z invalid\nFormat character q invalid\n"
     "Format character ? invalid\nFormat character Z invalid\n"},
    {"invalid messages come before the binary format", "bq", 1, 0, 0, 0, 0, 0, 0, "", "q",
     "Format character q invalid\nBinary Format string: \n"},
    {"digits other than 1 2 4 are invalid", "b3n0", 1, 0, 0, 0, 0, 0, 0, "n", "30",
     "Format character 3 invalid\nFormat character 0 invalid\nBinary Format string: n\n"},
    {"blank is invalid", "b n", 1, 0, 0, 0, 0, 0, 0, "n", " ",
     "Format character   invalid\nBinary Format string: n\n"},
    {"field codes without b print nothing", "nmsRD", 0, 0, 0, 0, 0, 0, 0, "nmsRD", "", ""},
    {"long format string kept whole", "b" + std::string(100, 'n'), 1, 0, 0, 0, 0, 0, 0,
     std::string(100, 'n'), "", "Binary Format string: " + std::string(100, 'n') + "\n"},
    {"many f presets", std::string(20, 'f'), 1, 0, 0, 0, 0, 0, 0, [] {
       std::string s;
       for (int i = 0; i < 20; ++i) s += "nmsRD";
       return s;
     }(),
     "", [] {
       std::string s = "Binary Format string: ";
       for (int i = 0; i < 20; ++i) s += "nmsRD";
       return s + "\n";
     }()},
};

TEST(format_string, parse_format_string_table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const ParsedFormat f = parse_format_string(row.fmt);
    EXPECT_EQ(f.iBIN, row.iBIN);
    EXPECT_EQ(f.iTEX, row.iTEX);
    EXPECT_EQ(f.iCOM, row.iCOM);
    EXPECT_EQ(f.iAPP, row.iAPP);
    EXPECT_EQ(f.iHEAD, row.iHEAD);
    EXPECT_EQ(f.iHbytes, row.iHbytes);
    EXPECT_EQ(f.iRbytes, row.iRbytes);
    EXPECT_EQ(f.fmtmp, row.fmtmp);
    EXPECT_EQ(f.invalid, row.invalid);
  }
}

TEST(format_string, interpret_fills_settings_and_prints_messages) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Settings left from something else must not survive.
    RunSettings s;
    s.fmt = row.fmt;
    // Each value set here differs from what at least some rows expect, so a field that is only
    // added to or only set to 1, and never reset, shows up.
    s.iBIN = s.iTEX = s.iCOM = s.iAPP = s.iHEAD = 1;
    s.iHbytes = 99;
    s.iRbytes = 99;
    s.fmtmp = "stale";
    StringConsole console;
    // Invalid characters do not make the call fail: the result is true for "b?s" as well, since it
    // tells only whether printing worked.
    EXPECT_TRUE(interpret_format_string(s, console));
    EXPECT_EQ(console.text(), row.console);
    EXPECT_EQ(s.iBIN, row.iBIN);
    EXPECT_EQ(s.iTEX, row.iTEX);
    EXPECT_EQ(s.iCOM, row.iCOM);
    EXPECT_EQ(s.iAPP, row.iAPP);
    EXPECT_EQ(s.iHEAD, row.iHEAD);
    EXPECT_EQ(s.iHbytes, row.iHbytes);
    EXPECT_EQ(s.iRbytes, row.iRbytes);
    EXPECT_EQ(s.fmtmp, row.fmtmp);
    EXPECT_EQ(s.fmt, row.fmt);  // the format as given stays
  }
}

// Sorts each byte into switch, field code or invalid and checks that is_field_code and the parser
// agree. Byte 0 is left out. A new format character must be added to one of the two lists here.
TEST(format_string, every_byte_is_a_table_character_or_invalid) {
  constexpr std::string_view kSwitches = "btcah124xXf";
  constexpr std::string_view kCodes = "nLMmRrDdPps";
  for (int b = 1; b < 256; ++b) {
    // From 128 on this gives a negative char where char is signed, so those values are covered
    // too.
    const char c = static_cast<char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    const ParsedFormat f = parse_format_string(std::string(1, c));
    const bool is_switch = kSwitches.find(c) != std::string_view::npos;
    const bool is_code = kCodes.find(c) != std::string_view::npos;
    EXPECT_EQ(is_field_code(c), is_code);
    EXPECT_EQ(f.invalid, is_switch || is_code ? "" : std::string(1, c));
    // f is the one switch that puts something into fmtmp, though it is not a field code itself.
    EXPECT_EQ(f.fmtmp, is_code ? std::string(1, c) : (c == 'f' ? "nmsRD" : ""));
  }
}

// Refuses each print and records the failure in the inherited failed_, as a console with a broken
// output would.
class FailingConsole final : public Console {
 public:
  bool print(std::string_view) override {
    failed_ = true;
    return false;
  }
};

TEST(format_string, failed_standard_output_is_reported) {
  // Each string prints just one line: "b" the binary format, "?" the invalid-character message. So
  // a result lost on either path is noticed separately.
  for (const char* fmt : {"b", "?"}) {
    SCOPED_TRACE(fmt);
    RunSettings s;
    s.fmt = fmt;
    FailingConsole console;
    EXPECT_FALSE(interpret_format_string(s, console));
  }
  RunSettings quiet;
  quiet.fmt = "t";
  FailingConsole console;
  EXPECT_TRUE(interpret_format_string(quiet, console));  // nothing to print, nothing failed
}

}  // namespace
}  // namespace vestran
