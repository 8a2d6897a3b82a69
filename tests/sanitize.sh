#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (no recovery: the first finding ends the process).
#
#   tests/sanitize.sh [BUILD_DIR] [CTEST_ARGS...]     (default build-asan)
#
# A finding aborts the process (abort_on_error), so an end-to-end test can
# never mistake a sanitizer's exit for one of the program's own statuses.
# Leak detection is on. The end-to-end tests pass these options on to the
# vestran they start. Warnings are not made errors here: the plain build
# checks them, and GCC's warnings under instrumentation are unreliable (false
# "may be used uninitialized" inside the standard library).
# Built with clang where it is installed: its instrumented build compiles in
# less than half of GCC's time, and its UndefinedBehaviorSanitizer also
# checks float-to-integer conversions. CXX chooses another compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-abort_on_error=1:halt_on_error=1:print_stacktrace=1}
compiler=${CXX:-}
[ -z "$compiler" ] && command -v clang++ >/dev/null 2>&1 && compiler=clang++
cmake -S "$root" -B "$build" -DVESTRAN_SANITIZE=ON -DVESTRAN_WERROR=OFF ${compiler:+-DCMAKE_CXX_COMPILER="$compiler"}
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
