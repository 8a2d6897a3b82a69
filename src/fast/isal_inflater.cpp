// FAST LAYER: the deflate decoder of ISA-L (streaming isal_inflate), about
// three times the speed of zlib's on x86-64 and aarch64. Held to the plain
// decoder (zlib) by gzip_source.both_decoders_agree_on_random_streams and the gzip
// fuzz target: every stream zlib reads, it reads to the same bytes. It also
// reads some malformed deflate data zlib rejects (code sets that do not fill
// their code space; gzip_source.isal_takes_incomplete_code_sets), and then only
// what the member's CRC-32 and length vouch for.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>

#include "gzip/inflater.h"
#include "gzip/loaded_library.h"

namespace vestran {
namespace {

// The library's functions, found when the first gzip catalogue comes.
struct Isal {
  decltype(&::isal_inflate_init) inflate_init;
  decltype(&::isal_inflate) inflate;
  decltype(&::crc32_gzip_refl) crc32;
};

const Isal* isal() {
  static const Isal* const loaded = []() -> const Isal* {
    static constexpr const char* kNames[] = {"isal_inflate_init", "isal_inflate", "crc32_gzip_refl"};
    void* found[std::size(kNames)];
    if (!load_library(VESTRAN_ISAL_SONAME, kNames, std::size(kNames), found)) return nullptr;
    static const Isal api{as_function<decltype(&::isal_inflate_init)>(found[0]),
                          as_function<decltype(&::isal_inflate)>(found[1]),
                          as_function<decltype(&::crc32_gzip_refl)>(found[2])};
    return &api;
  }();
  return loaded;
}

class IsalInflater final : public Inflater {
 public:
  explicit IsalInflater(const Isal& lib) : lib_(lib), state_(std::make_unique<inflate_state>()) {
    reset();
  }

  void reset() override {
    lib_.inflate_init(state_.get());
    // The CRC-32 of the output, kept by the decoder; the gzip header and
    // trailer are read by the caller.
    state_->crc_flag = ISAL_GZIP_NO_HDR;
  }

  Step inflate(const unsigned char* in, std::size_t in_size, unsigned char* out,
               std::size_t out_size) override {
    inflate_state& st = *state_;
    Step step;
    if (st.block_state == ISAL_BLOCK_FINISH) {
      step.outcome = Outcome::end;
      return step;
    }
    const auto limit = static_cast<std::size_t>(INT_MAX);
    st.next_in = const_cast<unsigned char*>(in);  // the library never writes to it
    st.avail_in = static_cast<std::uint32_t>(std::min(in_size, limit));
    st.next_out = out;
    st.avail_out = static_cast<std::uint32_t>(std::min(out_size, limit));
    const int ret = lib_.inflate(&st);
    step.consumed = st.next_in - in;
    step.produced = static_cast<std::size_t>(st.next_out - out);
    if (ret < 0 || ret == ISAL_NEED_DICT) {
      step.outcome = Outcome::damaged;
    } else if (st.block_state == ISAL_BLOCK_FINISH) {
      // The decoder reads whole 64-bit words ahead: the bytes still in its
      // bit buffer follow the stream (the last partial byte is padding).
      step.consumed -= st.read_in_length / 8;
      step.outcome = Outcome::end;
    }
    return step;
  }

  [[nodiscard]] std::uint32_t crc() const noexcept override { return state_->crc; }
  [[nodiscard]] std::uint32_t crc32(std::uint32_t crc, const unsigned char* p,
                                    std::size_t n) const noexcept override {
    while (n > 0) {
      const auto k = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 30));
      crc = lib_.crc32(crc, p, k);
      p += k;
      n -= k;
    }
    return crc;
  }
  [[nodiscard]] const char* name() const noexcept override { return "ISA-L"; }

 private:
  const Isal& lib_;
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::unique_ptr<Inflater> make_isal_inflater() {
  const Isal* lib = isal();
  if (lib == nullptr) return nullptr;
  return std::make_unique<IsalInflater>(*lib);
}

}  // namespace vestran
