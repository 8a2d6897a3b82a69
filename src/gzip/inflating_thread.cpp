#include "gzip/inflating_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <new>
#include <utility>

namespace vestran {

// The compressed source as the worker reads it: a read that would wait for
// input waits in steps, and gives up (an interrupted end) once the worker is
// told to stop. On the caller's thread it is only the source.
class InflatingThread::Cancellable final : public ByteSource {
 public:
  Cancellable(std::unique_ptr<ByteSource> inner, const std::atomic<bool>& cancel, const bool& threaded)
      : inner_(std::move(inner)), cancel_(cancel), threaded_(threaded) {}
  long read(char* into, std::size_t n) override {
    if (threaded_) {
      for (;;) {
        if (cancel_.load(std::memory_order_relaxed)) {
          stopped_ = true;
          return 0;
        }
        if (inner_->ready(kStopPollMs)) break;
      }
    }
    return inner_->read(into, n);
  }
  [[nodiscard]] bool interrupted() const noexcept override { return stopped_ || inner_->interrupted(); }
  [[nodiscard]] std::string note() const override { return inner_->note(); }
  [[nodiscard]] bool ready(int timeout_ms) override { return inner_->ready(timeout_ms); }

 private:
  std::unique_ptr<ByteSource> inner_;
  const std::atomic<bool>& cancel_;
  const bool& threaded_;
  bool stopped_ = false;
};

InflatingThread::InflatingThread(std::unique_ptr<ByteSource> compressed,
                                 std::unique_ptr<Inflater> inflater, Stop* stop,
                                 Mode mode, std::size_t block, std::size_t blocks)
    : stop_(stop),
      gzip_(std::make_unique<GzipSource>(std::make_unique<Cancellable>(std::move(compressed), cancel_, threaded_),
                                         std::move(inflater), stop)),
      block_size_(std::max<std::size_t>(block, 1)) {
  if (mode != Mode::thread) return;
  try {
    ring_.resize(std::max<std::size_t>(blocks, 1));
    for (Block& b : ring_) b.bytes.reset(new char[block_size_]);
  } catch (const std::bad_alloc&) {
    ring_.clear();
    return;  // inflated on the caller's thread, in the source's own buffers
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  // The worker's stack holds little (the inflater's state is on the heap);
  // a small one leaves room where the address space is limited.
  (void)pthread_attr_setstacksize(&attr, std::max(static_cast<std::size_t>(PTHREAD_STACK_MIN), std::size_t{512} * 1024));
  // Signals are the calling thread's: the worker starts with all blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  threaded_ = true;  // before the worker starts: the Cancellable reads it there
  if (pthread_create(&worker_, &attr, &InflatingThread::work, this) != 0) threaded_ = false;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attr);
}

InflatingThread::~InflatingThread() {
  if (!threaded_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel_.store(true, std::memory_order_relaxed);
  }
  emptied_cv_.notify_all();
  pthread_join(worker_, nullptr);
}

void* InflatingThread::work(void* self) noexcept {
  static_cast<InflatingThread*>(self)->produce();
  return nullptr;
}

void InflatingThread::produce() {
  const std::size_t count = ring_.size();
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    emptied_cv_.wait(lock, [&] { return cancel_.load(std::memory_order_relaxed) || filled_ < count; });
    if (cancel_.load(std::memory_order_relaxed)) return;
    // Not the consumer's: the blocks it reads are [head_, head_ + filled_),
    // and its taking one moves both ends of that range together.
    Block& b = ring_[(head_ + filled_) % count];
    lock.unlock();
    long got = -1;
    int error = 0;
    std::string note;
    std::exception_ptr exception;
    try {
      got = gzip_->read(b.bytes.get(), block_size_);
      error = errno;
      note = gzip_->note();
    } catch (...) {
      exception = std::current_exception();
    }
    lock.lock();
    if (got > 0 && !exception) {
      b.size = static_cast<std::size_t>(got);
      b.note = std::move(note);
      ++filled_;
      lock.unlock();
      filled_cv_.notify_one();
      continue;
    }
    ended_ = true;
    end_result_ = got < 0 ? -1 : 0;
    end_errno_ = error;
    end_interrupted_ = gzip_->interrupted();
    end_note_ = std::move(note);
    end_exception_ = exception;
    lock.unlock();
    filled_cv_.notify_one();
    return;
  }
}

long InflatingThread::take_end() {
  at_end_ = true;
  interrupted_ = interrupted_ || end_interrupted_;
  if (!end_note_.empty()) note_ = end_note_;
  if (end_exception_) {
    std::exception_ptr e = std::move(end_exception_);
    end_exception_ = nullptr;
    end_result_ = -1;
    end_errno_ = ENOMEM;
    std::rethrow_exception(e);
  }
  if (interrupted_) return 0;
  errno = end_errno_;
  return end_result_;
}

long InflatingThread::read(char* into, std::size_t n) {
  if (!threaded_) return gzip_->read(into, n);
  if (interrupted_) return 0;
  if (at_end_) {
    errno = end_errno_;
    return end_result_;
  }
  if (n == 0) return 0;
  // As the GzipSource asks at every read.
  if (stop_ != nullptr && stop_->signalled()) {
    interrupted_ = true;
    return 0;
  }
  const std::size_t count = ring_.size();
  std::size_t made = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (made < n) {
    if (filled_ == 0) {
      // What is there now is given at once; only an empty read waits.
      if (made > 0) break;
      if (ended_) return take_end();
      filled_cv_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
      if (filled_ == 0 && !ended_ && stop_ != nullptr && stop_->input_overdue()) {
        interrupted_ = true;
        return 0;
      }
      continue;
    }
    Block& b = ring_[head_];
    lock.unlock();
    if (head_pos_ == 0 && !b.note.empty()) note_ = b.note;
    const std::size_t k = std::min(n - made, b.size - head_pos_);
    std::memcpy(into + made, b.bytes.get() + head_pos_, k);
    made += k;
    head_pos_ += k;
    lock.lock();
    if (head_pos_ == b.size) {
      head_pos_ = 0;
      head_ = (head_ + 1) % count;
      --filled_;
      emptied_cv_.notify_one();
    }
  }
  return static_cast<long>(made);
}

bool InflatingThread::interrupted() const noexcept {
  return threaded_ ? interrupted_ : gzip_->interrupted();
}

std::string InflatingThread::note() const { return threaded_ ? note_ : gzip_->note(); }

}  // namespace vestran
