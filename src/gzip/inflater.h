// Raw deflate decoders (the compressed body of a gzip member), one per
// library the build found. The gzip framing around them (headers, trailers,
// members) is gzip_source's; a decoder only turns deflate data into bytes and
// keeps the CRC-32 of what it produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vestran {

class Inflater {
 public:
  enum class Outcome {
    more,     // needs more input or more room; call again
    end,      // the final block is complete; `consumed` stops right after it
    damaged,  // the data is no valid deflate stream
  };
  struct Step {
    // Input bytes used, counted from `in`. At `end` it can be negative, down
    // to -kKeepBehind: a decoder that reads ahead may find that the stream
    // ended within bytes an earlier call gave it.
    std::ptrdiff_t consumed = 0;
    std::size_t produced = 0;  // bytes written to `out`
    Outcome outcome = Outcome::more;
  };

  virtual ~Inflater() = default;
  // Start a new deflate stream (a new member).
  virtual void reset() = 0;
  // How many bytes before `in` the caller keeps from earlier calls.
  static constexpr std::size_t kKeepBehind = 8;
  // Decode from `in` into `out`.
  // Given:  in, in_size    input (at most 2^31 bytes a call); the
  //                        kKeepBehind bytes before `in` are those given
  //                        last, as far as there were any
  //         out, out_size  room for output (at most 2^31 bytes a call)
  // Returned: what was used and made. A call with room for output and input
  //   left makes progress (consumes or produces).
  virtual Step inflate(const unsigned char* in, std::size_t in_size, unsigned char* out,
                       std::size_t out_size) = 0;
  // The CRC-32 (gzip's) of everything produced since reset().
  [[nodiscard]] virtual std::uint32_t crc() const noexcept = 0;
  // The CRC-32 of `n` bytes, continuing from `crc` (0 to start).
  [[nodiscard]] virtual std::uint32_t crc32(std::uint32_t crc, const unsigned char* p,
                                            std::size_t n) const noexcept = 0;
  // The library's name ("ISA-L", "zlib").
  [[nodiscard]] virtual const char* name() const noexcept = 0;
};

enum class InflaterKind { isal, zlib };

// That decoder, or null when the build lacks it or its library cannot be
// opened (tests compare the two). Which one a run takes is the seam's
// choice (chosen::make_inflater, seam/path_choice.h).
[[nodiscard]] std::unique_ptr<Inflater> make_inflater(InflaterKind kind);
// The decoders the build found, each defined in its own file
// (fast/isal_inflater.cpp, gzip/inflate_zlib.cpp).
std::unique_ptr<Inflater> make_isal_inflater();
std::unique_ptr<Inflater> make_zlib_inflater();
// Why chosen::make_inflater() gave none: "this vestran was built without gzip",
// that a library opened but could not start (note_inflater_failure), or that
// the libraries it was built with could not be opened.
[[nodiscard]] std::string no_inflater_reason();
// A decoder whose library opened but would not start: `why`, as
// "libz.so.1 is another version than the one it was built with".
void note_inflater_failure(std::string why);
// A decoder that finds no memory for its state ends the run as a failed
// allocation does (base/no_memory.h), never as a missing library.

}  // namespace vestran
