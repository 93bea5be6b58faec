#!/usr/bin/env bash
# Seeds the registry of a fresh Wine prefix with the values of registry_cases.txt, reads the
# cases' paths back through registry_probe.exe and compares every outcome with the one the case
# file gives, which the unit tests check against the in-memory registry.
# Usage: registry_probe.sh path/to/registry_probe.exe... (one per build). Non-zero on any
# difference.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cases="$(dirname "$0")/registry_cases.txt"
vp_probe_begin "$@"

while IFS=$'\x1f' read -r key name type data; do
  vp_wine reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
done < <(vp_probe_cases "$cases" value)

# The paths go to the probe as code page 932 bytes, one a line.
vp_probe_cases "$cases" read | cut -d $'\x1f' -f 1 >"$probe_work/paths.txt"
iconv -f UTF-8 -t CP932 "$probe_work/paths.txt" >"$probe_work/paths.cp932"
vp_probe_cases "$cases" read | cut -d $'\x1f' -f 2 >"$probe_work/expected.txt"

for exe in "${probe_exes[@]}"; do
  vp_wine "$exe" <"$probe_work/paths.cp932" | tr -d '\r' >"$probe_work/actual.txt"
  vp_probe_compare registry "$exe" "$probe_work/paths.txt" "$probe_work/expected.txt" "$probe_work/actual.txt"
done
