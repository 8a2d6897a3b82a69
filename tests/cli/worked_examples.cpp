#include "worked_examples.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "catalogue.h"

namespace e2e {

extern const ExampleStar kExamples[];
const ExampleStar kExamples[] = {
    // 12 34 56.789 -> 45296789 ms, 12.5824413888 h -> r 34358; -00 30 00.00 -> -0.5 deg
    {100001, 45296789, -1800000, 920, 34358, 32585, -12, 12,
     0x41133333, 0x414951AE, 0xBF000000, 0xBA9D4952, 0x3C449BA6, "K0",
     "100001  9.2 K0  12.582441 -0.5000000 -0.0012 +0.012\r\n"},
    // 00 00 00.009 -> 8, not 9; +00 00 00.29 -> 289, not 290; dec 0.00008 -> d 32768
    {100002, 8, 289, 1230, 0, 32768, 11, 11,
     0x4144CCCD, 0x3627C5AC, 0x38A8EFEF, 0x3A902DE0, 0x3C343958, "A0",
     "100002 12.3 A0   0.000002 +0.0000806 +0.0011 +0.011\r\n"},
    // 12 34 32.001 -> 45272000, not 45272001; +10 00 32.01 -> 36032009, not 36032010;
    // -1.5 -> -149, not -150
    {100003, 45272000, 36032009, -149, 34339, 36412, -11, -11,
     0xBFC00000, 0x4149357A, 0x4120246C, 0xBA902DE0, 0xBC343958, "B5",
     "100003 -1.5 B5  12.575556 +10.0088917 -0.0011 -0.011\r\n"},
    // 23 59 59.999 -> 23.99999972222222 h (float 24.0, r 65535); -00 00 00.00 is -0.0:
    // float 00 00 00 80, d 32768, printed "-0.0000000"; pm "-0.0000" is -0.0f
    {100004, 86399999, 0, -139, 65535, 32768, 0, -123,
     0xBFB33333, 0x41C00000, 0x80000000, 0x80000000, 0xBDFBE76D, "M2",
     "100004 -1.4 M2  24.000000 -0.0000000 -0.0000 -0.123\r\n"},
    // 18 h -> 49151, not 49152 (65536/24 as a double lies below the exact value);
    // -45 deg -> 16384; motions "+0.0000" "+0.000" print with a plus sign
    {100005, 64800000, -162000000, 600, 49151, 16384, 0, 0,
     0x40C00000, 0x41900000, 0xC2340000, 0x00000000, 0x00000000, "G8",
     "100005  6.0 G8  18.000000 -45.0000000 +0.0000 +0.000\r\n"},
    // 0 h -> 0; -90 deg -> 0; blank motions are +0.0
    {100006, 0, -324000000, 550, 0, 0, 0, 0,
     0x40B00000, 0x00000000, 0xC2B40000, 0x00000000, 0x00000000, "F0",
     "100006  5.5 F0   0.000000 -90.0000000 +0.0000 +0.000\r\n"},
    // 1 h -> 2730 (2730.67 truncated); +90 deg -> 65536, whose low 16 bits are 0;
    // a blank spectral type stays two blanks
    {100007, 3600000, 324000000, 400, 2730, 0, 100, -100,
     0x40800000, 0x3F800000, 0x42B40000, 0x3C23D70A, 0xBDCCCCCD, "  ",
     "100007  4.0      1.000000 +90.0000000 +0.0100 -0.100\r\n"},
    // 12 h -> 32767, not 32768; dec +0 -> d 32768; a 7-digit number widens the text line
    {9999999, 43200000, 0, 300, 32767, 32768, 12345, -9999,
     0x40400000, 0x41400000, 0x00000000, 0x3F9E0419, 0xC11FFBE7, "A ",
     "9999999  3.0 A   12.000000 +0.0000000 +1.2345 -9.999\r\n"},
    // 00 30 01.001 -> 1801000, not 1801001; blank sign, 05 00 00.00 -> 18000000;
    // magnitude "-0.0" -> -0.0 (float 00 00 00 80, printed "-0.0", m 0)
    {100009, 1801000, 18000000, 0, 1366, 34588, 5, -1,
     0x80000000, 0x3F001239, 0x40A00000, 0x3A03126F, 0xBA83126F, "B9",
     "100009 -0.0 B9   0.500278 +5.0000000 +0.0005 -0.001\r\n"},
};

std::string example_field(const ExampleStar& e, char code) {
  const auto u32 = [](std::int32_t v) { return le32_bytes(static_cast<std::uint32_t>(v)); };
  const auto u16 = [](std::int16_t v) { return le16_bytes(static_cast<std::uint16_t>(v)); };
  switch (code) {
    case 'n': return u32(e.Lppm);
    case 'L': return u32(e.Lra) + u32(e.Ldec);
    case 'M': return le32_bytes(e.M);
    case 'm': return u16(e.m);
    case 'R': return le32_bytes(e.R);
    case 'r': return le16_bytes(e.r);
    case 'D': return le32_bytes(e.D);
    case 'd': return le16_bytes(e.d);
    case 'P': return le32_bytes(e.P_ra) + le32_bytes(e.P_dec);
    case 'p': return u16(e.p_ra) + u16(e.p_dec);
    case 's': return std::string(e.s, 2);
    default: ADD_FAILURE() << "no field code " << code; return {};
  }
}

std::string example_records(const std::string& fmtmp, std::size_t pad, int first, int count) {
  std::string r;
  for (int i = first; i < first + count; ++i) {
    for (const char c : fmtmp) r += example_field(kExamples[i], c);
    r += zeros(pad);
  }
  return r;
}

std::string example_text() {
  std::string t;
  for (const auto& e : kExamples) t += e.text;
  return t;
}

}  // namespace e2e
