// The deflate decoder of zlib: the baseline every system has.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "inflater.h"
#include "inflater_backends.h"

namespace vestran {
namespace {

// Keeps one zlib stream open across members, with the running CRC and the end flag beside it. It
// is not copyable because a copy would share zlib's internal state and free it a second time.
class ZlibInflater final : public Inflater {
 public:
  ZlibInflater() {
    // Raw deflate (negative window bits): the gzip framing is the caller's.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibInflater() override { inflateEnd(&z_); }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  void reset() override {
    (void)inflateReset(&z_);
    // Cleared together with the stream: a finished_ left set would end the next member at once
    // with no output.
    crc_ = 0;
    finished_ = false;
  }

  Step inflate(const unsigned char* in, std::size_t in_size, unsigned char* out,
               std::size_t out_size) override {
    Step step;
    // Once the stream has ended, further calls use and make nothing and answer end until reset().
    if (finished_) {
      step.outcome = Outcome::end;
      return step;
    }
    const auto limit = static_cast<std::size_t>(INT_MAX);
    z_.next_in = const_cast<unsigned char*>(in);  // zlib never writes to it
    // avail_in is narrower than size_t on 64-bit systems, so larger sizes are capped; the
    // remainder shows up as not consumed and goes into the next call.
    z_.avail_in = static_cast<uInt>(std::min(in_size, limit));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min(out_size, limit));
    const int ret = ::inflate(&z_, Z_NO_FLUSH);
    // zlib gives back whole bytes it did not need, so at Z_STREAM_END this stops right after the
    // deflate data.
    step.consumed = z_.next_in - in;
    step.produced = static_cast<std::size_t>(z_.next_out - out);
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, out, static_cast<uInt>(step.produced)));
    if (ret == Z_STREAM_END) {
      finished_ = true;
      step.outcome = Outcome::end;
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      // Z_BUF_ERROR only means no progress was possible and stays more. Bytes produced before the
      // damage are still reported.
      step.outcome = Outcome::damaged;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
    }
    return step;
  }

  [[nodiscard]] std::uint32_t crc() const noexcept override { return crc_; }
  [[nodiscard]] std::uint32_t crc32(std::uint32_t crc, const unsigned char* p,
                                    std::size_t n) const noexcept override {
    while (n > 0) {
      // Pieces of at most 2^30 bytes fit uInt; 2.5 GiB takes three rounds.
      const auto k = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
      crc = static_cast<std::uint32_t>(::crc32(crc, p, k));
      p += k;
      n -= k;
    }
    return crc;
  }
  [[nodiscard]] const char* name() const noexcept override { return "zlib"; }

 private:
  z_stream z_{};
  std::uint32_t crc_ = 0;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Inflater> make_zlib_inflater() { return std::make_unique<ZlibInflater>(); }

}  // namespace vestran
