#!/usr/bin/env bash
# Build the libFuzzer targets with clang and fuzz every target for a while,
# the targets side by side.
#
#   fuzz/run_smoke.sh [SECONDS_PER_TARGET] [BUILD_DIR]     (default 60, build-fuzz)
#
# Environment:
#   FUZZ_TARGETS="reader format run gzip"   which targets
#   FUZZ_FORK=N      N fuzzing processes per target (libFuzzer -fork); default 1
#   FUZZ_OUT=DIR     logs, new corpus units and crash inputs (default: a fresh
#                    temporary folder, kept when something was found)
#
# The checked-in corpus (fuzz/corpus/<target>) and the regression fixtures
# (fuzz/regressions/<target>) are read, never written: what the run adds goes
# to $FUZZ_OUT/<target>/corpus. The status is non-zero when any target
# crashed, broke an invariant, hung or ran out of memory; the input that did
# it is $FUZZ_OUT/<target>/crash-* (or timeout-*, oom-*). Make it a regression
# fixture by copying it into fuzz/regressions/<target>/ under a name that
# says what it broke.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-reader format run gzip}
fork=${FUZZ_FORK:-1}
out=${FUZZ_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vestran-fuzz-XXXXXX")}
mkdir -p "$out"
out=$(cd "$out" && pwd)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVESTRAN_FUZZ=ON -DVESTRAN_TESTS=OFF \
  -DVESTRAN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fuzzers=()
for t in $targets; do fuzzers+=("${t}_fuzz"); done
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${fuzzers[@]}" >/dev/null

# Lines of every length up to far beyond the 639 a line keeps; whole command
# lines; whole catalogues.
max_len() {
  case $1 in
    reader) echo 16384 ;;
    gzip) echo 65536 ;;
    format) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

declare -A pid
for t in $targets; do
  dir="$out/$t"
  mkdir -p "$dir/corpus"
  inputs=("$dir/corpus" "$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && inputs+=("$root/fuzz/regressions/$t")
  args=(-max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=20 -rss_limit_mb=3072
        -print_final_stats=1 -artifact_prefix="$dir/")
  [ "$fork" -gt 1 ] && args+=(-fork="$fork" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  # Run inside its own folder: fork mode keeps its scratch files there.
  (cd "$dir" && exec "$build/fuzz/${t}_fuzz" "${args[@]}" "${inputs[@]}") >"$dir/log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in $targets; do
  dir="$out/$t"
  rc=0
  wait "${pid[$t]}" || rc=$?
  found=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
          -o -name 'leak-*' \) | wc -l)
  execs=$({ grep -a -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" || true; } | awk '{n += $2} END {print n + 0}')
  if [ "$execs" -eq 0 ]; then  # fork mode: the last status line counts every worker
    execs=$({ grep -a -o '^#[0-9]*' "$dir/log" || true; } | tail -1 | tr -d '#')
  fi
  cov=$({ grep -a -o 'cov: [0-9]* ft: [0-9]*' "$dir/log" || true; } | tail -1)
  echo "fuzz $t: ${execs:-0} executions, $cov, status $rc, $found failing inputs"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "fuzz $t FAILED; log: $dir/log"
    grep -a -m 20 -E 'ERROR|invariant broken|runtime error|Test unit written' "$dir/log" | sed 's/^/  /' || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: inputs that broke a target are kept in $out"
  exit 1
fi
[ -n "${FUZZ_OUT:-}" ] || rm -rf "$out"
echo "fuzz: every target ran ${seconds}s without a failure"
