#!/usr/bin/env bash
# The sky map in the README: every star of data/sample.dat, converted by
# vestran and drawn by vestran-dump --svg. The same build writes the same
# bytes every time (a test compares the committed map with a fresh one).
#
#   tools/make_readme_map.sh [BUILD_DIR] [OUT.svg]
#
# BUILD_DIR (default build) holds vestran and vestran-dump; VESTRAN_BIN and
# VESTRAN_DUMP_BIN name them instead when set. OUT defaults to
# docs/sample-sky.svg. With rsvg-convert installed, OUT.png is written too
# when PNG=1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/sample-sky.svg}
vestran=${VESTRAN_BIN:-$build/vestran}
dump=${VESTRAN_DUMP_BIN:-$build/vestran-dump}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The star file is made in the scratch folder, from a copy of the sample, so
# that the summary line names the sample by its plain name.
cp "$top/data/sample.dat" "$work/sample.dat"
(cd "$work" && "$vestran" sample.dat sample.bin bhnmsRD 99 -99 >/dev/null)
# The sample holds 300 stars: every one a dot; the galactic equator and the
# ecliptic drawn for orientation.
"$dump" --svg "$out" --mag-limit 13 --size 900 --galactic --ecliptic "$work/sample.bin" bhnmsRD
if [ "${PNG:-0}" = 1 ]; then
  rsvg-convert --format png -o "${out%.svg}.png" "$out"
fi
