// Catalogue-sized bytes for the unit tests of the reading: the fixtures, and
// a binary star file (what a catalogue argument must not be).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace vestran::test {

// A fixture's bytes (tests/fixtures; the build compiles the tests by their
// full paths).
inline std::string fixture(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("no fixture ") + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records of a binary star file: a count header, then number (int32),
// magnitude in hundredths (int16), spectral type, right ascension and
// declination (floats).
inline std::string star_file(int stars) {
  std::string out(4, '\0');
  std::mt19937 rng(7);
  for (int i = 1; i <= stars; ++i) {
    const auto n = static_cast<std::uint32_t>(i * 37);
    const auto m = static_cast<std::uint16_t>(rng() % 1300);
    const float ra = static_cast<float>(rng() % 24000) / 1000.0f;
    const float dec = static_cast<float>(rng() % 90000) / 1000.0f - 45.0f;
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(reinterpret_cast<const char*>(&m), 2);
    out += "K0";
    out.append(reinterpret_cast<const char*>(&ra), 4);
    out.append(reinterpret_cast<const char*>(&dec), 4);
  }
  return out;
}

}  // namespace vestran::test
