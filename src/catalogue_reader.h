// The catalogue: reading it line by line, recognising star lines, decoding
// their fixed columns and applying the magnitude window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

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

// A star line has more than 32 characters; its magnitude stands in columns
// 19 to 22.
inline constexpr std::size_t kShortestStarLine = 33;
inline constexpr std::size_t kMagnitudeColumn = 19;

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

// The groups of StarRecord fields a run can observe. A run decodes only
// those its outputs show; the others keep whatever they held.
enum StarFields : unsigned {
  kNoFields = 0,
  kFieldNumber = 1u << 0,      // Lppm
  kFieldSpectral = 1u << 1,    // chname
  kFieldRaDecimal = 1u << 2,   // dra
  kFieldRaWhole = 1u << 3,     // Lra
  kFieldDecDecimal = 1u << 4,  // dec
  kFieldDecWhole = 1u << 5,    // Ldec
  kFieldMotions = 1u << 6,     // rpm, dpm
  kAllFields = (1u << 7) - 1,
};

// The fields a run observes: those of the binary codes in fmtmp when the
// binary file is written, and those of the formatted text line when the text
// file is written without copying (a copied line needs none). br is always
// decoded (the window needs it).
[[nodiscard]] unsigned fields_needed(const RunSettings& settings) noexcept;

// Decode every field of a star line (all but the shape test and the window).
// Notes: dra = (ram/60 + rah) + ras/3600 and
//   Lra = trunc((ras*1000 + ram*60000) + rah*3600000), likewise dec and Ldec,
//   each operation rounded to the 64-bit significand of the extended format;
//   "12 34 32.001" gives Lra 45272000 (double arithmetic would give 45272001).
//   A "-" in the sign column negates Ldec after truncation and dec after
//   rounding to double, so "-00 00 00.00" gives dec -0.0 and Ldec 0.
void decode_star(std::string_view line, StarRecord& star) noexcept;
// The same for the fields named by `fields` (StarFields bits); br is always set.
void decode_star(std::string_view line, StarRecord& star, unsigned fields) noexcept;

// classify_line for a whole run: the window and the fields needed are taken
// once. Gives the same outcome and the same values as classify_line for every
// field in `fields`.
// Notes: a magnitude field of the common shape (" 9.2", "12.3", "-1.5") is
//   tested against a table of the window made for its 1099 values, so a line
//   outside the window costs no conversion at all.
class LineClassifier {
 public:
  explicit LineClassifier(const RunSettings& settings, unsigned fields = kAllFields) noexcept;

  [[nodiscard]] LineClass classify(std::string_view line, StarRecord& star) const noexcept {
    if (line.size() < kShortestStarLine || line[0] == 'N') return LineClass::skipped;
    // The magnitude, columns 19 to 22: [blank|minus|digit] digit "." digit,
    // tested without a branch on the digits.
    const auto* f = reinterpret_cast<const unsigned char*>(line.data()) + kMagnitudeColumn;
    const unsigned d0 = f[0] - 48u, d1 = f[1] - 48u, d3 = f[3] - 48u;
    const bool lead_digit = d0 <= 9;
    const bool negative = f[0] == '-';
    if (((d1 <= 9) & (f[2] == '.') & (d3 <= 9) & (lead_digit | negative | (f[0] == ' '))) != 0) {
      const int tenths = static_cast<int>((lead_digit ? d0 * 100 : 0) + d1 * 10 + d3);
      if (!in_window_[static_cast<std::size_t>((negative ? -tenths : tenths) - kLowestTenths)]) {
        return LineClass::outside;
      }
      // As atof: the significand over ten, one correctly rounded division,
      // done once for each value when the classifier was made.
      const double m = tenths_[static_cast<std::size_t>(tenths)];
      star.br = negative ? -m : m;
      return select(line, star);
    }
    return classify_other(line, star);
  }

 private:
  LineClass select(std::string_view line, StarRecord& star) const noexcept;
  LineClass classify_other(std::string_view line, StarRecord& star) const noexcept;

  static constexpr int kLowestTenths = -99;  // "-9.9"
  static constexpr int kHighestTenths = 999;  // "99.9"
  double dLow_;
  double dHigh_;
  unsigned fields_;
  std::array<bool, kHighestTenths - kLowestTenths + 1> in_window_{};
  std::array<double, kHighestTenths + 1> tenths_{};  // t / 10 for t = 0 .. 999
};

// Where the reader's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Read up to n bytes. Returned: the count read, 0 at the end, -1 on a read
  // error with errno set.
  virtual long read(char* into, std::size_t n) = 0;
  // Whether the last 0 from read() was no real end: a read interrupted to
  // stop the run (SIGINT, SIGTERM).
  [[nodiscard]] virtual bool interrupted() const noexcept { return false; }
  // What the source found wrong (or passed over) in its input beyond errno,
  // for one line on standard error; empty when there is nothing to say.
  [[nodiscard]] virtual std::string note() const { return {}; }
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
  // Take the source back before anything is read from it (to put another
  // source in front of it, then attach that).
  [[nodiscard]] std::unique_ptr<ByteSource> detach() noexcept { return std::move(source_); }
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
  int getaline() {
    // The common case, kept inline: the next line feed is known from the
    // index of the block, and the line holds no form feed and no zero byte.
    while (lf_next_ != lf_count_) {
      const std::size_t lf = index_base_ + lf_[lf_next_];
      if (lf < pos_) {  // taken as data after a form feed
        ++lf_next_;
        continue;
      }
      if (lf > clean_until_ || lf - pos_ >= kLineCapacity) break;
      ++lf_next_;
      const char* p = block_.get() + pos_;
      const std::size_t length = lf - pos_;
      pos_ = lf + 1;
      line_ = std::string_view(p, length);
      return length == 0 ? 1 : static_cast<signed char>(p[0]);
    }
    return next_line();
  }

  // The current line, valid until the next getaline: at most 639 characters,
  // ending before its first zero byte (a zero byte ends a line's text).
  [[nodiscard]] std::string_view line() const noexcept { return line_; }

  [[nodiscard]] bool read_error() const noexcept { return error_; }
  // Whether the input ended because a read was interrupted to stop the run.
  // The line that getaline() returned with 0 is then only the start of a
  // line (or empty), never a complete one.
  [[nodiscard]] bool interrupted() const noexcept { return source_ && source_->interrupted(); }
  [[nodiscard]] int error_number() const noexcept { return errno_; }
  // The source's note (ByteSource::note), while it is attached.
  [[nodiscard]] std::string source_note() const { return source_ ? source_->note() : std::string(); }
  // Identity of the opened catalogue file (valid after open).
  [[nodiscard]] const struct stat& file_status() const noexcept { return status_; }

 private:
  void fill();
  void fill_reset() noexcept;
  int next_line();
  bool index_more() noexcept;
  int next_char();
  int slow_line();
  int form_feed_line(std::size_t lf);
  int finish_line(const char* text, std::size_t length);

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> block_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool error_ = false;
  int errno_ = 0;
  // The index of one piece of the block, [index_base_, indexed_): the offsets
  // from index_base_ of its line feeds (those before lf_next_ are used) and
  // of its form feeds and zero bytes (those before special_next_ lie behind
  // pos_). Every byte is looked at once, in one vectorised pass.
  static constexpr std::size_t kIndexChunk = 8192;
  std::unique_ptr<std::uint32_t[]> lf_;
  std::unique_ptr<std::uint32_t[]> special_;
  std::size_t lf_next_ = 0;
  std::size_t lf_count_ = 0;
  std::size_t special_next_ = 0;
  std::size_t special_count_ = 0;
  std::size_t index_base_ = 0;
  std::size_t indexed_ = 0;
  // No form feed and no zero byte in [pos_, clean_until_).
  std::size_t clean_until_ = 0;
  char line_buf_[kLineCapacity] = {};
  std::string_view line_;
  struct stat status_ = {};
};

}  // namespace vestran
