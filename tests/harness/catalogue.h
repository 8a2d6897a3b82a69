// Catalogues made on the spot and the checks of what a run leaves: star
// lines in the catalogue's columns, the records of "n" alone, the copy of a
// line in a text file, and the consistency of a counted binary file.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace e2e {

// Star lines of the catalogue layout, 131 characters and CR LF, numbered
// from `first`; every `bright`-th star is of magnitude 5.5 (selected by the
// default window), the others 9.5.
std::string star_lines(int first, int count, int bright = 2);
// The header line of such a catalogue (begins with "N").
std::string header_line();
// A catalogue of `stars` such star lines behind the header line; every
// second star is bright enough for the default window.
std::string catalogue_of(int stars);

// The 69-character star line of make_fixtures.py's plain(): only number and
// magnitude vary.
std::string plain_star(int number, const std::string& mag = " 5.0");
// `count` plain stars numbered from 1, LF after each, a form feed before
// every `form_feed_every`-th line (0: none).
std::string many_plain_lines(int count, int form_feed_every);

// The copy of a catalogue line in a text file: 69 characters (blanks added to
// a shorter line) and a line feed.
std::string copied(const std::string& line);

std::string zeros(std::size_t n);
// Records of "n" alone: the catalogue numbers, 32-bit little-endian.
std::string numbers(std::initializer_list<int> ns);
std::string numbers_range(int from, int to);

// Whether `bytes` is a complete binary file with a count header: count,
// `pad` zero bytes, then exactly count records of `record` bytes.
// Returned: empty when it is, else what is wrong.
std::string counted_file_problem(std::string_view bytes, std::size_t pad, std::size_t record);

// The summary line's numbers: "Processed L lines in NAME, saved S stars (T total)."
struct Summary {
  bool found = false;
  long long lines = 0, saved = 0, total = 0;
};
Summary read_summary(std::string_view console);

}  // namespace e2e
