// The locks of a run's outputs, taken so that runs never wait on each other
// in a ring: every run takes its locks in one order (by device and inode of
// what is locked), one lock object shared by two outputs (a folder that
// takes two new files) is taken once, and a name that came to refer to
// another file (or to a file, where there was none) while its run waited is
// opened again, all locks given back and taken anew.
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
// without locks is written unlocked, with a note.
// Returned: ok, or the first output whose open again failed, was refused or
//   whose wait a stop signal ended.
[[nodiscard]] LockResult lock_outputs(std::span<OutputTarget* const> targets,
                                      const OutputTarget::Notify& notify);

}  // namespace vestran
