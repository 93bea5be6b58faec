#!/usr/bin/env bash
# The shipped Linux packer contains nothing of the in-memory machine of the tests: no symbol that
# the fake backend's objects define and the posix backend's do not, and, by the line tables, no
# code compiled from rtl/fake/ (which also tells the two backends' functions of one name apart).
# Usage: no_test_double_test.sh VELKINPACK FAKE_OBJECTS [-- POSIX_OBJECTS]
# (object lists separated by ";", as CMake passes them).
set -euo pipefail
packer=$1
IFS=';' read -r -a fake <<< "$2"
posix=()
[ "${3:-}" = "--" ] && IFS=';' read -r -a posix <<< "${4:-}"
command -v nm >/dev/null || { echo "FAIL: nm (binutils) is not installed" >&2; exit 1; }
[ "${#fake[@]}" -gt 0 ] || { echo "FAIL: no objects of the fake backend given" >&2; exit 1; }

work=$(mktemp -d /tmp/velkinpack-symbols.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The global symbols that objects define themselves (not the weak copies of library templates).
globals() { nm --defined-only --format=posix "$@" | awk 'NF >= 2 && $2 ~ /^[TDBR]$/ { print $1 }' | sort -u; }
globals "${fake[@]}" > "$work/fake"
[ -s "$work/fake" ] || { echo "FAIL: the fake backend's objects define no symbol" >&2; exit 1; }
if [ "${#posix[@]}" -gt 0 ]; then globals "${posix[@]}"; fi > "$work/posix"
comm -23 "$work/fake" "$work/posix" > "$work/fake-only"
nm --defined-only --format=posix "$packer" | awk 'NF >= 2 { print $1 }' | sort -u > "$work/packer"

status=0
found=$(comm -12 "$work/fake-only" "$work/packer")
if [ -n "$found" ]; then
  echo "FAIL: $packer defines symbols of the fake backend:" >&2
  echo "$found" | c++filt | sed 's/^/  /' >&2
  status=1
fi

nm --defined-only -l "$packer" > "$work/lines"
grep -q $'\t/' "$work/lines" || { echo "FAIL: $packer has no line tables (build it with -g) to tell where its code comes from" >&2; exit 1; }
from_fake=$(grep '/rtl/fake/' "$work/lines" || true)
if [ -n "$from_fake" ]; then
  echo "FAIL: $packer holds code compiled from rtl/fake/:" >&2
  echo "$from_fake" | c++filt | sed 's/^/  /' >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: $(wc -l < "$work/fake") symbols of the fake backend, none in $packer"
exit "$status"
