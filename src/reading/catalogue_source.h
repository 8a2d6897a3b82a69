// The catalogue as the run reads it: its first bytes looked at before any
// output is opened, gzip inflated on the way, anything that is no catalogue
// refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "reading/catalogue_reader.h"

namespace vestran {

// A source whose first bytes are read ahead, to be looked at, and then
// delivered again before the rest. Needs no seeking (FIFOs, pipes).
class PrefixSource final : public ByteSource {
 public:
  enum class Arrival {
    as_it_comes,  // a read that gives less than asked may end the prefix
    whole,        // only the end, a read error or a stop do
  };
  // Reads up to `size` bytes from `inner` now: fewer at its end, on a read
  // error or on a stop (each of which then comes after the replay), and, as
  // they come, fewer when a read gives less than asked (a pipe) once
  // `enough` bytes or a line feed are in hand.
  PrefixSource(std::unique_ptr<ByteSource> inner, std::size_t size, std::size_t enough,
               Arrival arrival = Arrival::as_it_comes);

  [[nodiscard]] std::string_view prefix() const noexcept { return prefix_; }
  long read(char* into, std::size_t n) override;
  [[nodiscard]] bool interrupted() const noexcept override;
  [[nodiscard]] std::string note() const override { return inner_->note(); }
  [[nodiscard]] bool ready(int timeout_ms) override;

 private:
  std::unique_ptr<ByteSource> inner_;
  std::string prefix_;
  std::size_t replayed_ = 0;
  bool ended_ = false;  // the inner source ended (or failed) within the prefix
  long end_result_ = 0; // what it returned then: 0, or -1 with end_errno_
  int end_errno_ = 0;
};

// Put the looking and, for gzip, the inflating in front of the source that
// reader.open() attached (nothing may have been read from it yet).
// Returned: ok when the catalogue is to be read; otherwise the refusal
//   (catalogue_refused: detail "it is ...", advice how to read it after
//   all). No output has been touched then.
// stop: as given to reader.open(), for the inflating.
[[nodiscard]] Outcome prepare_catalogue(CatalogueReader& reader, const std::string& name,
                                        Stop* stop = nullptr);

}  // namespace vestran
