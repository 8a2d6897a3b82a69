// What the first bytes of a catalogue say it is: text to read, gzip to
// inflate, or something else that no conversion could read as a catalogue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestran {

struct CatalogueLook {
  enum class Kind {
    text,      // read it
    gzip,      // inflate it, then look again at what comes out
    binary,    // binary data (a binary star file, say): refused
    text_stars,  // the formatted lines of a text star file (format t): refused
    other,     // another compressed or archive format: refused
  };
  Kind kind = Kind::text;
  // For `other`: the format as a phrase after "it is " ("xz-compressed",
  // "a zip archive") and the command that writes its content to standard
  // output ("xz -dc", "unzip -p").
  std::string_view format;
  std::string_view unpack;
};

// How much of a catalogue is looked at before any output is opened.
inline constexpr std::size_t kLookBytes = 64 * 1024;
// The end of the last signature looked for (tar's "ustar" at offset 257):
// from a pipe, fewer bytes than this are enough only when a line feed is
// among them (no signature holds one).
inline constexpr std::size_t kSignatureBytes = 262;

// How many of the first lines the text-star rule looks at.
inline constexpr std::size_t kStarLinesLooked = 16;

// Look at the first bytes of a catalogue.
// Given:  first  its first kLookBytes bytes, or all of it when shorter
// Rules, each kept narrow so that no text catalogue, even a damaged one, is
//   refused:
//   - a signature at the start (offset 257 for tar) names gzip or another
//     format;
//   - binary: at least one byte in 32 is a control byte that text never
//     holds (0x00-0x08, 0x0E-0x19, 0x1C-0x1F; tab, line ends, form feed,
//     0x1A and escape are text), not counting runs of 512 or more zero bytes
//     (holes that damage leaves in a file), or the bytes are all zero. A
//     stray zero byte in a line is far below that share; random or packed
//     binary data has about one in ten, a star file of floats alone one in
//     fifteen;
//   - text stars: the first block's complete lines (up to kStarLinesLooked
//     of them, at least one) are each a formatted line of a text star file
//     exactly as this program writes them (see rules/text_line.h: the
//     fields right-aligned in their widths, one blank between them, CR LF),
//     which no catalogue line is: a catalogue line has its fields in fixed
//     columns and is 69 characters or more. Copied lines (format tc) are
//     catalogue lines and read as ever;
//   A catalogue without line feeds is not refused: a first line longer than
//   what is looked at is a line like any other (its first 639 bytes kept).
[[nodiscard]] CatalogueLook look_at(std::string_view first);

// The format of a file whose first bytes are the signature of a compressed
// or archive format ("gzip-compressed", "a zip archive"), or empty.
[[nodiscard]] std::string_view packed_format(std::string_view first);

// Whether `line` (without its line feed) is a formatted text star line as
// this program writes it: "%6ld %4.1lf %2s %10.6f %+10.7f %+7.4f %+6.3f\r".
[[nodiscard]] bool is_formatted_star_line(std::string_view line);

// "it is xz-compressed", "it is binary data, not a catalogue", ... as the
// end of the refusal line. It names what the content is, whether it came
// out of gzip or not (the same line, so the same status, for the same
// content plain or compressed); only gzip inside gzip says so ("twice").
[[nodiscard]] std::string describe(const CatalogueLook& look, bool inside_gzip);

}  // namespace vestran
