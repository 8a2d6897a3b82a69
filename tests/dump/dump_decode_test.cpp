// Reading values back: the printed numbers, and the compact codes read back
// so that the writer's own encoders give the same codes again.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dump_decode.h"
#include "dump_layout.h"
#include "rules/little_endian.h"
#include "rules/numeric.h"
#include "writing/binary_star_file.h"

namespace vestran::dump {
namespace {

std::string scaled(std::int64_t v, int decimals) {
  char buf[32];
  return std::string(buf, put_scaled(buf, v, decimals));
}

std::string flt(float v) {
  char buf[kMaxFloatText];
  return std::string(buf, put_float(buf, v));
}

std::string chars2(const char* two) {
  char buf[16];
  return std::string(buf, put_chars2(buf, reinterpret_cast<const unsigned char*>(two)));
}

TEST(dump_decode, put_scaled_is_exact) {
  struct Row {
    std::int64_t v;
    int decimals;
    const char* text;
  } const rows[] = {{920, 2, "9.20"},     {-150, 2, "-1.50"},  {5, 2, "0.05"},
                    {-5, 2, "-0.05"},     {0, 2, "0.00"},      {-11, 4, "-0.0011"},
                    {32767, 4, "3.2767"}, {-32768, 3, "-32.768"}, {7, 0, "7"},
                    {INT64_MIN, 2, "-92233720368547758.08"}};
  for (const Row& r : rows) EXPECT_EQ(scaled(r.v, r.decimals), r.text) << r.v;
}

TEST(dump_decode, put_float_shortest_fixed) {
  struct Row {
    float v;
    const char* text;
  } const rows[] = {
      {9.2f, "9.2"},
      {-0.0037f, "-0.0037"},
      {0.0001f, "0.0001"},  // fixed, never "1e-04"
      {0.0f, "0"},
      {-0.0f, "-0"},
      {12.582441f, "12.582441"},
      {24.0f, "24"},
      {FLT_MAX, "340282346638528859811704183484516925440"},  // as short as 34028235e31, and exact
      {-std::numeric_limits<float>::denorm_min(),
       "-0.000000000000000000000000000000000000000000001"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Row& r : rows) EXPECT_EQ(flt(r.v), r.text);
  EXPECT_EQ(flt(std::numeric_limits<float>::quiet_NaN()), "nan");
}

// Whatever the bytes of a float field, the text reads back as the same float.
TEST(dump_decode, put_float_reads_back_bit_for_bit) {
  for (std::uint64_t b = 0; b <= 0xFFFFFFFFu; b += 65521) {  // a prime step: every exponent, both signs
    const auto bits = static_cast<std::uint32_t>(b);
    const float v = std::bit_cast<float>(bits);
    if (std::isnan(v)) continue;
    const std::string t = flt(v);
    float back = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << t;
    ASSERT_EQ(r.ptr, t.data() + t.size()) << t;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << t;
  }
}

TEST(dump_decode, put_chars2_never_breaks_a_line) {
  EXPECT_EQ(chars2("K0"), "K0");
  EXPECT_EQ(chars2("  "), "  ");
  EXPECT_EQ(chars2("A "), "A ");
  EXPECT_EQ(chars2("\t\n"), "\\x09\\x0a");
  EXPECT_EQ(chars2("\\\x7f"), "\\x5c\\x7f");
  EXPECT_EQ(chars2("\xff\x00"), "\\xff\\x00");
}

// Decoded values, printed as the dump prints them and read back with the
// writer's atof, give the writer's codes again.
TEST(dump_decode, magnitude_codes_read_back_to_themselves) {
  for (int c = INT16_MIN; c <= INT16_MAX; ++c) {
    const std::string t = scaled(mag_hundredths_of_code(static_cast<std::int16_t>(c)), 2);
    ASSERT_EQ(mag_code(parse_atof(t)), c) << t;
  }
  // The writer's own examples: -1.5 is written as -149 and reads back as -1.50.
  EXPECT_EQ(mag_hundredths_of_code(-149), -150);
  EXPECT_EQ(mag_hundredths_of_code(-139), -140);
  EXPECT_EQ(mag_hundredths_of_code(920), 920);
  EXPECT_EQ(mag_hundredths_of_code(0), 0);
}

TEST(dump_decode, proper_motion_codes_read_back_to_themselves) {
  for (int c = INT16_MIN; c <= INT16_MAX; ++c) {
    const float ra = to_float(parse_atof(scaled(c, 4)));
    const float dec = to_float(parse_atof(scaled(c, 3)));
    ASSERT_EQ(pm_ra_code(ra), c);
    ASSERT_EQ(pm_dec_code(dec), c);
  }
}

// The position codes truncate: a code's value is the low edge of its step,
// and the middle of the step (the printed value plus half a step) is written
// as that code again.
TEST(dump_decode, position_codes_read_back_to_themselves) {
  const RecordLayout layout = make_layout("rd");
  std::vector<char> buf(max_line_length(layout));
  for (int c = 0; c <= 0xFFFF; ++c) {
    const auto code = static_cast<std::uint16_t>(c);
    ASSERT_EQ(ra_hours_of_code(code), c * 24.0 / 65536.0);
    ASSERT_EQ(dec_degrees_of_code(code), c * 180.0 / 65536.0 - 90.0);
    unsigned char rec[4];
    put_u16(reinterpret_cast<char*>(rec), code);
    put_u16(reinterpret_cast<char*>(rec + 2), code);
    const std::string line(buf.data(), put_record_line(layout, 0, rec, buf.data()));
    // "0 \t code \t hours \t code \t degrees \n"
    const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1),
                      t4 = line.find('\t', t3 + 1);
    ASSERT_EQ(line.substr(t1 + 1, t2 - t1 - 1), std::to_string(c));
    const double ra = parse_atof(line.substr(t2 + 1, t3 - t2 - 1));
    const double dec = parse_atof(line.substr(t4 + 1));
    ASSERT_EQ(ra_code(ra + 12.0 / 65536.0), c) << line;
    ASSERT_EQ(dec_code(dec + 90.0 / 65536.0), c) << line;
  }
  // 12 h is written one unit low and reads back just under.
  EXPECT_EQ(ra_code(12.0), 32767);
  EXPECT_EQ(ra_hours_of_code(32767), 11.9996337890625);
  EXPECT_EQ(dec_degrees_of_code(0), -90.0);
  EXPECT_EQ(dec_degrees_of_code(32768), 0.0);
}

std::string line_of(const char* fmt, const std::vector<unsigned char>& record, std::int64_t index = 0) {
  const RecordLayout layout = make_layout(fmt);
  std::vector<char> buf(max_line_length(layout));
  char* end = put_record_line(layout, index, record.data(), buf.data());
  return std::string(buf.data(), end);
}

TEST(dump_decode, record_lines) {
  // 100001, 920, "K0", 12.582441f, -0.5f: the default format.
  EXPECT_EQ(line_of("bnmsRD", {0xa1, 0x86, 0x01, 0x00, 0x98, 0x03, 'K', '0', 0xae, 0x51, 0x49, 0x41,
                               0x00, 0x00, 0x00, 0xbf}),
            "0\t100001\t920\t9.20\tK0\t12.582441\t-0.5\n");
  // Compact position and motion codes beside their values; -1 in "L".
  EXPECT_EQ(line_of("brdpL", {0xff, 0xbf, 0x00, 0x40, 0xf5, 0xff, 0x85, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0x00, 0x00, 0x00, 0x80},
                    378999),
            "378999\t49151\t17.999634\t16384\t-45.0000000\t-11\t-0.0011\t-123\t-0.123\t-1\t-2147483648\n");
}

// The longest values of every kind fit the room max_line_length promises.
TEST(dump_decode, longest_line_fits) {
  const RecordLayout layout = make_layout("nLMmRrDdPpsX");
  std::vector<unsigned char> rec(static_cast<std::size_t>(layout.record_length));
  for (const StoredValue& v : layout.values) {
    unsigned char* p = rec.data() + v.offset;
    switch (v.type) {
      case ValueType::f32: std::memcpy(p, "\x01\x00\x00\x80", 4); break;  // -denorm_min: 48 characters
      case ValueType::i32: std::memcpy(p, "\x00\x00\x00\x80", 4); break;
      case ValueType::i16: std::memcpy(p, "\x00\x80", 2); break;
      case ValueType::u16: std::memcpy(p, "\xff\xff", 2); break;
      case ValueType::chars2: std::memcpy(p, "\xff\xff", 2); break;
    }
  }
  std::vector<char> buf(max_line_length(layout) + 64, '#');
  char* end = put_record_line(layout, INT64_MIN, rec.data(), buf.data());
  EXPECT_LE(static_cast<std::size_t>(end - buf.data()), max_line_length(layout));
}

}  // namespace
}  // namespace vestran::dump
