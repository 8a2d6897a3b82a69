// The stars of a whole binary star file as physical quantities, for the
// statistics and the sky map: the file read and checked as the dump checks
// it, and each quantity taken from the most precise field the format has.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dump_layout.h"

namespace vestran::dump {

// One star. A quantity the format does not have is NaN (number 0, sptype
// two blanks).
struct Star {
  std::int64_t index = 0;      // record index, from 0
  std::int32_t number = 0;     // catalogue number
  double mag = 0;              // magnitude
  double ra_h = 0;             // right ascension, hours
  double dec_deg = 0;          // declination, degrees
  unsigned char sptype[2] = {' ', ' '};
};

// Where each quantity comes from: the index of its value in layout.values,
// or -1. Right ascension and declination from L (1 ms, 1 mas), else R and
// D (float), else r and d (65536ths); the magnitude from M, else m; the
// first field of a code that occurs more than once.
struct Sources {
  int number = -1, mag = -1, sptype = -1, ra = -1, dec = -1;
  [[nodiscard]] bool has_position() const noexcept { return ra >= 0 && dec >= 0; }
};
[[nodiscard]] Sources pick_sources(const RecordLayout& layout);

// The value of one quantity of a record, as a double: floats widened,
// integers in their unit (ra_ms / 3600000 h, dec_mas / 3600000 deg) and the
// compact codes as dump_decode.h decodes them.
[[nodiscard]] double physical_value(const StoredValue& v, const unsigned char* record) noexcept;

// What a scan found besides its stars.
struct SkyScan {
  RecordLayout layout;
  Sources sources;
  std::int64_t star_count = 0;  // records in the file
};

// Read FILE ("-": standard input) record by record, in constant memory, and
// check it against FMT as the dump does (size, count header, header pad,
// record pads), handing each star to `each` in record order (none when the
// records are empty). A regular file's size is checked before any record
// is read; any other input is checked at its end, or, with a count header,
// as soon as it holds more bytes than the count gives.
// Returned: the scan, or nothing after one line on err_fd (the file cannot
//   be opened or read, or does not match FMT); the stars handed over before
//   a mismatch was found are then to be dropped.
[[nodiscard]] std::optional<SkyScan> scan_sky_file(const std::string& file, const std::string& fmt, int err_fd,
                                                   const std::function<void(const Star&)>& each);

// One line to fd, whole (EINTR retried); false when it could not be written.
bool write_all(int fd, std::string_view text) noexcept;

}  // namespace vestran::dump
