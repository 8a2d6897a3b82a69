#include "writing/output_locks.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <vector>


namespace vestran {
namespace {

// Tries before giving up on names that keep being given to other files
// while this run waits for their locks.
constexpr int kLockTries = 100;

bool before(const OutputTarget* a, const OutputTarget* b) {
  const struct stat& x = a->lock_identity();
  const struct stat& y = b->lock_identity();
  return x.st_dev != y.st_dev ? x.st_dev < y.st_dev : x.st_ino < y.st_ino;
}

bool same_lock(const OutputTarget* a, const OutputTarget* b) {
  return a->lock_identity().st_dev == b->lock_identity().st_dev &&
         a->lock_identity().st_ino == b->lock_identity().st_ino;
}

enum class Took { locked, unlocked, stopped };

// Take one lock, waiting when another run holds it.
Took take(OutputTarget& t, const OutputTarget::Notify& notify) {
  if (flock(t.lock_fd(), LOCK_EX | LOCK_NB) == 0) return Took::locked;
  if (errno == EWOULDBLOCK) {
    t.say_waiting(notify);
    for (;;) {
      if (flock(t.lock_fd(), LOCK_EX) == 0) return Took::locked;
      if (errno != EINTR) break;
      if (t.stopping()) return Took::stopped;
    }
  }
  // Some file systems (network ones) have no locks: the file is written all
  // the same.
  t.say_no_lock(notify, errno);
  return Took::unlocked;
}

}  // namespace

LockResult lock_outputs(std::span<OutputTarget* const> targets, const OutputTarget::Notify& notify) {
  for (int attempt = 0;; ++attempt) {
    std::vector<OutputTarget*> order;
    for (OutputTarget* t : targets) {
      if (t != nullptr && t->lock_fd() >= 0) order.push_back(t);
    }
    std::sort(order.begin(), order.end(), before);
    std::vector<OutputTarget*> held;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && same_lock(order[i - 1], order[i])) continue;  // taken with the one before
      switch (take(*order[i], notify)) {
        case Took::locked: held.push_back(order[i]); break;
        case Took::unlocked: break;
        case Took::stopped:
          for (OutputTarget* h : held) (void)flock(h->lock_fd(), LOCK_UN);
          return {OutputTarget::Opened::stopped, order[i]};
      }
    }
    // While this run waited, another may have put a new file under a name
    // (a replacement, a new file) or removed it (a failed run): those are
    // opened again and every lock taken anew, in the order of what is
    // locked now.
    std::vector<OutputTarget*> moved;
    for (OutputTarget* t : order) {
      if (!t->still_named()) moved.push_back(t);
    }
    if (moved.empty()) return {};
    for (OutputTarget* h : held) (void)flock(h->lock_fd(), LOCK_UN);
    if (attempt + 1 >= kLockTries) return {OutputTarget::Opened::failed, moved.front()};
    for (OutputTarget* t : moved) {
      const OutputTarget::Opened o = t->reopen();
      if (o != OutputTarget::Opened::ok) return {o, t};
    }
  }
}

}  // namespace vestran
