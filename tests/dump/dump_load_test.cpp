// vestran-dump end to end, loading elsewhere: the C struct and the numpy
// dtype it prints read the file vestran wrote, with the values it dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "all_codes_record.h"  // vestran-dump --c-struct bh2nLMmRrDdPpsX, made by the build
#include "dump_support.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace dump_test;

// ---------------------------------------------------------------------------
// Loading a file elsewhere

// The struct printed by --c-struct reads the file vestran wrote, field for
// field the same values as the dump.
TEST(dump_cli, c_struct_reads_the_file) {
  static_assert(sizeof(vestran_record) == 46 && VESTRAN_RECORD_SIZE == 46);
  static_assert(VESTRAN_RECORD_OFFSET == 6);
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), "bh2nLMmRrDdPpsX"));
  const std::string bytes = dir.read("out.bin");
  const Table t = parse_dump(run_dump(dir, {"out.bin", "bh2nLMmRrDdPpsX"}).out);
  ASSERT_EQ(t.rows.size(), 9u);
  std::map<std::string, std::size_t> col;
  for (std::size_t j = 0; j < t.names.size(); ++j) col[t.names[j]] = j;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    vestran_record rec;
    std::memcpy(&rec, bytes.data() + VESTRAN_RECORD_OFFSET + i * sizeof rec, sizeof rec);
    // Members of a packed struct are read by value: a reference to one may
    // be misaligned.
    auto v = [](auto member) { return member; };
    const std::vector<std::string>& row = t.rows[i];
    auto num = [&](const char* name) { return std::strtod(row.at(col.at(name)).c_str(), nullptr); };
    auto flt = [&](const char* name) { return std::strtof(row.at(col.at(name)).c_str(), nullptr); };
    EXPECT_EQ(v(rec.number), num("number"));
    EXPECT_EQ(v(rec.ra_ms), num("ra_ms"));
    EXPECT_EQ(v(rec.dec_mas), num("dec_mas"));
    EXPECT_EQ(v(rec.mag), flt("mag"));
    EXPECT_EQ(v(rec.mag_code), num("mag_code"));
    EXPECT_EQ(v(rec.ra_h), flt("ra_h"));
    EXPECT_EQ(v(rec.ra_code), num("ra_code"));
    EXPECT_EQ(v(rec.dec_deg), flt("dec_deg"));
    EXPECT_EQ(std::signbit(v(rec.dec_deg)), std::signbit(flt("dec_deg")));
    EXPECT_EQ(v(rec.dec_code), num("dec_code"));
    EXPECT_EQ(v(rec.pm_ra_s_yr), flt("pm_ra_s_yr"));
    EXPECT_EQ(v(rec.pm_dec_as_yr), flt("pm_dec_as_yr"));
    EXPECT_EQ(v(rec.pm_ra_code), num("pm_ra_code"));
    EXPECT_EQ(v(rec.pm_dec_code), num("pm_dec_code"));
    EXPECT_EQ(std::string(rec.sptype, 2), unescape(row.at(col.at("sptype"))));
    EXPECT_EQ(rec.pad[0], 0);
    EXPECT_EQ(rec.pad[1], 0);
  }
}

// A python3 that can import numpy: the system's first (a python on PATH may
// be one without the system's packages).
std::optional<fs::path> python_with_numpy() {
  std::vector<fs::path> candidates = {"/usr/bin/python3", "/usr/local/bin/python3"};
  if (const char* path = std::getenv("PATH")) {
    for (const std::string& dir : split(path, ':')) {
      if (!dir.empty()) candidates.push_back(fs::path(dir) / "python3");
    }
  }
  for (const fs::path& p : candidates) {
    if (access(p.c_str(), X_OK) != 0) continue;
    TempDir dir;
    RunOptions o;
    o.args = {"-c", "import numpy"};
    if (run(p, dir, o).status() == Status::exited(0)) return p;
  }
  return std::nullopt;
}

// numpy.fromfile(FILE, <the --dtype line>) loads the file vestran wrote with
// the values the dump prints (bit for bit for the floats).
TEST(dump_cli, numpy_loads_the_file_with_the_printed_dtype) {
  const std::optional<fs::path> python = python_with_numpy();
  if (!python) GTEST_SKIP() << "no python3 with numpy; the --dtype text is checked by dump_layout tests";
  for (const char* fmt : {"bh2nLMmRrDdPpsX", "bnmsRD", "b4xXLr", "bnnMmss"}) {
    SCOPED_TRACE(fmt);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(write_both(dir, fixture("stars.dat"), fmt));
    const RunResult dtype = run_dump(dir, {"--dtype", fmt});
    ASSERT_EQ(dtype.status(), Status::exited(0)) << dtype.describe();
    const RunResult dump = run_dump(dir, {"out.bin", fmt});
    ASSERT_EQ(dump.status(), Status::exited(0)) << dump.describe();
    dir.write("dump.tsv", dump.out);
    dir.write("dtype.txt", dtype.out);
    RunOptions o;
    o.args = {std::string(DUMP_FIXTURES) + "/numpy_load.py", "out.bin", "dtype.txt", "dump.tsv",
              std::string(fmt).find('h') != std::string::npos ? "count" : "nocount"};
    const RunResult r = run(*python, dir, o);
    EXPECT_EQ(r.status(), Status::exited(0)) << r.describe();
    EXPECT_EQ(r.out, "9 records match\n") << r.describe();
  }
}

}  // namespace
