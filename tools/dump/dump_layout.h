// The layout a format string gives a binary star file, seen from a reader:
// where the records start, how long each is, which value lies where, and
// the names under which vestran-dump prints them, numpy loads them and a C
// struct holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestran::dump {

// The kind of a stored value: how its bytes are read.
enum class ValueType {
  i32,    // 32-bit signed, little-endian
  i16,    // 16-bit signed, little-endian
  u16,    // 16-bit unsigned, little-endian
  f32,    // IEEE 754 single precision, little-endian
  chars2  // two bytes as they stand (the spectral type)
};

// How a stored value is shown in the dump, beside the value itself.
enum class Decoding {
  none,       // the value is its own quantity
  mag_code,   // "m": hundredths of a magnitude        -> code / 100 ((code - 1) / 100 below 0)
  ra_code,    // "r": 65536ths of 24 hours             -> code x 24/65536 h
  dec_code,   // "d": 65536ths of 180 deg from -90     -> code x 180/65536 - 90 deg
  pm_ra_code, // "p", first half: 0.0001 s of time/yr  -> code / 10000 s/yr
  pm_dec_code // "p", second half: 0.001 arcsec/yr     -> code / 1000 "/yr
};

// One value stored in a record. A field code gives one value ("n", "m", ...)
// or two ("L", "P", "p").
struct StoredValue {
  char code = 0;                   // the field code it comes from
  ValueType type = ValueType::i32;
  std::size_t offset = 0;          // bytes from the start of the record
  std::size_t size = 0;            // 4, 2
  Decoding decoding = Decoding::none;
  std::string name;                // column, numpy field and C member name (unique)
  std::string decoded_name;        // name of the decoded column, when decoding != none
  std::string_view description;    // quantity and unit, for the C struct's comments
};

struct RecordLayout {
  std::string fmtmp;              // field codes, in order ("f" expanded)
  std::string invalid;            // characters of the format outside its table
  bool count_header = false;      // "h": a 4-byte star count starts the file
  std::int64_t header_pad = 0;    // zero bytes after the count ("1" "2" "4")
  std::int64_t record_pad = 0;    // zero bytes after every record ("x" "X")
  std::int64_t record_length = 0; // fields + record pad, as the writer counts them
  std::vector<StoredValue> values;

  // Where the first record starts: after the count header and the header pad.
  [[nodiscard]] std::int64_t data_offset() const noexcept {
    return (count_header ? 4 : 0) + header_pad;
  }
};

// Read a format string as the writer does (parse_format_string, field_size,
// record_length) and lay out its records.
// Notes: "b", "t", "c", "a" have no effect on the layout. Names are the
//   names of the quantities (number, mag, ra_h, ...); a name met again in
//   the same line of column names gets "_2", "_3", ... in column order, so
//   that every column, numpy field and C member name is unique.
[[nodiscard]] RecordLayout make_layout(std::string_view fmt);

// The first line of the dump: "index" and the column names, tab-separated,
// ending in a line feed.
[[nodiscard]] std::string column_names_line(const RecordLayout& layout);

// The keyword arguments of numpy.fromfile and numpy.memmap for the records:
//   dtype=[('number', '<i4'), ('mag_code', '<i2'), ...], offset=N
// with the record pad as a void field ('pad', 'Vk') and the count header and
// header pad skipped by the offset. Ends in a line feed.
[[nodiscard]] std::string numpy_dtype_line(const RecordLayout& layout);

// A packed C struct of one record, with the offset of the first record and
// the record size as macros and a compile-time check of the size.
[[nodiscard]] std::string c_struct_text(const RecordLayout& layout);

}  // namespace vestran::dump
