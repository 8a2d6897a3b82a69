#!/usr/bin/env bash
# A whole conversion on the fast path and on the plain rules must give the
# same bytes: runs the program and its plain build (VESTRAN_PLAIN_PATH) on a
# generated catalogue (also gzip-compressed) and on every fixture catalogue,
# with binary, text and copying runs over several windows, and compares
# console output, exit status and every output file byte for byte.
#
#   tools/plain_vs_fast.sh VESTRAN VESTRAN_PLAIN GEN_CATALOGUE
# A cross build runs the three programs through the emulator named in
# VESTRAN_EMULATOR (its words separated by blanks).
set -uo pipefail
export LC_ALL=C
fast=$(realpath "$1") plain=$(realpath "$2") gen=$(realpath "$3")
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vestran-plain.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

read -r -a emu <<<"${VESTRAN_EMULATOR:-}"
"${emu[@]}" "$gen" --stars 60000 --seed 7 --bright-percent 30 -o "$tmp/generated.dat" >/dev/null || exit 1
catalogues=("$tmp/generated.dat")
for f in "$here"/tests/fixtures/*.dat; do [ -f "$f" ] && catalogues+=("$f"); done
# gzip: the plain build inflates with zlib, the fast one with ISA-L (when the
# build has them); members split inside a line.
if command -v gzip >/dev/null 2>&1; then
  gzip -9 -c "$tmp/generated.dat" >"$tmp/generated.dat.gz"
  { head -c 1000003 "$tmp/generated.dat" | gzip -1; tail -c +1000004 "$tmp/generated.dat" | gzip -6; } \
    >"$tmp/two-members.dat.gz"
  catalogues+=("$tmp/generated.dat.gz" "$tmp/two-members.dat.gz")
fi

arg_sets=("out.bin bhnLMmRrDdPps 99 -99" "out.bin bnmsRD 6 -99" "out.txt t 99 -99"
          "out.txt t 7.5 2.1" "out.txt tc 99 -99" "out.bin bhnLMmRrDdPpst 12 -1")
failures=0
for cat in "${catalogues[@]}"; do
  for args in "${arg_sets[@]}"; do
    for side in fast plain; do
      rm -rf "$tmp/$side" && mkdir "$tmp/$side" && cp "$cat" "$tmp/$side/cat.dat"
      bin=$fast
      [ "$side" = plain ] && bin=$plain
      # shellcheck disable=SC2086
      (cd "$tmp/$side" && "${emu[@]}" "$bin" cat.dat $args </dev/null >stdout 2>stderr; echo $? >status)
    done
    if ! diff -r "$tmp/fast" "$tmp/plain" >/dev/null; then
      echo "differ: $(basename "$cat") $args"
      diff -r "$tmp/fast" "$tmp/plain" | head -5
      failures=$((failures + 1))
    fi
  done
done
echo "$((${#catalogues[@]} * ${#arg_sets[@]})) runs compared, $failures differ"
[ "$failures" = 0 ]
