// The catalogue: reading it line by line, recognising star lines, decoding
// their fixed columns and applying the magnitude window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace vestran {

struct RunSettings;

// The decoded values of one selected catalogue line.
struct StarRecord {
  std::int32_t Lppm = 0;  // catalogue (PPM) number
  double br = 0;          // magnitude, as the catalogue gives it
  char chname[3] = {};    // spectral type: the two catalogue characters and a zero
  double dra = 0;         // right ascension, decimal hours
  std::int32_t Lra = 0;   // right ascension, milliseconds of time
  double dec = 0;         // declination, decimal degrees, negative south
  std::int32_t Ldec = 0;  // declination, milliarcseconds, negative south
  float rpm = 0;          // proper motion in right ascension, seconds of time per year
  float dpm = 0;          // proper motion in declination, arcseconds per year
};

enum class LineClass {
  skipped,   // not a star line (32 characters or fewer, or begins with "N")
  outside,   // a star line whose magnitude lies outside the window
  selected,  // a star line inside the window; the StarRecord is filled
};

// Classify the line and, when it is selected, decode it.
// Given:  line      the line without its line feed (as CatalogueReader::line)
//         settings  dLow, dHigh: selected when dHigh < magnitude <= dLow
// Returned: star    filled for a selected line; for the others only br may
//                   have been set
// Notes: only the shape test and the magnitude field are looked at for lines
//   outside the window. Columns past the end of a short star line (33 to 68
//   characters) read as blanks: such fields decode as 0 and a missing
//   declination sign counts as north; nothing of an earlier line is used.
[[nodiscard]] LineClass classify_line(std::string_view line, const RunSettings& settings,
                                      StarRecord& star) noexcept;

// Decode every field of a star line (all but the shape test and the window).
// Notes: dra = (ram/60 + rah) + ras/3600 and
//   Lra = trunc((ras*1000 + ram*60000) + rah*3600000), likewise dec and Ldec,
//   each operation rounded to the 64-bit significand of the extended format;
//   "12 34 32.001" gives Lra 45272000 (double arithmetic would give 45272001).
//   A "-" in the sign column negates Ldec after truncation and dec after
//   rounding to double, so "-00 00 00.00" gives dec -0.0 and Ldec 0.
void decode_star(std::string_view line, StarRecord& star) noexcept;

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Read up to n bytes. Returned: the count read, 0 at the end, -1 on a read
  // error with errno set.
  virtual long read(char* into, std::size_t n) = 0;
};

// Reads a catalogue line by line, one large block at a time.
class CatalogueReader {
 public:
  static constexpr std::size_t kLineCapacity = 640;  // a line keeps at most 639 characters
  static constexpr std::size_t kDefaultBlock = 512 * 1024;

  explicit CatalogueReader(std::size_t block_size = kDefaultBlock);
  ~CatalogueReader();
  CatalogueReader(const CatalogueReader&) = delete;
  CatalogueReader& operator=(const CatalogueReader&) = delete;

  // Open the catalogue for reading. Returned: false when it cannot be opened
  // or is a directory (errno set).
  [[nodiscard]] bool open(const std::string& path);
  // Read from a source of bytes instead of a file (tests, fuzzing).
  void attach(std::unique_ptr<ByteSource> source);
  void close() noexcept;

  // Read the next line.
  // Returned: 0 at the end of the input or after a read error, otherwise
  //   non-zero (the line's first byte as a signed char, 1 for an empty line).
  //   A last line without a line feed comes back with 0 and is still a line.
  // Notes: a line ends at a line feed, which is not part of it; a carriage
  //   return before it stays in the line, and 0x1A is an ordinary byte. A form
  //   feed is dropped and the byte after it is taken in its place whatever it
  //   is (a form feed before a line feed joins two lines). A line longer than
  //   639 characters keeps its first 639; the rest is skipped.
  int getaline();

  // The current line, valid until the next getaline: at most 639 characters,
  // ending before its first zero byte (a zero byte ends a line's text).
  [[nodiscard]] std::string_view line() const noexcept { return line_; }

  [[nodiscard]] bool read_error() const noexcept { return error_; }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  // Identity of the opened catalogue file (valid after open).
  [[nodiscard]] const struct stat& file_status() const noexcept { return status_; }

 private:
  void fill();
  int next_char();
  std::size_t next_form_feed(std::size_t from);
  int slow_line();
  int finish_line(const char* text, std::size_t length);

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool error_ = false;
  int errno_ = 0;
  // Cache of the next form feed: none in [ff_from_, ff_at_), one at ff_at_
  // unless ff_at_ == end_.
  bool ff_valid_ = false;
  std::size_t ff_from_ = 0;
  std::size_t ff_at_ = 0;
  char line_buf_[kLineCapacity] = {};
  std::string_view line_;
  struct stat status_ = {};
};

}  // namespace vestran
