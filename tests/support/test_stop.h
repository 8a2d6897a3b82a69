// A Stop for the tests of the rooms below the run: stops when told to, as a
// stop signal would, from any thread.
#pragma once

#include <poll.h>

#include <atomic>
#include <csignal>

#include "base/stop.h"

namespace vestran::test {

class FlagStop final : public Stop {
 public:
  void request(int sig = SIGINT) noexcept { signal_.store(sig); }
  void clear() noexcept { signal_.store(0); }
  [[nodiscard]] int signal() const noexcept override { return signal_.load(); }
  [[nodiscard]] bool end_input(std::uint64_t) override { return signalled(); }
  [[nodiscard]] bool wait_for_input(int fd) override {
    while (!signalled()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kStepMs) != 0) return true;
    }
    return false;
  }
  [[nodiscard]] bool input_overdue() override { return signalled(); }
  [[nodiscard]] bool wait_for_room(int fd) override {
    for (;;) {
      const bool stopping = signalled();
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kStepMs) != 0) return true;
      if (stopping) return false;
    }
  }

 private:
  std::atomic<int> signal_{0};
};

}  // namespace vestran::test
