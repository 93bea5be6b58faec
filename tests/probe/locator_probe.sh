#!/usr/bin/env bash
# Makes the shortcuts and plain files of locator_cases.txt in the Programs folders of a fresh
# Wine prefix with the real shell, finds and resolves the cases' link paths through
# locator_probe.exe and compares every outcome with the one the case file gives, which the unit
# tests check against the in-memory shell.
# Usage: locator_probe.sh path/to/locator_probe.exe... (one per build: the first makes the
# shortcuts, every one finds them). Non-zero on any difference.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cases="$(dirname "$0")/locator_cases.txt"
vp_probe_begin "$@"

probe() { vp_wine "${probe_exes[0]}" "$@"; }
while IFS=$'\x1f' read -r folder path target; do
  probe make "$folder" "$path" "$target"
done < <(vp_probe_cases "$cases" shortcut)
while IFS=$'\x1f' read -r folder path; do
  probe plain "$folder" "$path"
done < <(vp_probe_cases "$cases" plain)

links=()
while IFS=$'\x1f' read -r link outcome; do links+=("$link"); done < <(vp_probe_cases "$cases" find)
vp_probe_cases "$cases" find | cut -d $'\x1f' -f 1 >"$probe_work/links.txt"
# The probe prints code page 932 bytes; the case file is UTF-8.
vp_probe_cases "$cases" find | cut -d $'\x1f' -f 2 | iconv -f UTF-8 -t CP932 >"$probe_work/expected.txt"

for exe in "${probe_exes[@]}"; do
  vp_wine "$exe" find "${links[@]}" | tr -d '\r' >"$probe_work/actual.txt"
  vp_probe_compare locator "$exe" "$probe_work/links.txt" "$probe_work/expected.txt" "$probe_work/actual.txt"
done
