// The locks of a run's outputs, taken so that runs never wait on each other
// in a ring, and only runs on one name wait for each other:
//  - existing files are locked in one order for every run (by device and
//    inode), a run waiting only for a lock above every one it holds;
//  - then each new file's name is claimed under its folder's brief lock (its
//    own temporary file made and locked: see claim_new_name). Where another
//    run is making a file of that name, this run gives back every lock it
//    holds, waits for that run's temporary file alone, and starts over (by
//    then the name is a file, locked like any other, or gone again);
//  - a name that came to refer to another file (or to a file, where there
//    was none) while its run waited is opened again, all locks given back
//    and taken anew.
#pragma once

#include <span>

#include "writing/output_target.h"

namespace vestran {

struct LockResult {
  OutputTarget::Opened opened = OutputTarget::Opened::ok;
  OutputTarget* target = nullptr;  // the one that failed, was refused or stopped
};

// Lock every open, regular output of `targets` (null entries allowed). A run
// that waits says so once per output through `notify`; a file system
// without locks is written unlocked, with a note. A new file whose
// temporary file cannot be made holds no lock; start() tells why.
// Returned: ok, or the first output whose open again failed, was refused or
//   whose wait a stop signal ended.
[[nodiscard]] LockResult lock_outputs(std::span<OutputTarget* const> targets,
                                      const OutputTarget::Notify& notify);

}  // namespace vestran
