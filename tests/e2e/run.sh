#!/usr/bin/env bash
# Runs the end-to-end tests under Wine and Xvfb, every test once for the i686 build (build/win32,
# the release build) and once for the x86_64 build (build/win64):
#   tests/e2e/run.sh [pytest arguments]        VP_E2E_BUILDS=win32 (or win64) runs one of them
# Needs both builds (cmake --preset win32 && cmake --build --preset win32, the same for win64)
# and what scripts/deps installs (wine32 and wine64, xvfb, imagemagick, fonts, pytest, locales).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export VP_E2E_BUILDS="${VP_E2E_BUILDS:-win32,win64}"

problems=()
IFS=, read -ra builds <<< "$VP_E2E_BUILDS"
for build in "${builds[@]}"; do
  for exe in uidriver.exe mklink.exe fixture_app.exe; do
    helper="$root/build/$build/tests/e2e/$exe"
    [[ -f "$helper" ]] || problems+=("missing $helper (build the $build preset)")
  done
done
for tool in /usr/lib/wine/wine /usr/lib/wine/wine64 /usr/lib/wine/wineserver /usr/bin/python3; do
  [[ -x "$tool" ]] || problems+=("missing $tool")
done
for tool in Xvfb import localedef cp timeout; do
  command -v "$tool" >/dev/null || problems+=("missing $tool")
done
/usr/bin/python3 -c 'import pytest' 2>/dev/null || problems+=("missing Debian's python3-pytest")
/usr/bin/python3 -c 'import xdist' 2>/dev/null || problems+=("missing Debian's python3-pytest-xdist")
[[ -d /usr/share/i18n/locales ]] && [[ -f /usr/share/i18n/locales/ja_JP ]] || problems+=("missing locale sources (package locales)")
if ((${#problems[@]})); then
  printf 'e2e: %s\n' "${problems[@]}" >&2
  exit 2
fi

# Nothing of the run may land in the work tree: no bytecode, no pytest cache.
export PYTHONDONTWRITEBYTECODE=1
export VP_E2E_TEST_TIMEOUT="${VP_E2E_TEST_TIMEOUT:-120}"
cd "$root"
# Tests run in VP_E2E_JOBS processes side by side (default 2), each with its own Xvfb and
# template prefix: most of a test's time is spent waiting for Wine, not computing.
# test_release.py runs the release archives' patches: tests/release/release_test.sh makes them and
# runs it; here it is left out unless VP_RELEASE_PATCHES names such patches.
ignore=()
[[ -n "${VP_RELEASE_PATCHES:-}" ]] || ignore=(--ignore "$here/test_release.py")
exec timeout -k 30 "${VP_E2E_RUN_TIMEOUT:-3600}" \
  /usr/bin/python3 -m pytest -p no:cacheprovider -p xdist -n "${VP_E2E_JOBS:-2}" --rootdir "$here" "${ignore[@]}" "$here" "$@"
