#include "gzip/gzip_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>


namespace vestran {
namespace {

// The fixed part of a member header: ID1 ID2 CM FLG MTIME(4) XFL OS.
constexpr std::size_t kFixedHeader = 10;
constexpr unsigned char kId1 = 0x1f, kId2 = 0x8b, kDeflate = 8;
constexpr unsigned kFlagHeaderCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08,
                   kFlagComment = 0x10, kFlagsReserved = 0xe0;

std::uint32_t le32(const unsigned char* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

GzipSource::GzipSource(std::unique_ptr<ByteSource> compressed, std::unique_ptr<Inflater> inflater,
                       const Stop* stop)
    : compressed_(std::move(compressed)),
      inflater_(std::move(inflater)),
      stop_(stop),
      in_(new unsigned char[Inflater::kKeepBehind + kInputBlock]) {
  inflater_->reset();
}

GzipSource::~GzipSource() = default;

void GzipSource::fail(std::string why) {
  state_ = State::failed;
  errno_ = EBADMSG;
  note_ = std::move(why);
}

bool GzipSource::refill() {
  if (input_ended_) return false;
  // Keep the last bytes: a decoder that reads ahead may give some back.
  const std::size_t keep = std::min(Inflater::kKeepBehind, in_end_);
  std::memmove(in_.get(), in_.get() + in_end_ - keep, keep);
  in_pos_ = in_end_ = keep;
  const long got = compressed_->read(reinterpret_cast<char*>(in_.get()) + keep, kInputBlock);
  if (got > 0) {
    in_end_ += static_cast<std::size_t>(got);
    return true;
  }
  input_ended_ = true;
  if (got < 0) {
    state_ = State::failed;
    errno_ = errno;
  } else if (compressed_->interrupted()) {
    interrupted_ = true;
  }
  return false;
}

std::string GzipSource::member_name() const { return "gzip member " + std::to_string(member_); }

// After a header field: the next field its flags announce. Returned: true
// when there is none, the header is complete.
bool GzipSource::next_field() {
  field_pos_ = 0;
  if (field_ < Field::extra_length && (flags_ & kFlagExtra) != 0) {
    field_ = Field::extra_length;
  } else if (field_ < Field::name && (flags_ & kFlagName) != 0) {
    field_ = Field::name;
  } else if (field_ < Field::comment && (flags_ & kFlagComment) != 0) {
    field_ = Field::comment;
  } else if (field_ < Field::header_crc && (flags_ & kFlagHeaderCrc) != 0) {
    field_ = Field::header_crc;
  } else {
    return true;
  }
  return false;
}

// One byte of the fixed part: the two magic bytes, the method, the flags.
bool GzipSource::fixed_header_byte(unsigned char b) {
  scratch_[0] = b;
  if ((field_pos_ == 0 && b != kId1) || (field_pos_ == 1 && b != kId2)) {
    fail(member_ == 1 ? std::string("no gzip data")
                      : "bytes that are no gzip member after member " + std::to_string(member_ - 1));
    return false;
  }
  if (field_pos_ == 2 && b != kDeflate) {
    fail(member_name() + " uses compression method " + std::to_string(b) + ", not deflate");
    return false;
  }
  if (field_pos_ == 3) {
    flags_ = b;
    if ((flags_ & kFlagsReserved) != 0) {
      fail(member_name() + " has reserved header flags set");
      return false;
    }
  }
  if (++field_pos_ == kFixedHeader) return next_field();
  return false;
}

// One byte of a member header. Returned: true when the header is complete.
bool GzipSource::header_byte(unsigned char b) {
  if (field_ != Field::header_crc) header_crc_ = inflater_->crc32(header_crc_, &b, 1);
  switch (field_) {
    case Field::fixed:
      return fixed_header_byte(b);
    case Field::extra_length:
      scratch_[field_pos_] = b;
      if (++field_pos_ == 2) {
        extra_left_ = static_cast<std::size_t>(scratch_[0]) | static_cast<std::size_t>(scratch_[1]) << 8;
        field_pos_ = 0;
        field_ = Field::extra;
        if (extra_left_ == 0) return next_field();
      }
      return false;
    case Field::extra:
      if (--extra_left_ == 0) return next_field();
      return false;
    case Field::name:
    case Field::comment:
      if (b == 0) return next_field();
      return false;
    case Field::header_crc:
      scratch_[field_pos_] = b;
      if (++field_pos_ == 2) {
        const unsigned want = static_cast<unsigned>(scratch_[0]) | static_cast<unsigned>(scratch_[1]) << 8;
        if (want != (header_crc_ & 0xffffu)) {
          fail(member_name() + " has a damaged header (header CRC)");
          return false;
        }
        return true;
      }
      return false;
  }
  return false;
}

// The compressed input has ended (or failed, or was stopped) with the
// stream in its current state.
void GzipSource::input_ended() {
  if (state_ == State::failed || interrupted_) return;
  switch (state_) {
    case State::header:
      fail("the gzip data ends inside the header of member " + std::to_string(member_));
      break;
    case State::trailer:
      fail("the gzip data ends inside the trailer of member " + std::to_string(member_));
      break;
    case State::zeros:
      note_ = std::to_string(zeros_) + " zero bytes after the last gzip member ignored";
      state_ = State::done;
      break;
    default:
      state_ = State::done;
      break;
  }
}

void GzipSource::read_header() {
  while (in_pos_ < in_end_ && state_ == State::header) {
    if (header_byte(in_[in_pos_++])) state_ = State::body;
  }
}

// Inflates what input there is into out[0, n). Returned: the bytes made.
std::size_t GzipSource::inflate_body(unsigned char* out, std::size_t n) {
  const Inflater::Step step = inflater_->inflate(in_.get() + in_pos_, in_end_ - in_pos_, out, n);
  if (step.consumed < -static_cast<std::ptrdiff_t>(std::min(in_pos_, Inflater::kKeepBehind)) ||
      step.consumed > static_cast<std::ptrdiff_t>(in_end_ - in_pos_)) {
    fail(member_name() + " is damaged (its deflate data)");
    return 0;
  }
  in_pos_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(in_pos_) + step.consumed);
  member_size_ += static_cast<std::uint32_t>(step.produced);
  if (step.outcome == Inflater::Outcome::damaged) {
    fail(member_name() + " is damaged (its deflate data)");
  } else if (step.outcome == Inflater::Outcome::end) {
    state_ = State::trailer;
    field_pos_ = 0;
  } else if (step.consumed == 0 && step.produced == 0) {
    // Nothing more to be had from this input: read on, or it is cut off.
    if (in_pos_ < in_end_) {
      fail(member_name() + " is damaged (its deflate data)");
    } else if (!refill() && state_ != State::failed && !interrupted_) {
      fail("the gzip data ends inside member " + std::to_string(member_));
    }
  }
  return step.produced;
}

// The member's trailer: the CRC-32 and the length of its bytes.
void GzipSource::read_trailer() {
  while (in_pos_ < in_end_ && field_pos_ < 8) scratch_[field_pos_++] = in_[in_pos_++];
  if (field_pos_ == 8) {
    if (le32(scratch_) != inflater_->crc()) {
      fail(member_name() + " is damaged (its CRC does not match)");
    } else if (le32(scratch_ + 4) != member_size_) {
      fail(member_name() + " is damaged (its length does not match)");
    } else {
      state_ = State::between;
    }
  }
}

// After a member: another member, or zero bytes to the end.
void GzipSource::between_members() {
  if (in_[in_pos_] == 0) {
    state_ = State::zeros;
    return;
  }
  ++member_;
  member_size_ = 0;
  field_ = Field::fixed;
  field_pos_ = 0;
  header_crc_ = 0;
  inflater_->reset();
  state_ = State::header;
}

void GzipSource::skip_zeros() {
  while (in_pos_ < in_end_ && in_[in_pos_] == 0) {
    ++in_pos_;
    ++zeros_;
  }
  if (in_pos_ < in_end_) {
    fail("bytes that are no gzip member after member " + std::to_string(member_) +
         " (after zero bytes)");
  }
}

long GzipSource::read(char* into, std::size_t n) {
  auto* out = reinterpret_cast<unsigned char*>(into);
  std::size_t made = 0;
  while (made == 0 && n > 0) {
    if (state_ == State::failed) {
      errno = errno_;
      return -1;
    }
    if (state_ == State::done || interrupted_) return 0;
    // Input that yields no output for long (empty blocks, empty members)
    // must not hold a stop back.
    if (stop_ != nullptr && stop_->signalled()) {
      interrupted_ = true;
      return 0;
    }
    if (in_pos_ == in_end_ && state_ != State::body && !refill()) {
      input_ended();
      continue;
    }
    switch (state_) {
      case State::header:
        read_header();
        break;
      case State::body:
        made += inflate_body(out + made, n - made);
        break;
      case State::trailer:
        read_trailer();
        break;
      case State::between:
        between_members();
        break;
      case State::zeros:
        skip_zeros();
        break;
      case State::done:
      case State::failed:
        break;
    }
  }
  return static_cast<long>(made);
}

}  // namespace vestran
