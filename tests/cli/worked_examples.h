// The stars of worked-examples.dat with every field worked out by hand, and
// the records and text lines a run over them must write:
//   m = trunc(mag*100 + 0.5); r = trunc(hours * 65536/24); d = trunc((deg+90) * 65536/180)
//   p = motion * 10000 (RA) and * 1000 (Dec) of the float, halves away from zero
//   M, R, D, P: IEEE single-precision bits of the value.
// Nothing here calls into the program's library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace e2e {

struct ExampleStar {
  std::int32_t Lppm;
  std::int32_t Lra;   // ms of time
  std::int32_t Ldec;  // mas
  std::int16_t m;
  std::uint16_t r, d;
  std::int16_t p_ra, p_dec;
  std::uint32_t M, R, D, P_ra, P_dec;
  const char* s;
  const char* text;   // the formatted text line
};

extern const ExampleStar kExamples[];
constexpr int kExampleCount = 9;

// One field of a record (a field code of the format string).
std::string example_field(const ExampleStar& e, char code);

// The records of example stars first .. first + count - 1 for the field
// codes `fmtmp`, each followed by `pad` zero bytes.
std::string example_records(const std::string& fmtmp, std::size_t pad = 0, int first = 0,
                            int count = kExampleCount);

// The formatted text lines of all example stars.
std::string example_text();

}  // namespace e2e
