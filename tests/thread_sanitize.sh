#!/usr/bin/env bash
# The tests of the gzip worker thread under ThreadSanitizer: the threaded
# source's own tests and the gzip catalogues end to end (stops, FIFOs,
# standard input, damage), the program built with it too. A data race or a
# lock-order problem ends the process with status 66 and fails the test.
#
#   tests/thread_sanitize.sh [BUILD_DIR]     (default build-tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1}
cmake -S "$root" -B "$build" -DVESTRAN_SANITIZE_THREAD=ON -DVESTRAN_WERROR=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target vestran inflating_thread_test catalogue_formats_test >/dev/null
ctest --test-dir "$build" --output-on-failure -j"$jobs" -R '^(inflating_thread|cli_gzip)\.'
