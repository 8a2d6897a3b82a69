// End to end, the text file: formatted lines and copies of catalogue lines,
// its name beside a binary file, replacing and appending.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case.h"
#include "catalogue.h"
#include "worked_examples.h"

namespace {

using namespace e2e;

// ---------------------------------------------------------------------------
// Text file

TEST(cli_text_file, lines_and_names) {
  // All cases but the PPM-like one read this file; that one puts another fixture under the same
  // name, cat.dat, so the arguments and the summary line keep their form.
  const File cat = fixture_as("worked-examples.dat", "cat.dat");
  const std::string sum = summary(9, "cat.dat", 9, 9);
  const std::string text = example_text();
  // Declared outside the block because the case table below needs it, while the raw fixture bytes
  // can go once the two lines are cut out.
  std::string ppm_copies;
  {
    const std::string ppm = fixture_bytes("ppm-full-lines.dat");
    // Stars 1 and 3 of the PPM-like lines: 69 of 131 characters, LF instead of CR LF.
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      // The fixture must hold at least four CR LF endings: on npos the sum end + 2 would wrap
      // round to 1 and the scan would go on from there.
      const std::size_t end = ppm.find("\r\n", at);
      if (i == 1 || i == 3) ppm_copies += ppm.substr(at, 69) + "\n";
      // Skips both CR and LF; with + 1 the next copy would begin with the LF and lose its 69th
      // character.
      at = end + 2;
    }
  }
  // A "b" or "f" in the option gives argument 2 to the binary file and moves the text to
  // ppmdata.txt. Console output is the same for replacing and appending, so only the expected file
  // contents tell them apart: "tban" must leave "B" plus 9 x 4 record bytes, 37 in all.
  check_all({
      {.name = "formatted lines, the 53-byte example first",
       .given = {cat}, .args = {"cat.dat", "out.txt", "t", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", text}}},
      {.name = "copies of 69-character lines are the lines themselves",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tc", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", fixture_bytes("worked-examples.dat")}}},
      {.name = "copies of PPM-like lines: 69 characters and LF",
       .given = {fixture_as("ppm-full-lines.dat", "cat.dat")}, .args = {"cat.dat", "out.txt", "tc"},
       .out = kBanner + creating_text("out.txt") + summary(3, "cat.dat", 2, 2),
       .expect = {{"out.txt", ppm_copies}}},
      {.name = "tb: the binary file under argument 2, the text as ppmdata.txt",
       .given = {cat}, .args = {"cat.dat", "out.bin", "tbn", "20"},
       .out = kBanner + bin_format("n") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", example_records("n")}, {"ppmdata.txt", text}}},
      {.name = "tf: likewise with the preset",
       .given = {cat}, .args = {"cat.dat", "out.bin", "tf", "20"},
       .out = kBanner + bin_format("nmsRD") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", example_records("nmsRD")}, {"ppmdata.txt", text}}},
      {.name = "t replaces an existing file",
       .given = {cat, {"out.txt", "old content that is longer than nothing\n"}},
       .args = {"cat.dat", "out.txt", "t", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", text}}},
      {.name = "ta appends and still says Creating",
       .given = {cat, {"out.txt", "old line\r\n"}},
       .args = {"cat.dat", "out.txt", "ta", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", "old line\r\n" + text}}},
      {.name = "tca on a missing file makes it",
       .given = {cat}, .args = {"cat.dat", "out.txt", "tca", "20"},
       .out = kBanner + creating_text("out.txt") + sum,
       .expect = {{"out.txt", fixture_bytes("worked-examples.dat")}}},
      {.name = "tba appends to both",
       .given = {cat, {"out.bin", "B"}, {"ppmdata.txt", "T\n"}},
       .args = {"cat.dat", "out.bin", "tban", "20"},
       .out = kBanner + bin_format("n") + creating_text("ppmdata.txt") + sum,
       .expect = {{"out.bin", "B" + example_records("n")}, {"ppmdata.txt", "T\n" + text}}},
  });
}

}  // namespace
