// The deflate decoder of zlib: the baseline every system has.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>

#include "base/no_memory.h"
#include "gzip/inflater.h"
#include "gzip/loaded_library.h"

namespace vestran {
namespace {

// The library's functions, found when the first gzip catalogue comes.
struct Zlib {
  // decltype leaves its operand unevaluated, so the types follow zlib.h while the program itself
  // needs no link to the library.
  decltype(&::inflateInit2_) init;
  decltype(&::inflateReset) reset;
  decltype(&::inflate) inflate;
  decltype(&::inflateEnd) end;
  decltype(&::crc32) crc32;
};

// The static is initialised once, even with several threads calling, so a null result is
// remembered and the library is not tried again. If load_library() throws for want of memory, the
// static stays unset and a later call starts over.
const Zlib* zlib() {
  static const Zlib* const loaded = []() -> const Zlib* {
    // The order is tied to found[0] to found[4] below: as_function() casts without checking, so a
    // swapped name would be called through the wrong type.
    static constexpr const char* kNames[] = {"inflateInit2_", "inflateReset", "inflate", "inflateEnd",
                                             "crc32"};
    void* found[std::size(kNames)];
    if (!load_library(VESTRAN_ZLIB_SONAME, kNames, std::size(kNames), found)) return nullptr;
    static const Zlib api{as_function<decltype(&::inflateInit2_)>(found[0]),
                          as_function<decltype(&::inflateReset)>(found[1]),
                          as_function<decltype(&::inflate)>(found[2]),
                          as_function<decltype(&::inflateEnd)>(found[3]),
                          as_function<decltype(&::crc32)>(found[4])};
    return &api;
  }();
  return loaded;
}

class ZlibInflater final : public Inflater {
 public:
  explicit ZlibInflater(const Zlib& lib) : lib_(lib) {}
  // Raw deflate (negative window bits): the gzip framing is the caller's.
  // (inflateInit2 is this call, with the header's version and layout.)
  // Returned: zlib's code (Z_OK, Z_MEM_ERROR, Z_VERSION_ERROR, ...).
  int start() {
    // z_ is value-initialised, and its null zalloc and zfree make zlib use its own default
    // allocator.
    const int ret = lib_.init(&z_, -MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    started_ = ret == Z_OK;
    return ret;
  }
  ~ZlibInflater() override {
    if (started_) lib_.end(&z_);
  }
  // A copy would share zlib's internal state through z_, and both destructors would end it.
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  void reset() override {
    (void)lib_.reset(&z_);
    crc_ = 0;
    finished_ = false;
  }

  Step inflate(const unsigned char* in, std::size_t in_size, unsigned char* out,
               std::size_t out_size) override {
    Step step;
    // After the end, further calls use and make nothing until reset() clears the flag.
    if (finished_) {
      step.outcome = Outcome::end;
      return step;
    }
    // zlib counts in uInt, usually 32 bits. The interface allows 2^31 bytes a call, so such an
    // input goes in as 2147483647 and `consumed` shows the caller that a byte is left.
    const auto limit = static_cast<std::size_t>(INT_MAX);
    z_.next_in = const_cast<unsigned char*>(in);  // zlib never writes to it
    z_.avail_in = static_cast<uInt>(std::min(in_size, limit));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min(out_size, limit));
    const int ret = lib_.inflate(&z_, Z_NO_FLUSH);
    step.consumed = z_.next_in - in;
    step.produced = static_cast<std::size_t>(z_.next_out - out);
    // Runs before the outcome is looked at, so crc_ also covers bytes made just before the end or
    // the damage.
    crc_ = static_cast<std::uint32_t>(lib_.crc32(crc_, out, static_cast<uInt>(step.produced)));
    // Z_BUF_ERROR means only that this call could make no progress; the outcome stays `more` and
    // the stream can go on.
    if (ret == Z_STREAM_END) {
      finished_ = true;
      step.outcome = Outcome::end;
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      step.outcome = Outcome::damaged;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
    }
    return step;
  }

  [[nodiscard]] std::uint32_t crc() const noexcept override { return crc_; }
  [[nodiscard]] std::uint32_t crc32(std::uint32_t crc, const unsigned char* p,
                                    std::size_t n) const noexcept override {
    while (n > 0) {
      // Pieces of 2^30 bytes keep the cast from cutting the length: n = 2^32 would become 0 in 32
      // bits, but here takes four rounds, each continuing the CRC of the last.
      const auto k = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
      crc = static_cast<std::uint32_t>(lib_.crc32(crc, p, k));
      p += k;
      n -= k;
    }
    return crc;
  }
  [[nodiscard]] const char* name() const noexcept override { return "zlib"; }

 private:
  const Zlib& lib_;
  z_stream z_{};
  std::uint32_t crc_ = 0;
  bool finished_ = false;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Inflater> make_zlib_inflater() {
  const Zlib* lib = zlib();
  if (lib == nullptr) return nullptr;
  auto inflater = std::make_unique<ZlibInflater>(*lib);
  // On the failing paths started_ is still false, so destroying the inflater does not call
  // inflateEnd.
  switch (const int ret = inflater->start()) {
    case Z_OK: return inflater;
    case Z_MEM_ERROR: no_memory();
    case Z_VERSION_ERROR:
      note_inflater_failure(std::string(VESTRAN_ZLIB_SONAME) + " is another version than the one it was built with");
      return nullptr;
    default:
      note_inflater_failure(std::string(VESTRAN_ZLIB_SONAME) + " failed to start (inflateInit2 gave " +
                            std::to_string(ret) + ")");
      return nullptr;
  }
}

}  // namespace vestran
