#include "writing/output_locks.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>


namespace vestran {
namespace {

// Tries before giving up on names that keep being given to other files
// while this run locks them (a start over after a wait for another run is
// not counted: that run has ended meanwhile).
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

// Wait for the lock of `fd`, which another run holds.
Took wait_for(int fd, OutputTarget& t) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return Took::locked;
    if (errno != EINTR) return Took::unlocked;
    if (t.stopping()) return Took::stopped;
  }
}

// Take one lock, waiting when another run holds it.
Took take(OutputTarget& t, const OutputTarget::Notify& notify) {
  if (flock(t.lock_fd(), LOCK_EX | LOCK_NB) == 0) return Took::locked;
  if (errno == EWOULDBLOCK) {
    t.say_waiting(notify);
    const Took took = wait_for(t.lock_fd(), t);
    if (took != Took::unlocked) return took;
  }
  // Some file systems (network ones) have no locks: the file is written all
  // the same.
  t.say_no_lock(notify, errno);
  return Took::unlocked;
}

// Every lock of this attempt given back: existing files unlocked, claimed
// new names given up.
void give_back(const std::vector<OutputTarget*>& held, const std::vector<OutputTarget*>& claimed) {
  for (OutputTarget* h : held) (void)flock(h->lock_fd(), LOCK_UN);
  for (OutputTarget* c : claimed) c->drop_claim();
}

}  // namespace

LockResult lock_outputs(std::span<OutputTarget* const> targets, const OutputTarget::Notify& notify) {
  for (int attempt = 0;;) {
    std::vector<OutputTarget*> order, fresh;
    for (OutputTarget* t : targets) {
      if (t == nullptr) continue;
      if (t->is_new()) {
        fresh.push_back(t);
      } else if (t->lock_fd() >= 0) {
        order.push_back(t);
      }
    }
    std::sort(order.begin(), order.end(), before);
    std::vector<OutputTarget*> held, claimed, moved;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && same_lock(order[i - 1], order[i])) continue;  // taken with the one before
      switch (take(*order[i], notify)) {
        case Took::locked: held.push_back(order[i]); break;
        case Took::unlocked: break;
        case Took::stopped:
          give_back(held, claimed);
          return {OutputTarget::Opened::stopped, order[i]};
      }
    }
    // While this run waited, another may have put a new file under a name
    // (a replacement, a new file) or removed it (a failed run): those are
    // opened again and every lock taken anew, in the order of what is
    // locked now.
    for (OutputTarget* t : order) {
      if (!t->still_named()) moved.push_back(t);
    }
    // New names last: a claim never waits with a lock held.
    bool waited = false;
    for (std::size_t i = 0; moved.empty() && i < fresh.size(); ++i) {
      OutputTarget& t = *fresh[i];
      int busy = -1;
      switch (t.claim(busy)) {
        case Claim::claimed: claimed.push_back(&t); break;
        case Claim::failed: break;  // holds nothing; its start() fails
        case Claim::exists: moved.push_back(&t); break;
        case Claim::busy: {
          give_back(held, claimed);
          held.clear();
          claimed.clear();
          t.say_waiting(notify);
          const Took took = wait_for(busy, t);
          ::close(busy);
          if (took == Took::stopped) return {OutputTarget::Opened::stopped, &t};
          waited = true;
          break;
        }
      }
      if (waited) break;
    }
    if (!waited && moved.empty()) return {};
    give_back(held, claimed);
    if (!waited && ++attempt >= kLockTries) {
      return {OutputTarget::Opened::failed, moved.front()};
    }
    for (OutputTarget* t : moved) {
      const OutputTarget::Opened o = t->reopen();
      if (o != OutputTarget::Opened::ok) return {o, t};
    }
  }
}

}  // namespace vestran
