// The layout of a format string's records as vestran-dump sees it: column
// names, record length and offset, the numpy dtype and the C struct.
#include <gtest/gtest.h>

#include <string>

#include "dump_layout.h"
#include "writing/binary_star_file.h"

namespace vestran::dump {
namespace {

// Printed columns and stored bytes are counted apart: "bnmsRD" prints six names, but mag is worked
// out from mag_code and takes no bytes, so the record is 4 + 2 + 2 + 4 + 4 = 16. Digits are header
// pad, each added on its own: in "xXn412h" they give 4 + 1 + 2 = 7, and the 4-byte count moves the
// data to byte 11. A name already taken gets _2.
TEST(dump_layout, columns_length_and_offset) {
  struct Row {
    const char* fmt;
    const char* names;  // after "index\t"
    std::int64_t record_length;
    std::int64_t data_offset;
  } const rows[] = {
      {"bnmsRD", "number\tmag_code\tmag\tsptype\tra_h\tdec_deg", 16, 0},
      {"f", "number\tmag_code\tmag\tsptype\tra_h\tdec_deg", 16, 0},
      {"bhnmsRD2", "number\tmag_code\tmag\tsptype\tra_h\tdec_deg", 16, 6},
      {"bLLx", "ra_ms\tdec_mas\tra_ms_2\tdec_mas_2", 17, 0},
      {"bnn", "number\tnumber_2", 8, 0},
      {"b?s", "sptype", 2, 0},
      {"bmM", "mag_code\tmag\tmag_2", 6, 0},
      {"bMm", "mag\tmag_code\tmag_2", 6, 0},
      {"brRdD", "ra_code\tra_h\tra_h_2\tdec_code\tdec_deg\tdec_deg_2", 12, 0},
      {"bpP", "pm_ra_code\tpm_ra_s_yr\tpm_dec_code\tpm_dec_as_yr\tpm_ra_s_yr_2\tpm_dec_as_yr_2", 12, 0},
      // Pads and the count header may stand anywhere; "t", "c", "a" change nothing.
      {"xXn412h", "number", 7, 11},
      {"bh4x", "", 1, 8},
      {"tcab", "", 0, 0},
      {"", "", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fmt);
    const RecordLayout layout = make_layout(r.fmt);
    // A layout without columns gives "index" and the newline, with no tab between them.
    EXPECT_EQ(column_names_line(layout), std::string("index") + (*r.names ? "\t" : "") + r.names + "\n");
    EXPECT_EQ(layout.record_length, r.record_length);
    EXPECT_EQ(layout.data_offset(), r.data_offset);
  }
  // Unknown codes are collected in the order they stand, leaving out the s between them.
  EXPECT_EQ(make_layout("b?s!").invalid, "?!");
}

// Each value sits where the writer puts it: the fields back to back, in the
// order of the format, each as long as field_size says.
TEST(dump_layout, values_lie_where_the_writer_puts_them) {
  // Eleven field codes make 14 values, since L, P and p each store two. The X makes no value and
  // only lengthens the record.
  const RecordLayout layout = make_layout("bnLMmRrDdPpsX");
  struct Want {
    const char* name;
    std::size_t offset;
    std::size_t size;
  } const want[] = {{"number", 0, 4},      {"ra_ms", 4, 4},        {"dec_mas", 8, 4},
                    {"mag", 12, 4},        {"mag_code", 16, 2},    {"ra_h", 18, 4},
                    {"ra_code", 22, 2},    {"dec_deg", 24, 4},     {"dec_code", 28, 2},
                    {"pm_ra_s_yr", 30, 4}, {"pm_dec_as_yr", 34, 4}, {"pm_ra_code", 38, 2},
                    {"pm_dec_code", 40, 2}, {"sptype", 42, 2}};
  // Fatal on purpose: the loop indexes layout.values by the rows of want, so a shorter list would
  // be read past its end.
  ASSERT_EQ(layout.values.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(layout.values[i].name, want[i].name);
    EXPECT_EQ(layout.values[i].offset, want[i].offset);
    EXPECT_EQ(layout.values[i].size, want[i].size);
  }
  EXPECT_EQ(layout.record_length, 46);
  // The field codes alone take 44 bytes; the pad is passed apart as 2.
  EXPECT_EQ(layout.record_length, record_length("nLMmRrDdPps", 2));
  // Every code's values fill exactly the bytes the writer gives it.
  for (const char code : std::string_view("nLMmRrDdPps")) {
    std::size_t bytes = 0;
    for (const StoredValue& v : make_layout(std::string(1, code)).values) bytes += v.size;
    EXPECT_EQ(bytes, field_size(code)) << code;
  }
}

// Only stored values appear here, so "m" gives mag_code and no mag. The pad needs an entry of its
// own because numpy takes the record size from the sum of the entries: without V2 the 46-byte
// records would be read in steps of 44.
TEST(dump_layout, numpy_dtype_line) {
  struct Row {
    const char* fmt;
    const char* line;
  } const rows[] = {
      {"bnmsRD",
       "dtype=[('number', '<i4'), ('mag_code', '<i2'), ('sptype', 'S2'), ('ra_h', '<f4'), "
       "('dec_deg', '<f4')], offset=0\n"},
      {"bh2nLMmRrDdPpsX",
       "dtype=[('number', '<i4'), ('ra_ms', '<i4'), ('dec_mas', '<i4'), ('mag', '<f4'), "
       "('mag_code', '<i2'), ('ra_h', '<f4'), ('ra_code', '<u2'), ('dec_deg', '<f4'), "
       "('dec_code', '<u2'), ('pm_ra_s_yr', '<f4'), ('pm_dec_as_yr', '<f4'), "
       "('pm_ra_code', '<i2'), ('pm_dec_code', '<i2'), ('sptype', 'S2'), ('pad', 'V2')], offset=6\n"},
      // The names are the dump's: the float after a compact magnitude is mag_2.
      {"bmMx", "dtype=[('mag_code', '<i2'), ('mag_2', '<f4'), ('pad', 'V1')], offset=0\n"},
      {"bh4x", "dtype=[('pad', 'V1')], offset=8\n"},
      {"b12r", "dtype=[('ra_code', '<u2')], offset=3\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fmt);
    EXPECT_EQ(numpy_dtype_line(make_layout(r.fmt)), r.line);
  }
}

// The text is compared whole, so a change of wording or spacing shows up here too. The packing
// matters: with usual alignment the int32_t would round the struct from 4 + 2 + 1 = 7 bytes up to
// 8, and the typedef at the end would then declare an array of size -1 and stop the compile.
TEST(dump_layout, c_struct_text) {
  EXPECT_EQ(c_struct_text(make_layout("bh1nsx")),
            "/* vestran records of field codes \"ns\": 7 bytes each, the first at byte 5 of the file"
            " (4-byte star count, 1-byte header pad).\n"
            "   The file is little-endian: read it as it is on a little-endian machine. */\n"
            "#include <stdint.h>\n"
            "#define VESTRAN_RECORD_OFFSET 5\n"
            "#define VESTRAN_RECORD_SIZE 7\n"
            "#pragma pack(push, 1)\n"
            "struct vestran_record {\n"
            "  int32_t number;                /* catalogue number */\n"
            "  char sptype[2];                /* spectral type, the two catalogue characters */\n"
            "  unsigned char pad[1];          /* record pad, zero bytes */\n"
            "};\n"
            "#pragma pack(pop)\n"
            "typedef char vestran_record_size_check[sizeof(struct vestran_record) == "
            "VESTRAN_RECORD_SIZE ? 1 : -1];\n");
}

}  // namespace
}  // namespace vestran::dump
