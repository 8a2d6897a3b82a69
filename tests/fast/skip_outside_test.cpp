// The reader's count of lines outside the window in one loop against the
// plain reading: getaline and classify for every line. Both must see the
// same lines in the same order, count the same lines outside, and leave the
// reader where the other would be, on random catalogues with page breaks,
// zero bytes, short, long and joined lines, CR LF ends and every magnitude
// shape, read in blocks of many sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "reading/catalogue_reader.h"
#include "seam/path_choice.h"
#include "support/memory_source.h"
#include "support/test_util.h"

namespace vestran {
namespace {

using test::Random;

std::string random_catalogue(Random& r) {
  std::string out;
  const std::size_t lines = 1 + r.below(3000);
  constexpr std::string_view kMagnitudes[] = {" 9.2", " 5.5", "12.3", "-1.5", " 6.0", " 6.1",
                                              "    ", "1e1 ", " 7. ", "-0.0", "05.9", "+5.0"};
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line(test::kStarLine);
    line = test::with(line, test::column::magnitude, kMagnitudes[r.below(std::size(kMagnitudes))]);
    switch (r.below(40)) {
      case 0: line.resize(r.below(40)); break;                  // short lines
      case 1: line = "N" + line.substr(1); break;               // header lines
      case 2: line.insert(r.below(line.size()), 1, '\f'); break;  // a form feed inside
      case 3: line[r.below(line.size())] = '\0'; break;          // a zero byte
      case 4: line += std::string(100 + r.below(700), 'x'); break;  // long lines
      case 5: line += "\f"; break;                              // joins the next line
      default: break;
    }
    if (r.one_in(30)) line = "\f" + line;  // a page break
    if (r.one_in(2)) line += "\r";
    out += line;
    out += '\n';
  }
  if (r.one_in(2)) out += test::kStarLine;  // a last line without a line feed
  return out;
}

struct Seen {
  std::vector<std::string> lines;  // every line classified one by one, in order
  long outside = 0;                // lines counted outside the window
  bool operator==(const Seen&) const = default;
};

Seen read(const std::string& data, std::size_t block, std::size_t chunk, bool skipping, Random& r,
          long& skipped) {
  RunSettings settings;
  const chosen::LineClassifier classifier(settings, kNoFields);
  CatalogueReader reader(block);
  reader.attach(std::make_unique<test::MemorySource>(data, test::MemorySource::Shape{.chunk = chunk}));
  Seen seen;
  StarRecord star;
  for (int key = 1; key != 0;) {
    if (skipping) {
      const long n = reader.skip_outside(classifier, 1 + static_cast<long>(r.below(300)));
      seen.outside += n;
      skipped += n;
    }
    key = reader.getaline();
    seen.lines.emplace_back(reader.line());
    // Lines outside are only counted: the skipping reading consumes most of
    // them without a getaline.
    if (classifier.classify(reader.line(), star) == LineClass::outside) {
      ++seen.outside;
      seen.lines.pop_back();
    }
  }
  return seen;
}

TEST(skip_outside, counts_what_getaline_and_classify_count) {
  Random r(2026);
  long skipped = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string data = random_catalogue(r);
    const std::size_t block = std::size_t{1} << (8 + r.below(12));
    const std::size_t chunk = 1 + r.below(r.one_in(2) ? 200 : 100000);
    SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block));
    Random unused(0);
    long none = 0;
    const Seen plain = read(data, block, chunk, false, unused, none);
    const Seen skipping = read(data, block, chunk, true, r, skipped);
    ASSERT_EQ(skipping.outside, plain.outside);
    ASSERT_EQ(skipping.lines, plain.lines);
  }
  EXPECT_GT(skipped, 20'000);  // the one-loop way was taken, and often
}

}  // namespace
}  // namespace vestran
