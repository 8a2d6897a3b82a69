// gzip input inflated on a second thread: a worker runs the GzipSource and
// hands its bytes to the catalogue reader through a few blocks, so that the
// inflating of one block and the conversion of the one before overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "base/stop.h"
#include "gzip/gzip_source.h"
#include "gzip/inflater.h"
#include "rules/byte_source.h"

namespace vestran {

// The bytes, the end, the read error, the note and an exception of the
// GzipSource come out exactly as when it is read directly, in the same
// order: everything inflated before damage first, then the error (its note
// visible from the read that gives the last bytes before it, as there).
//  - A stop ends the input as GzipSource's does: read() gives 0 and
//    interrupted() is true; a read waiting for the worker asks
//    stop->input_overdue() every kStopPollMs (a stop signal or a key).
//  - The worker runs with every signal blocked: signals stay the calling
//    thread's. It waits for a compressed source that can wait for long (a
//    pipe, a FIFO) in steps of kStopPollMs, so that it can be told to stop.
//  - The destructor tells the worker to stop and joins it, wherever it is:
//    waiting for a free block, for input, or inflating.
//  - Where no thread can be started (too little memory, a limit on
//    threads), the same bytes are inflated on the caller's thread.
class InflatingThread final : public ByteSource {
 public:
  static constexpr std::size_t kBlock = 128 * 1024;  // bytes of one block
  static constexpr std::size_t kBlocks = 4;
  static constexpr int kStopPollMs = 20;

  enum class Mode { thread, caller };  // caller: no worker (tests, fuzzing)

  InflatingThread(std::unique_ptr<ByteSource> compressed, std::unique_ptr<Inflater> inflater,
                  Stop* stop = nullptr, Mode mode = Mode::thread,
                  std::size_t block = kBlock, std::size_t blocks = kBlocks);
  ~InflatingThread() override;
  InflatingThread(const InflatingThread&) = delete;
  InflatingThread& operator=(const InflatingThread&) = delete;

  long read(char* into, std::size_t n) override;
  [[nodiscard]] bool interrupted() const noexcept override;
  [[nodiscard]] std::string note() const override;
  // Whether a worker inflates (false: on the caller's thread).
  [[nodiscard]] bool threaded() const noexcept { return threaded_; }

 private:
  class Cancellable;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string note;  // the source's note after the read that filled it
  };
  static void* work(void* self) noexcept;
  void produce();
  // The end as the worker met it, taken by the consumer: 0 or -1 (errno set).
  long take_end();

  Stop* stop_;
  std::atomic<bool> cancel_{false};
  bool threaded_ = false;
  std::unique_ptr<GzipSource> gzip_;
  pthread_t worker_{};
  std::size_t block_size_;

  // Shared, under mutex_: blocks [head_, head_ + filled_) hold bytes for
  // the consumer, the others are the worker's; after them, the end.
  std::mutex mutex_;
  std::condition_variable filled_cv_;
  std::condition_variable emptied_cv_;
  std::vector<Block> ring_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  long end_result_ = 0;
  int end_errno_ = 0;
  bool end_interrupted_ = false;
  std::string end_note_;
  std::exception_ptr end_exception_;

  // The consumer's own: how far into the head block, what it has seen.
  std::size_t head_pos_ = 0;
  bool at_end_ = false;
  bool interrupted_ = false;
  std::string note_;
};

}  // namespace vestran
