// gzip input: the catalogue's bytes as they come out of a gzip file, member
// after member, for the catalogue reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/stop.h"
#include "gzip/inflater.h"
#include "rules/byte_source.h"

namespace vestran {

// Inflates a gzip stream read from another source.
//  - Members follow one another as one stream (`cat a.gz b.gz` reads as the
//    two files' contents one after the other), each with its header checked
//    (method 8, no reserved flag, the header CRC when present) and its
//    trailer (CRC-32 and length of the member's bytes).
//  - After the last member only zero bytes may follow (padding, as left by
//    tapes and some copying tools): they are ignored and note() says so.
//    Anything else there is an error, like a damaged member.
//  - A damaged or cut-off stream makes read() fail with errno EBADMSG after
//    everything decoded before the damage was delivered; note() tells what
//    was found and in which member. A read error of the compressed source
//    is passed on as it is.
//  - A stop ends the input as a stop does on raw input: once a stop signal
//    has come (stop->signal(), asked on whatever thread reads this),
//    read() gives 0 and interrupted() is true, also while long stretches of
//    input produce no output.
class GzipSource final : public ByteSource {
 public:
  static constexpr std::size_t kInputBlock = 128 * 1024;

  GzipSource(std::unique_ptr<ByteSource> compressed, std::unique_ptr<Inflater> inflater,
             const Stop* stop = nullptr);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  long read(char* into, std::size_t n) override;
  [[nodiscard]] bool interrupted() const noexcept override { return interrupted_; }
  [[nodiscard]] std::string note() const override { return note_; }

 private:
  enum class State { header, body, trailer, between, zeros, done, failed };
  // Reads on; false when nothing more came (end, error or stop).
  bool refill();
  // One step of read() in each state; each consumes what input there is.
  void read_header();
  std::size_t inflate_body(unsigned char* out, std::size_t n);
  void read_trailer();
  void between_members();
  void skip_zeros();
  void input_ended();
  bool header_byte(unsigned char b);
  bool fixed_header_byte(unsigned char b);
  bool next_field();
  void fail(std::string why);
  [[nodiscard]] std::string member_name() const;  // "gzip member N"

  std::unique_ptr<ByteSource> compressed_;
  std::unique_ptr<Inflater> inflater_;
  const Stop* stop_;
  // The compressed bytes: [0, in_end_) read, [in_pos_, in_end_) not used
  // yet; the kKeepBehind bytes before in_pos_ are kept across a refill.
  std::unique_ptr<unsigned char[]> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool input_ended_ = false;
  bool interrupted_ = false;
  State state_ = State::header;
  int errno_ = 0;
  std::string note_;
  // The member being read, counted from 1.
  std::uint64_t member_ = 1;
  std::uint32_t member_size_ = 0;  // bytes produced, modulo 2^32
  // The header: how many bytes of its current field have been read, its
  // flags, the extra field's length, and the CRC of the header so far.
  enum class Field { fixed, extra_length, extra, name, comment, header_crc };
  Field field_ = Field::fixed;
  std::size_t field_pos_ = 0;
  unsigned flags_ = 0;
  std::size_t extra_left_ = 0;
  std::uint32_t header_crc_ = 0;
  unsigned char scratch_[8] = {};
  std::uint64_t zeros_ = 0;  // zero bytes after the last member
};

}  // namespace vestran
