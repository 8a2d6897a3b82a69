/*
 * Expands a format string into a RecordLayout, the list of stored values with their offsets, types
 * and names, and describes that layout as a heading line, a NumPy dtype or a C struct. values_of
 * is the table the rest builds on: make_layout walks the field codes through it once, and the
 * three text functions only read the result. A new field code needs an entry there in the writer's
 * order and sizes, and a new ValueType needs a case in size_of, numpy_type and c_type.
 */
#include "dump_layout.h"

#include <map>

#include "rules/format_string.h"
#include "writing/binary_star_file.h"

namespace vestran::dump {
namespace {

// One stored value of a field code. The views point at string literals, so they stay valid after
// the vector that values_of returns is gone. decoded_name is empty when decoding is none.
struct ValueSpec {
  ValueType type;
  Decoding decoding;
  std::string_view name;
  std::string_view decoded_name;
  std::string_view description;
};

// The values a field code stores, in the order the writer puts them
// (encode_fields). Their sizes add up to field_size(code).
std::vector<ValueSpec> values_of(char code) {
  switch (code) {
    case 'n': return {{ValueType::i32, Decoding::none, "number", "", "catalogue number"}};
    case 'L':
      return {{ValueType::i32, Decoding::none, "ra_ms", "", "right ascension, milliseconds of time"},
              {ValueType::i32, Decoding::none, "dec_mas", "", "declination, milliarcseconds"}};
    case 'M': return {{ValueType::f32, Decoding::none, "mag", "", "magnitude"}};
    case 'm':
      return {{ValueType::i16, Decoding::mag_code, "mag_code", "mag",
               "magnitude in hundredths: code / 100, below 0 (code - 1) / 100"}};
    case 'R': return {{ValueType::f32, Decoding::none, "ra_h", "", "right ascension, hours"}};
    case 'r':
      return {{ValueType::u16, Decoding::ra_code, "ra_code", "ra_h",
               "right ascension in 65536ths of 24 h: code x 24/65536 h"}};
    case 'D': return {{ValueType::f32, Decoding::none, "dec_deg", "", "declination, degrees"}};
    case 'd':
      return {{ValueType::u16, Decoding::dec_code, "dec_code", "dec_deg",
               "declination in 65536ths of 180 deg: code x 180/65536 - 90 deg"}};
    case 'P':
      return {{ValueType::f32, Decoding::none, "pm_ra_s_yr", "",
               "proper motion in right ascension, seconds of time per year"},
              {ValueType::f32, Decoding::none, "pm_dec_as_yr", "",
               "proper motion in declination, arcseconds per year"}};
    case 'p':
      return {{ValueType::i16, Decoding::pm_ra_code, "pm_ra_code", "pm_ra_s_yr",
               "proper motion in right ascension, 0.0001 s of time per year"},
              {ValueType::i16, Decoding::pm_dec_code, "pm_dec_code", "pm_dec_as_yr",
               "proper motion in declination, 0.001 arcsec per year"}};
    case 's':
      return {{ValueType::chars2, Decoding::none, "sptype", "",
               "spectral type, the two catalogue characters"}};
    // An unknown code yields no values, but make_layout still moves on by whatever field_size
    // gives for it.
    default: return {};
  }
}

// The 2 covers i16, u16 and the two characters of chars2.
std::size_t size_of(ValueType t) noexcept {
  return t == ValueType::i32 || t == ValueType::f32 ? 4 : 2;
}

// Hands out unique names: the k-th use of a name (k >= 2) becomes name_k.
class NameBook {
 public:
  std::string take(std::string_view base) {
    // A new name starts at 0 in the map, so its first use counts 1 and stays bare; a second "mag"
    // becomes "mag_2".
    const int n = ++uses_[std::string(base)];
    return n == 1 ? std::string(base) : std::string(base) + "_" + std::to_string(n);
  }

 private:
  std::map<std::string, int> uses_;
};

// The "<" fixes little-endian order, so the dtype reads the file correctly on a big-endian machine
// too.
std::string_view numpy_type(ValueType t) noexcept {
  switch (t) {
    case ValueType::i32: return "<i4";
    case ValueType::i16: return "<i2";
    case ValueType::u16: return "<u2";
    case ValueType::f32: return "<f4";
    case ValueType::chars2: return "S2";
  }
  return "";
}

std::string_view c_type(ValueType t) noexcept {
  switch (t) {
    case ValueType::i32: return "int32_t";
    case ValueType::i16: return "int16_t";
    case ValueType::u16: return "uint16_t";
    case ValueType::f32: return "float";
    case ValueType::chars2: return "char";
  }
  return "";
}

}  // namespace

RecordLayout make_layout(std::string_view fmt) {
  const ParsedFormat f = parse_format_string(fmt);
  RecordLayout layout;
  layout.fmtmp = f.fmtmp;
  // Only copied: the layout is filled in all the same, so it is for the caller to look at invalid.
  layout.invalid = f.invalid;
  layout.count_header = f.iHEAD != 0;
  layout.header_pad = f.iHbytes;
  layout.record_pad = f.iRbytes;
  layout.record_length = record_length(f.fmtmp, f.iRbytes);

  // One book serves stored and decoded names, because both become columns of the same line: in
  // "Mm" the M takes "mag", so the decoded column of m becomes "mag_2".
  NameBook names;
  std::size_t offset = 0;
  for (const char code : f.fmtmp) {
    const std::size_t field_start = offset;
    for (const ValueSpec& shape : values_of(code)) {
      StoredValue v;
      v.code = code;
      v.type = shape.type;
      v.offset = offset;
      v.size = size_of(shape.type);
      v.decoding = shape.decoding;
      v.name = names.take(shape.name);
      if (shape.decoding != Decoding::none) v.decoded_name = names.take(shape.decoded_name);
      v.description = shape.description;
      offset += v.size;
      layout.values.push_back(std::move(v));
    }
    // The writer's own field size decides where the next field starts.
    offset = field_start + field_size(code);
  }
  return layout;
}

// Has to keep the order and the decoding test of put_record_line, or headings and columns drift
// apart. "nm" gives index, number, mag_code, mag.
std::string column_names_line(const RecordLayout& layout) {
  std::string line = "index";
  for (const StoredValue& v : layout.values) {
    line += '\t';
    line += v.name;
    if (v.decoding != Decoding::none) {
      line += '\t';
      line += v.decoded_name;
    }
  }
  line += '\n';
  return line;
}

// Lists stored values only, since decoded columns are not in the file. The fields carry no
// offsets, so NumPy lays them back to back; the pad entry is what brings the item up to the full
// record length.
std::string numpy_dtype_line(const RecordLayout& layout) {
  std::string line = "dtype=[";
  bool first = true;
  auto add = [&](std::string_view name, std::string_view type) {
    if (!first) line += ", ";
    first = false;
    line += "('";
    line += name;
    line += "', '";
    line += type;
    line += "')";
  };
  for (const StoredValue& v : layout.values) add(v.name, numpy_type(v.type));
  if (layout.record_pad > 0) add("pad", "V" + std::to_string(layout.record_pad));
  line += "], offset=";
  line += std::to_string(layout.data_offset());
  line += '\n';
  return line;
}

std::string c_struct_text(const RecordLayout& layout) {
  std::string t;
  t += "/* vestran records of field codes \"" + layout.fmtmp + "\": " +
       std::to_string(layout.record_length) + " bytes each, the first at byte " +
       std::to_string(layout.data_offset()) + " of the file";
  if (layout.count_header || layout.header_pad > 0) {
    t += " (";
    if (layout.count_header) t += "4-byte star count";
    if (layout.count_header && layout.header_pad > 0) t += ", ";
    if (layout.header_pad > 0) t += std::to_string(layout.header_pad) + "-byte header pad";
    t += ")";
  }
  t += ".\n   The file is little-endian: read it as it is on a little-endian machine. */\n";
  t += "#include <stdint.h>\n";
  t += "#define VESTRAN_RECORD_OFFSET " + std::to_string(layout.data_offset()) + "\n";
  t += "#define VESTRAN_RECORD_SIZE " + std::to_string(layout.record_length) + "\n";
  // Without packing the compiler may align members: for "mM" the float lies at byte 2 of the
  // record, but would usually be moved to byte 4.
  t += "#pragma pack(push, 1)\n";
  t += "struct vestran_record {\n";
  for (const StoredValue& v : layout.values) {
    std::string member = "  ";
    member += c_type(v.type);
    member += ' ';
    member += v.name;
    if (v.type == ValueType::chars2) member += "[2]";
    member += ';';
    if (member.size() < 32) member.append(32 - member.size(), ' ');
    t += member + " /* " + std::string(v.description) + " */\n";
  }
  if (layout.record_pad > 0) {
    std::string member = "  unsigned char pad[" + std::to_string(layout.record_pad) + "];";
    if (member.size() < 32) member.append(32 - member.size(), ' ');
    t += member + " /* record pad, zero bytes */\n";
  }
  t += "};\n";
  t += "#pragma pack(pop)\n";
  // If the struct's size differs from the record length, the array size becomes -1 and the user's
  // compiler stops, instead of the program reading shifted records.
  t += "typedef char vestran_record_size_check[sizeof(struct vestran_record) == "
       "VESTRAN_RECORD_SIZE ? 1 : -1];\n";
  return t;
}

}  // namespace vestran::dump
