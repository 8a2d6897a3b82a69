// A catalogue's bytes from memory, as a ByteSource: the one stand-in for a
// file that the unit tests, the fuzz targets and the benchmark read from.
// The bytes come in pieces shaped as a test asks (a first read of its own,
// a largest piece, pieces of a drawn size, offsets no read crosses) and end
// at their end, or in a read error at a chosen offset.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/byte_source.h"

namespace vestran::test {

// How a MemorySource hands its bytes out. Every limit applies at once: a
// read gives the fewest bytes any of them allows (but at least one before
// the end).
struct MemoryShape {
  static constexpr std::size_t kAll = SIZE_MAX;
  std::size_t chunk = kAll;  // at most this many bytes a read
  std::size_t first = kAll;  // at most this many on the first read
  // From this offset on every read fails with EIO (kAll: never; the size of
  // the bytes: a read error in place of the end).
  std::size_t fail_at = kAll;
  std::vector<std::size_t> cuts = {};       // ascending offsets that no read crosses
  std::function<std::size_t()> piece = {};  // each read's own limit, drawn afresh
};

class MemorySource : public ByteSource {
 public:
  using Shape = MemoryShape;
  static constexpr std::size_t kAll = MemoryShape::kAll;

  // Owns a copy of `bytes`.
  explicit MemorySource(std::string bytes, Shape shape = {})
      : owned_(std::move(bytes)), bytes_(owned_), shape_(std::move(shape)) {}
  // Reads `bytes`, which the caller keeps alive (a large stream, read many
  // times): MemorySource(MemorySource::borrowed, bytes).
  struct Borrowed {};
  static constexpr Borrowed borrowed{};
  MemorySource(Borrowed, std::string_view bytes, Shape shape = {}) : bytes_(bytes), shape_(std::move(shape)) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  long read(char* into, std::size_t n) override {
    ++reads_;
    if (pos_ >= shape_.fail_at) {
      errno = EIO;
      return -1;
    }
    std::size_t k = std::min({n, bytes_.size() - pos_, shape_.fail_at - pos_, shape_.chunk});
    if (reads_ == 1) k = std::min(k, shape_.first);
    if (shape_.piece) k = std::min(k, std::max<std::size_t>(shape_.piece(), 1));
    while (next_cut_ < shape_.cuts.size() && shape_.cuts[next_cut_] <= pos_) ++next_cut_;
    if (next_cut_ < shape_.cuts.size()) k = std::min(k, shape_.cuts[next_cut_] - pos_);
    std::memcpy(into, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

  [[nodiscard]] std::size_t delivered() const noexcept { return pos_; }  // bytes given so far
  [[nodiscard]] int reads() const noexcept { return reads_; }             // calls of read()

 private:
  std::string owned_;
  std::string_view bytes_;
  Shape shape_;
  std::size_t pos_ = 0;
  int reads_ = 0;
  std::size_t next_cut_ = 0;
};

}  // namespace vestran::test
