// Outputs of many mebibytes, written in blocks of every size: whatever the
// file was (new, replaced, with a second name, appended to), every byte
// lands where it was written, a replacement shows nothing under the name
// before it is committed, and no temporary file is left beside it. The
// write-out to disk that a replacement starts as it goes, and the blocks
// held back until they end on a block boundary of the file, must change
// none of this.
#include "writing/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vestran {
namespace {

const OutputTarget::Notify kNoNotes = nullptr;

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes that differ from page to page and within a page, so that a block
// written at the wrong offset shows.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 4096);
  return s;
}

enum class Before { missing, one_name, two_names, appended };

struct Case {
  const char* name;
  Before before;
};

class output_file_blocks : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vestran-output-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    out_ = dir_ / "out.bin";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // out.bin as the case has it before the run (with other.bin as its
  // second name), opened and started for the run's writes.
  void open_out(const Case& c, OutputFile& file) {
    if (c.before != Before::missing) write_file(out_, old_);
    if (c.before == Before::two_names) fs::create_hard_link(out_, dir_ / "other.bin");
    const auto mode = append(c) ? OutputFile::Mode::append : OutputFile::Mode::replace;
    ASSERT_EQ(file.open(out_.string(), mode, false, nullptr, &kNoNotes), OutputFile::Opened::ok);
    ASSERT_TRUE(file.start(nullptr));
  }
  static bool append(const Case& c) { return c.before == Before::appended; }

  fs::path dir_;
  fs::path out_;
  const std::string old_ = std::string(3 << 20, 'o') + "old end";
};

TEST_P(output_file_blocks, land_where_they_were_written) {
  const Case& c = GetParam();
  const fs::path& out = out_;
  const std::string& old = old_;
  OutputFile file;
  ASSERT_NO_FATAL_FAILURE(open_out(c, file));

  // Over two write-out steps of 4 MiB and not a whole number of pages,
  // through both ways in: write() and reserve() + commit().
  const std::string bytes = pattern((9 << 20) + 4321);
  // Reserved: 4093, 17, the largest reservation and one byte more (which
  // writes the buffer out short of a block end).
  const std::size_t sizes[] = {1,     4093,  65537,  300001, 262144, 17,
                               44,    OutputFile::kMaxReserve, 3, OutputFile::kMaxReserve + 1};
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], bytes.size() - at);
    if (n <= OutputFile::kBufferSize && i % 2 == 1) {
      std::copy_n(bytes.data() + at, n, file.reserve(n));
      file.commit(n);
    } else {
      file.write({bytes.data() + at, n});
    }
    at += n;
  }
  file.flush();
  EXPECT_FALSE(file.failed());
  if (c.before == Before::one_name) {
    EXPECT_EQ(read_file(out), old) << "the replacement showed before it was committed";
  }
  std::string expected = append(c) ? old + bytes : bytes;
  if (!append(c)) {
    file.write_at(5, "HEAD");  // as the count header is written last
    expected.replace(5, 4, "HEAD");
  }

  OutputFile::Left left;
  ASSERT_EQ(file.close(left), OutputFile::Closed::ok);
  const std::string got = read_file(out);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "first difference at byte "
                               << std::mismatch(got.begin(), got.end(), expected.begin()).first -
                                      got.begin();
  if (c.before == Before::two_names) {
    EXPECT_TRUE(read_file(dir_ / "other.bin") == expected);
  }

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> want = c.before == Before::two_names
                                            ? std::vector<std::string>{"other.bin", "out.bin"}
                                            : std::vector<std::string>{"out.bin"};
  EXPECT_EQ(names, want);
}

// The kernel takes whole, aligned blocks into the page cache in large
// folios: records committed one by one reach the file only in blocks that
// end on a multiple of the block size, the first one of an append included.
TEST_P(output_file_blocks, reach_the_file_in_whole_aligned_blocks) {
  const Case& c = GetParam();
  OutputFile file;
  ASSERT_NO_FATAL_FAILURE(open_out(c, file));
  const off_t start = append(c) ? static_cast<off_t>(old_.size()) : 0;
  const auto size_now = [&file] {
    struct stat st {};
    EXPECT_EQ(fstat(file.target().fd(), &st), 0);
    return st.st_size;
  };
  const std::string record = pattern(44);
  std::int64_t sizes_seen = 0;
  off_t last = start;
  for (int i = 0; i < 30000; ++i) {  // 1.3 MB: five blocks and more
    std::copy(record.begin(), record.end(), file.reserve(record.size()));
    file.commit(record.size());
    if (i % 1000 == 999) file.write_zeros(5);
    const off_t now = size_now();
    if (now == last) continue;
    ++sizes_seen;
    EXPECT_EQ(now % static_cast<off_t>(OutputFile::kBufferSize), 0) << "after record " << i;
    last = now;
  }
  EXPECT_GE(sizes_seen, 4);
  file.flush();
  EXPECT_EQ(size_now(), start + 30000 * 44 + 30 * 5);
  OutputFile::Left left;
  ASSERT_EQ(file.close(left), OutputFile::Closed::ok);
}

INSTANTIATE_TEST_SUITE_P(, output_file_blocks,
                         ::testing::Values(Case{"new_file", Before::missing},
                                           Case{"replaced", Before::one_name},
                                           Case{"replaced_in_place", Before::two_names},
                                           Case{"appended", Before::appended}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vestran
