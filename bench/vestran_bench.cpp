// Micro-benchmarks of the per-line work of a run: the line scan, the
// magnitude test, the field decoding, every binary field encoding and the two
// kinds of text line. They guide the work on the hot paths; the targets of the
// program as a whole are measured by bench/run.sh.
//
// The lines are those of the shipped sample catalogue (data/sample.dat),
// repeated in memory; pass --sample FILE to use another catalogue.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "fast/fast_line_classifier.h"
#include "fast/fast_star_line.h"
#include "fast/fast_text_line.h"
#include "reading/catalogue_reader.h"
#include "rules/numeric.h"
#include "seam/path_choice.h"
#include "support/memory_source.h"
#include "writing/binary_star_file.h"
#include "writing/text_star_file.h"

#ifndef VESTRAN_SAMPLE_CATALOGUE
#define VESTRAN_SAMPLE_CATALOGUE "data/sample.dat"
#endif

namespace {

using namespace vestran;

std::string g_sample_path = VESTRAN_SAMPLE_CATALOGUE;

const std::string& sample_bytes() {
  static const std::string bytes = [] {
    std::ifstream in(g_sample_path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.empty()) {
      std::fprintf(stderr, "vestran_bench: cannot read %s\n", g_sample_path.c_str());
      std::exit(1);
    }
    return s;
  }();
  return bytes;
}

// The star lines of the sample (without CR LF and form feeds).
const std::vector<std::string>& star_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    std::istringstream in(sample_bytes());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '\f') line.erase(0, 1);
      if (line.size() > 32 && line[0] != 'N') v.push_back(line);
    }
    return v;
  }();
  return lines;
}

std::vector<StarRecord> decoded_stars() {
  std::vector<StarRecord> v;
  for (const std::string& line : star_lines()) {
    StarRecord star;
    star.br = magnitude_of(line);
    decode_fields(line, star, kAllFields);
    v.push_back(star);
  }
  return v;
}

// The sample repeated to about 8 MB, read from memory in blocks.
const std::string& big_catalogue() {
  static const std::string bytes = [] {
    std::string s;
    while (s.size() < (8u << 20)) s += sample_bytes();
    return s;
  }();
  return bytes;
}

// getaline over the whole in-memory catalogue: the line scan alone.
void BM_LineScan(benchmark::State& state) {
  const std::string& bytes = big_catalogue();
  for (auto _ : state) {
    CatalogueReader reader;
    reader.attach(std::make_unique<test::MemorySource>(test::MemorySource::borrowed, bytes));
    std::size_t total = 0;
    while (reader.getaline() != 0) total += reader.line().size();
    total += reader.line().size();
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LineScan)->Unit(benchmark::kMillisecond);

// The line scan plus the shape test and the magnitude window of the default
// run (-99 < m <= 6, bnmsRD): what every line outside the window costs, and
// the decoding of the stars of the sample inside it.
void BM_ScanAndClassify(benchmark::State& state) {
  const std::string& bytes = big_catalogue();
  RunSettings settings;
  settings.fmtmp = "nmsRD";
  settings.iBIN = 1;
  const chosen::LineClassifier classifier(settings, fields_needed(settings));
  for (auto _ : state) {
    CatalogueReader reader;
    reader.attach(std::make_unique<test::MemorySource>(test::MemorySource::borrowed, bytes));
    StarRecord star;
    long selected = 0;
    int more = 1;
    while (more != 0) {
      more = reader.getaline();
      selected += classifier.classify(reader.line(), star) == LineClass::selected;
    }
    benchmark::DoNotOptimize(selected);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ScanAndClassify)->Unit(benchmark::kMillisecond);

// atof of the typical catalogue fields.
void BM_ParseAtof(benchmark::State& state) {
  static const char* const kFields[] = {" 9.2", "12.3", "-1.5", "16", "43", "56.215", "06",
                                        "38.64", "-0.0037", "-0.004", "+0.0000", "+0.312"};
  for (auto _ : state) {
    for (const char* f : kFields) benchmark::DoNotOptimize(parse_atof(f));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kFields)));
}
BENCHMARK(BM_ParseAtof);

// Every field of a star line (the text line and "L" together need them all),
// by the plain rules and by the fast field readers.
void BM_DecodeStar(benchmark::State& state, bool fast_path) {
  const auto& lines = star_lines();
  StarRecord star;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      if (fast_path) {
        fast::decode_fields(line, star, kAllFields);
      } else {
        decode_fields(line, star, kAllFields);
      }
      benchmark::DoNotOptimize(star);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK_CAPTURE(BM_DecodeStar, plain, false);
BENCHMARK_CAPTURE(BM_DecodeStar, fast, true);

// One binary field code (or a whole format) for every star of the sample.
void BM_EncodeFields(benchmark::State& state, const char* codes) {
  const std::vector<StarRecord> stars = decoded_stars();
  char out[256];
  for (auto _ : state) {
    for (const StarRecord& s : stars) {
      benchmark::DoNotOptimize(encode_fields(codes, s, out));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stars.size()));
}
BENCHMARK_CAPTURE(BM_EncodeFields, n, "n");
BENCHMARK_CAPTURE(BM_EncodeFields, L, "L");
BENCHMARK_CAPTURE(BM_EncodeFields, M, "M");
BENCHMARK_CAPTURE(BM_EncodeFields, m, "m");
BENCHMARK_CAPTURE(BM_EncodeFields, R, "R");
BENCHMARK_CAPTURE(BM_EncodeFields, r, "r");
BENCHMARK_CAPTURE(BM_EncodeFields, D, "D");
BENCHMARK_CAPTURE(BM_EncodeFields, d, "d");
BENCHMARK_CAPTURE(BM_EncodeFields, P, "P");
BENCHMARK_CAPTURE(BM_EncodeFields, p, "p");
BENCHMARK_CAPTURE(BM_EncodeFields, s, "s");
BENCHMARK_CAPTURE(BM_EncodeFields, nmsRD, "nmsRD");
BENCHMARK_CAPTURE(BM_EncodeFields, nLMmRrDdPps, "nLMmRrDdPps");

// The fast layer's reading and encoding of a star line in one call, as a
// binary-only run makes it: for the default run's format, for every field,
// and for the codes L and P alone.
void BM_EncodeLine(benchmark::State& state, const char* codes) {
  const auto& lines = star_lines();
  RunSettings settings;
  settings.iBIN = 1;
  settings.fmtmp = codes;
  const unsigned fields = fields_needed(settings);
  const fast::RecordEncoder encoder(codes);
  char out[256];
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::size_t n = 0;
      benchmark::DoNotOptimize(encoder.encode_line(line, fields, out, n));
      benchmark::DoNotOptimize(n);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK_CAPTURE(BM_EncodeLine, nmsRD, "nmsRD");
BENCHMARK_CAPTURE(BM_EncodeLine, nLMmRrDdPps, "nLMmRrDdPps");
BENCHMARK_CAPTURE(BM_EncodeLine, L, "L");
BENCHMARK_CAPTURE(BM_EncodeLine, P, "P");

// The formatted text line.
void BM_FormatTextLine(benchmark::State& state) {
  const std::vector<StarRecord> stars = decoded_stars();
  char out[kMaxTextLine];
  for (auto _ : state) {
    for (const StarRecord& s : stars) {
      benchmark::DoNotOptimize(chosen::format_text_line(s, out));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stars.size()));
}
BENCHMARK(BM_FormatTextLine);

// printf's "%+10.7f" alone, the widest number of the line.
void BM_FormatFixed(benchmark::State& state) {
  const std::vector<StarRecord> stars = decoded_stars();
  char out[kMaxFixedLength];
  for (auto _ : state) {
    for (const StarRecord& s : stars) {
      benchmark::DoNotOptimize(fast::format_fixed(out, s.dec, 7, true, 10));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stars.size()));
}
BENCHMARK(BM_FormatFixed);

// The copied line.
void BM_FormatCopyLine(benchmark::State& state) {
  const auto& lines = star_lines();
  char out[kCopyWidth + 1];
  for (auto _ : state) {
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(format_copy_line(line, out));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_FormatCopyLine);

}  // namespace

int main(int argc, char** argv) {
  // Our own option first; the rest belongs to Google Benchmark.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
      g_sample_path = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  (void)sample_bytes();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
