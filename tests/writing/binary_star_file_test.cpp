// The binary star file: the 16-bit codes, the byte layout of every field,
// and record lengths.
#include "writing/binary_star_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/settings.h"
#include "reading/catalogue_reader.h"
#include "rules/numeric.h"
#include "support/star_test_support.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::hex_bytes;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// The expected code is worked out in integers, apart from ra_code's own constant and product, so
// an error in either shows up here.
TEST(binary_star_file, ra_code_whole_hours) {
  // Because RAcon lies just below 65536/24 and the product is truncated,
  // every third hour, whose exact code is whole, lands one unit low.
  for (int h = 0; h <= 23; ++h) {
    SCOPED_TRACE(std::to_string(h) + " h");
    const int exact_floor = h * 65536 / 24;
    // 65536 / 24 reduces to 8192 / 3, so the code is whole at hours divisible by 3: 3 h would be
    // 8192 and gives 8191. At other hours the fraction is at least 1/3, so the slightly low
    // constant cannot pull the result below the integer floor. Hour 0 is exempt because its
    // product is exactly 0.
    const bool whole = h * 65536 % 24 == 0;
    const int expected = whole && h > 0 ? exact_floor - 1 : exact_floor;
    EXPECT_EQ(ra_code(h), expected);
  }
  EXPECT_EQ(ra_code(0.0), 0);
  EXPECT_EQ(ra_code(1.0), 2730);   // 2730.67 truncated
  EXPECT_EQ(ra_code(12.0), 32767);  // not 32768
  EXPECT_EQ(ra_code(18.0), 49151);  // not 49152
  EXPECT_EQ(ra_code(0x1.7fffffb56f41ap+4), 65535);  // 23 59 59.999
  // The same shortfall keeps 24 h from reaching 65536, whose low 16 bits would be 0.
  EXPECT_EQ(ra_code(24.0), 65535);  // 65535.99999... truncated
}

// The code counts up from the south pole: 0 degrees is the middle, 32768, and -0.5 gives 89.5 *
// 65536 / 180 = 32585.96, truncated to 32585. Both poles share code 0, so the code alone cannot
// tell them apart.
TEST(binary_star_file, dec_code) {
  struct Row {
    double dec;
    std::uint16_t expected;
  };
  for (const Row& row : {Row{-90.0, 0}, Row{-45.0, 16384}, Row{0.0, 32768}, Row{-0.0, 32768},
                         Row{45.0, 49152}, Row{-0.5, 32585}, Row{90.0, 0}}) {  // +90: 65536 wraps
    SCOPED_TRACE(test::hex_and_dec(row.dec));
    EXPECT_EQ(dec_code(row.dec), row.expected);
  }
}

TEST(binary_star_file, mag_code_adds_half_whatever_the_sign) {
  struct Row {
    const char* field;
    std::int16_t expected;
  };
  // The value times 100 plus 0.5 is truncated toward zero. So 9.2 gives 920.5 and then 920, while
  // -1.5 gives -149.5 and then -149: negative magnitudes that are whole hundredths come out one
  // unit high.
  const Row rows[] = {
      {"9.2", 920},     {"12.3", 1230},   {"-1.5", -149},  // not -150
      {"-1.4", -139},   {"0.0", 0},       {"-0.0", 0},
      {"1.005", 100},   // its double lies below 1.005
      {"327.67", 32767},
      {"327.675", -32768},  // 32768: the low 16 bits, read as signed
      {"-327.68", -32767},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(mag_code(parse_atof(row.field)), row.expected);
  }
}

// One float goes through both codes, scaled by 10000 for right ascension and by 1000 for
// declination: 0.00015 becomes 1.5, rounded to 2, and 0.15, rounded to 0.
TEST(binary_star_file, motion_codes_round_half_away_from_zero) {
  struct Row {
    const char* field;
    std::int16_t ra_expected;
    std::int16_t dec_expected;
  };
  // The float value is what is multiplied: 0.0011f is 0.00109999...
  const Row rows[] = {
      {"+0.0011", 11, 1}, {"-0.0011", -11, -1}, {"+0.011", 110, 11}, {"-0.011", -110, -11},
      {"-0.123", -1230, -123}, {"0", 0, 0}, {"-0.0", 0, 0}, {"0.0005", 5, 1}, {"-0.0005", -5, -1},
      {"0.00005", 0, 0}, {"0.00015", 2, 0},
      {"3.2767", 32767, 3277},
      {"3.2768", -32768, 3277},   // 32768 wraps in the low 16 bits
      {"9.9999", -31073, 10000},  // 99999 - 65536
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Narrowing to float comes first because it decides the ties: 0.00005f lies just below
    // 0.00005, so its product stays under one half and rounds to 0.
    const float v = to_float(parse_atof(row.field));
    EXPECT_EQ(pm_ra_code(v), row.ra_expected);
    EXPECT_EQ(pm_dec_code(v), row.dec_expected);
  }
}

TEST(binary_star_file, extreme_values_saturate_then_keep_low_bits) {
  // trunc_to_int64 saturates (numeric.h): INT64_MAX has low 16 bits 0xFFFF,
  // INT64_MIN has 0, NaN gives 0.
  EXPECT_EQ(ra_code(1e300), 0xFFFF);
  EXPECT_EQ(ra_code(kInf), 0xFFFF);
  EXPECT_EQ(ra_code(-1e300), 0);
  EXPECT_EQ(ra_code(kNaN), 0);
  EXPECT_EQ(dec_code(1e300), 0xFFFF);
  EXPECT_EQ(dec_code(-kInf), 0);
  // The same 0xFFFF that the unsigned codes return reads as -1 in the signed ones.
  EXPECT_EQ(mag_code(1e300), -1);
  EXPECT_EQ(mag_code(-1e300), 0);
  EXPECT_EQ(mag_code(kNaN), 0);
  EXPECT_EQ(pm_ra_code(kInfF), -1);
  EXPECT_EQ(pm_dec_code(-kInfF), 0);
  EXPECT_EQ(pm_ra_code(std::numeric_limits<float>::max()), -1);
  EXPECT_EQ(pm_dec_code(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(binary_star_file, field_size_and_record_length) {
  constexpr std::string_view kCodes = "nLMmRrDdPps";
  // Entries pair by position with the letters of kCodes; a new code needs its size at the same
  // index.
  const std::size_t sizes[] = {4, 8, 4, 2, 4, 2, 4, 2, 8, 4, 2};
  // The counter is an int so that the loop can end after byte 255. Byte 0 counts as unknown too,
  // since the view leaves out the terminator.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::size_t at = kCodes.find(c);
    EXPECT_EQ(field_size(c), at == std::string_view::npos ? 0u : sizes[at]) << "byte " << b;
  }
  struct Row {
    const char* fmtmp;
    std::int64_t iRbytes;
    std::int64_t expected;
  };
  // The length is the sum of the field sizes plus iRbytes, and a repeated code counts each time:
  // "LL" with 1 extra byte is 8 + 8 + 1 = 17.
  for (const Row& row : {Row{"nmsRD", 0, 16}, Row{"", 1, 1}, Row{"LL", 1, 17}, Row{"", 0, 0},
                         Row{"nLMmRrDdPps", 0, 44}, Row{"s", 6, 8}}) {
    SCOPED_TRACE(row.fmtmp);
    EXPECT_EQ(record_length(row.fmtmp, row.iRbytes), row.expected);
  }
}

StarRecord example_star() {
  // 100001, 9.2, K0, 12 34 56.789, -00 30 00.00, -0.0012, +0.012
  StarRecord s;
  decode_star(test::example_line(), s);
  return s;
}

// Returns just the bytes that encode_fields reports as written. The formats must encode to fewer
// than 256 bytes, because out[n] is read as the sentinel; only that first byte after the record is
// checked.
std::string encoded(std::string_view fmtmp, const StarRecord& star) {
  char out[256];
  std::fill(std::begin(out), std::end(out), '\xcc');  // sentinel after the record
  const std::size_t n = encode_fields(fmtmp, star, out);
  EXPECT_LE(n, fmtmp.size() * kMaxFieldSize);
  EXPECT_EQ(out[n], '\xcc') << "written past the record";
  return std::string(out, n);
}

TEST(binary_star_file, encode_fields_byte_for_byte) {
  const StarRecord star = example_star();
  // These stop the test if decoding went wrong, so that the rows below judge the encoder alone.
  // Lra is in milliseconds: 12 * 3600000 + 34 * 60000 + 56789 = 45296789.
  ASSERT_EQ(star.Lppm, 100001);
  ASSERT_EQ(star.Lra, 45296789);
  ASSERT_EQ(star.Ldec, -1800000);
  struct Row {
    const char* code;
    const char* bytes;
  };
  // Multi-byte values are stored low byte first: 100001 is 0x000186a1, written a1 86 01 00. The
  // last row also fixes that fields follow the order of the format string, with no padding between
  // them.
  const Row rows[] = {
      {"n", "a1 86 01 00"},
      {"L", "95 2c b3 02 c0 88 e4 ff"},  // 45296789, -1800000
      {"M", "33 33 13 41"},              // 9.2f
      {"m", "98 03"},                    // 920
      {"R", "ae 51 49 41"},              // 12.582441f
      {"r", "36 86"},                    // 34358
      {"D", "00 00 00 bf"},              // -0.5f
      {"d", "49 7f"},                    // 32585
      {"P", "52 49 9d ba a6 9b 44 3c"},  // -0.0012f, 0.012f
      {"p", "f4 ff 0c 00"},              // -12, 12
      {"s", "4b 30"},                    // "K0"
      {"", ""},
      {"nmsRD", "a1 86 01 00 98 03 4b 30 ae 51 49 41 00 00 00 bf"},  // the 16-byte default record
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("fmtmp \"") + row.code + "\"");
    EXPECT_EQ(hex_bytes(encoded(row.code, star)), row.bytes);
  }
}

TEST(binary_star_file, negative_zero_declination) {
  StarRecord star = example_star();
  decode_star(test::with(test::with(test::example_line(), test::column::dec, "-00 00 00.00"),
                         test::column::pm_ra, "-0.0000 -0.000"),
              star);
  // An equality check would not do, as -0.0 == 0.0 holds. The sign survives only in the float
  // fields, as the 80 in their last byte; the integer codes have no negative zero.
  ASSERT_TRUE(std::signbit(star.dec));
  EXPECT_EQ(hex_bytes(encoded("D", star)), "00 00 00 80");
  EXPECT_EQ(hex_bytes(encoded("d", star)), "00 80");  // 32768, as for +0
  EXPECT_EQ(hex_bytes(encoded("P", star)), "00 00 00 80 00 00 00 80");
  EXPECT_EQ(hex_bytes(encoded("p", star)), "00 00 00 00");
  EXPECT_EQ(hex_bytes(encoded("L", star)), "95 2c b3 02 00 00 00 00");
}

TEST(binary_star_file, encode_fields_of_extreme_values) {
  // The fields are set directly, bypassing the decoder, and each format below draws on those
  // assigned here.
  StarRecord star;
  star.br = 1e300;
  star.dra = kInf;
  star.dec = -1e300;
  star.rpm = kInfF;
  star.dpm = -kInfF;
  EXPECT_EQ(hex_bytes(encoded("M", star)), "00 00 80 7f");  // float overflow: infinity
  // Float fields turn to infinity, but the 16-bit codes keep the low bits of a saturated integer:
  // ff ff for huge positive values, 00 00 for huge negative ones.
  EXPECT_EQ(hex_bytes(encoded("m", star)), "ff ff");
  EXPECT_EQ(hex_bytes(encoded("R", star)), "00 00 80 7f");
  EXPECT_EQ(hex_bytes(encoded("r", star)), "ff ff");
  EXPECT_EQ(hex_bytes(encoded("D", star)), "00 00 80 ff");
  EXPECT_EQ(hex_bytes(encoded("d", star)), "00 00");
  EXPECT_EQ(hex_bytes(encoded("P", star)), "00 00 80 7f 00 00 80 ff");
  EXPECT_EQ(hex_bytes(encoded("p", star)), "ff ff 00 00");
}

}  // namespace
}  // namespace vestran
