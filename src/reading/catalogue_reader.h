// The catalogue reader: the catalogue file (or another byte source) read
// line by line. What a line is, is block_reader.h's rule; the reader reads
// it with the getaline that path_choice.h chooses. What a line means is
// star_line.h's and line_classifier.h's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/stop.h"
#include "rules/byte_source.h"
#include "seam/path_choice.h"

namespace vestran {

class CatalogueReader {
 public:
  static constexpr std::size_t kLineCapacity = BlockReader::kLineCapacity;
  static constexpr std::size_t kDefaultBlock = 1024 * 1024;

  explicit CatalogueReader(std::size_t block_size = kDefaultBlock) : lines_(block_size) {}
  CatalogueReader(const CatalogueReader&) = delete;
  CatalogueReader& operator=(const CatalogueReader&) = delete;

  // Open the catalogue for reading. With a `stop`, a read that would wait
  // for input (a pipe, a FIFO) waits through stop->wait_for_input, and
  // every block is read only when stop->end_input allows it: a stop ends
  // the input there (interrupted()), so that neither input that does not
  // come nor a line without end (a catalogue without line feeds) keeps a
  // stop from taking effect. A read interrupted by a signal is retried
  // unless the stop says the run is stopping.
  // Returned: false when it cannot be opened or is a directory (errno set).
  [[nodiscard]] bool open(const std::string& path, Stop* stop = nullptr);
  // Read from a source of bytes instead of a file (tests, fuzzing, a
  // decompressing source).
  void attach(std::unique_ptr<ByteSource> source);
  // Take the source back before anything is read from it (to put another
  // source in front of it, then attach that).
  [[nodiscard]] std::unique_ptr<ByteSource> detach() noexcept;
  void close() noexcept;
  // Read the next line: BlockReader::getaline (block_reader.h).
  int getaline() { return lines_.getaline(); }
  // Count the lines ahead that lie outside the classifier's window without
  // returning them, at most `most` (the seam's skip_outside; 0 on the plain
  // path). The next getaline returns the first line not counted.
  long skip_outside(const chosen::LineClassifier& classifier, long most) noexcept {
    return chosen::skip_outside(lines_, classifier, most);
  }
  // The current line, valid until the next getaline: at most 639 characters,
  // ending before its first zero byte.
  [[nodiscard]] std::string_view line() const noexcept { return lines_.line(); }

  [[nodiscard]] bool read_error() const noexcept { return lines_.read_error(); }
  // Whether the input ended because a read was interrupted to stop the run.
  // The line that getaline() returned with 0 is then only the start of a
  // line (or empty), never a complete one.
  [[nodiscard]] bool interrupted() const noexcept { return source_ && source_->interrupted(); }
  [[nodiscard]] int error_number() const noexcept { return lines_.error_number(); }
  // The source's note (ByteSource::note), while it is attached.
  [[nodiscard]] std::string source_note() const { return source_ ? source_->note() : std::string(); }
  // Identity of the opened catalogue file (valid after open).
  [[nodiscard]] const struct stat& file_status() const noexcept { return status_; }

 private:
  // The source, behind the stop's check at every block.
  class CheckedSource;
  std::unique_ptr<ByteSource> source_;
  Stop* stop_ = nullptr;
  chosen::LineReader lines_;
  struct stat status_ = {};
};

}  // namespace vestran
