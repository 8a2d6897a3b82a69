#include "reading/catalogue_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "gzip/inflater.h"
#include "gzip/inflating_thread.h"
#include "reading/catalogue_look.h"
#include "seam/path_choice.h"

namespace vestran {

PrefixSource::PrefixSource(std::unique_ptr<ByteSource> inner, std::size_t size, std::size_t enough,
                           Arrival arrival)
    : inner_(std::move(inner)) {
  prefix_.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const std::size_t asked = size - have;
    const long got = inner_->read(prefix_.data() + have, asked);
    if (got <= 0) {
      ended_ = true;
      end_result_ = got < 0 ? -1 : 0;
      end_errno_ = errno;
      break;
    }
    have += static_cast<std::size_t>(got);
    // A short read: what has arrived so far (a pipe, a FIFO, a terminal).
    // It is enough when it can tell every signature; waiting for more could
    // hold the run back while its producer waits for it.
    if (arrival == Arrival::as_it_comes && static_cast<std::size_t>(got) < asked &&
        (have >= enough || std::memchr(prefix_.data(), '\n', have) != nullptr)) {
      break;
    }
  }
  prefix_.resize(have);
}

long PrefixSource::read(char* into, std::size_t n) {
  if (replayed_ < prefix_.size()) {
    const std::size_t k = std::min(n, prefix_.size() - replayed_);
    std::memcpy(into, prefix_.data() + replayed_, k);
    replayed_ += k;
    if (replayed_ == prefix_.size()) {  // its memory is not needed any more
      prefix_ = std::string();
      replayed_ = 0;
    }
    return static_cast<long>(k);
  }
  if (ended_) {
    errno = end_errno_;
    return end_result_;
  }
  return inner_->read(into, n);
}

bool PrefixSource::interrupted() const noexcept { return inner_->interrupted(); }

bool PrefixSource::ready(int timeout_ms) {
  return replayed_ < prefix_.size() || ended_ || inner_->ready(timeout_ms);
}

namespace {

// `name` as a shell word: as it is when it is plain, else in single quotes.
std::string shell_word(std::string_view name) {
  bool plain = !name.empty();
  for (const char c : name) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/' || c == '+' || c == ',');
  }
  if (plain) return std::string(name);
  std::string out = "'";
  for (const char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The note that goes with a refusal: how to read the file after all.
std::string how_to_read(const CatalogueLook& look, bool inside_gzip, const std::string& name) {
  const std::string file = shell_word(name);
  const std::string pipe = " | vestran /dev/stdin OUTFILE ...";
  switch (look.kind) {
    case CatalogueLook::Kind::binary:
      return "a catalogue is text; if this is a star file written by vestran, the catalogue "
             "is another argument";
    case CatalogueLook::Kind::text_stars:
      return "its lines are the star lines vestran writes to a text star file (format t); the "
             "catalogue is another argument";
    case CatalogueLook::Kind::other:
      if (inside_gzip) {
        return "write its content to standard output: gzip -dc " + file + " | " +
               std::string(look.unpack) + " -" + pipe;
      }
      return "write its content to standard output: " + std::string(look.unpack) + " " + file + pipe;
    case CatalogueLook::Kind::gzip:
      return "write its content to standard output: gzip -dc " + file + " | gzip -dc" + pipe;
    case CatalogueLook::Kind::text:
      break;
  }
  return {};
}

Outcome refuse(const std::string& name, std::string why, std::string how) {
  return {Outcome::Kind::catalogue_refused, name, std::move(why), std::move(how)};
}

}  // namespace

Outcome prepare_catalogue(CatalogueReader& reader, const std::string& name,
                          Stop* stop) {
  auto first = std::make_unique<PrefixSource>(reader.detach(), kLookBytes, kSignatureBytes);
  CatalogueLook look = look_at(first->prefix());
  std::unique_ptr<ByteSource> source = std::move(first);
  bool inside_gzip = false;
  if (look.kind == CatalogueLook::Kind::gzip) {
    std::unique_ptr<Inflater> inflater = chosen::make_inflater();
    if (!inflater) {
      return refuse(name, "it is gzip-compressed, and " + no_inflater_reason(),
                    "write its content to standard output: gzip -dc " + shell_word(name) +
                        " | vestran /dev/stdin OUTFILE ...");
    }
    // The whole look, or the whole stream when shorter: what the worker has
    // inflated so far depends on its timing and on where the members end.
    auto unpacked = std::make_unique<PrefixSource>(
        std::make_unique<InflatingThread>(std::move(source), std::move(inflater), stop), kLookBytes,
        kLookBytes, PrefixSource::Arrival::whole);
    look = look_at(unpacked->prefix());
    source = std::move(unpacked);
    inside_gzip = true;
  }
  if (look.kind != CatalogueLook::Kind::text) {
    return refuse(name, describe(look, inside_gzip), how_to_read(look, inside_gzip, name));
  }
  reader.attach(std::move(source));
  return {};  // ok
}

}  // namespace vestran
