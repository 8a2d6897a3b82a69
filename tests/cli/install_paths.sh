#!/usr/bin/env bash
# The installed program and its man page name the manual where the install
# put it: under two prefixes given at install time (cmake --install
# --prefix DIR) and under the configured prefix (staged with DESTDIR).
#
#   install_paths.sh CMAKE BUILD_DIR CONFIGURED_PREFIX BINDIR DOCDIR MANDIR
set -euo pipefail
cmake=$1 build=$2 configured=$3 bindir=$4 docdir=$5 mandir=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_paths: $*" >&2; exit 1; }

# Given: where the files are, and the path the texts must name.
check() {
  local root=$1 named=$2
  local program="$root/$bindir/vestran" page="$root/$mandir/man1/vestran.1"
  [ -f "$root/$docdir/VESTRAN.TXT" ] || fail "no manual in $root/$docdir"
  cmp -s "$root/$docdir/VESTRAN.TXT" "$(dirname "$0")/../../VESTRAN.TXT" || fail "the installed manual differs"
  local help
  help=$("$program" --help) || fail "$program --help failed"
  grep -qxF "Manual: $root/$docdir/VESTRAN.TXT (also: man vestran)" <<<"$help" ||
    fail "--help of $program names another manual: $help"
  for page in "$page" "$root/$mandir/man1/vestran-dump.1"; do
    grep -qF "$named/$docdir/VESTRAN.TXT" "$page" || fail "$page does not name $named/$docdir/VESTRAN.TXT"
    if grep -q '@VESTRAN' "$page"; then fail "$page holds an unconfigured name"; fi
  done
}

for prefix in "$tmp/one" "$tmp/two/deeper"; do
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
  check "$prefix" "$prefix"
done
# The second install did not change what the first one wrote.
grep -qF "$tmp/one/$docdir/VESTRAN.TXT" "$tmp/one/$mandir/man1/vestran.1" || fail "the first man page changed"
DESTDIR="$tmp/stage" "$cmake" --install "$build" >/dev/null
check "$tmp/stage$configured" "$configured"
echo "install_paths: both prefixes and the configured one name the installed manual"
