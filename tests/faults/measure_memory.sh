#!/usr/bin/env bash
# Peak memory of vestran on large generated catalogues, streamed through a
# FIFO from gen_catalogue so that nothing of the size is stored: the run must
# need the same memory for a catalogue of PPM size as for one 100 times larger.
# A manual measurement, not a test.
#
#   tests/faults/measure_memory.sh [BUILD_DIR] [MULTIPLE...]    (default: build 1 100)
#
# A multiple of 1 is the size of the PPM catalogue, 378910 stars. Every star
# is selected (window 99 .. -99) and written both as a counted binary record
# and as a formatted text line, into a scratch folder that is removed at the
# end. Needs /usr/bin/time (Debian package "time").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
multiples=("$@")
[ ${#multiples[@]} -gt 0 ] || multiples=(1 100)
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }
for tool in vestran gen_catalogue; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vestran-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '%-9s %12s %16s %14s %10s %8s\n' multiple stars "catalogue bytes" "peak RSS KiB" seconds status
for m in "${multiples[@]}"; do
  stars=$((378910 * m))
  rm -f cat.dat out.bin ppmdata.txt
  mkfifo cat.dat
  # The byte count comes from a tee into wc, so the catalogue is never stored.
  ( "$build/gen_catalogue" --stars "$stars" --seed 7 | tee cat.dat | wc -c > bytes ) &
  feeder=$!
  status=0
  /usr/bin/time -v -o time.txt "$build/vestran" cat.dat out.bin bhtnmsRD 99 -99 </dev/null >console.txt || status=$?
  wait "$feeder"
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt)
  printf '%-9s %12s %16s %14s %10s %8s\n' "${m}x" "$stars" "$(cat bytes)" "$peak" "$secs" "$status"
  grep -a 'Processed' console.txt | sed 's/^/          /'
done
