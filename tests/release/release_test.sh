#!/usr/bin/env bash
# The release archives: two runs of scripts/release give the same bytes (the second from a
# copy of the sources in another folder, built afresh there); each archive, unpacked into an
# empty folder, builds the sample patch with the packer and the default stub it carries (the
# Windows packer under Wine), once as it is, once with an identity of its own (file version,
# texts, icon), once with an identity and an edition of the sample game, and a delta patch against
# an unpatched copy of the sample game; the patches of both packers are the same bytes; each
# packer's extract of the patch with editions gives a folder that builds the same bytes again; each
# archive carries zstd's licence; and every patch but the delta one installs the sample's payload
# under Wine (tests/e2e/test_release.py).
#
#   tests/release/release_test.sh     (VP_RELEASE_KEEP=1 keeps its folder under /tmp)
#
# VP_RELEASE_FIRST=DIR takes the first run as made already: DIR is the --dist-dir of a run of
# scripts/release of this working tree with the caller's SOURCE_DATE_EPOCH (scripts/test makes it
# while the tests under Wine run, which leave a processor idle most of the time).
#
# Needs the win32 build's end-to-end helpers (tests/e2e) and wine32 for the 32-bit programs.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
cd "$VP_ROOT"

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x /usr/lib/wine/wine ]] ||
  fail "wine32 is missing, and the Windows packer is a 32-bit program: dpkg --add-architecture i386 && apt-get update && apt-get install wine32"

work=$(mktemp -d /tmp/vp-release-test.XXXXXX)
second=""
cleanup() {
  if [[ -n $second ]] && kill -0 "$second" 2>/dev/null; then
    kill -- -"$second" 2>/dev/null || true
    wait "$second" 2>/dev/null || true
  fi
  if [[ ${VP_RELEASE_KEEP:-} == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  commit_time=$(git log -1 --format=%ct) || fail "not a git checkout: set SOURCE_DATE_EPOCH"
else
  commit_time=$SOURCE_DATE_EPOCH
fi

# scripts/release of a source tree into $work/NAME, its output into $work/NAME.log.
release() {
  local source=$1 name=$2
  shift 2
  "$source/scripts/release" --dist-dir "$work/$name" "$@" > "$work/$name.log" 2>&1
}
release_failed() { cat "$work/$1.log"; fail "scripts/release ($1)"; }

unpack() {
  local archive=$1 folder=$2
  mkdir "$folder"
  case $archive in
    *.tar.gz) tar -xzf "$archive" -C "$folder" ;;
    *.zip) python3 -m zipfile -e "$archive" "$folder" ;;
  esac
}

# The first run builds in build/release (kept for the next run), with SOURCE_DATE_EPOCH as the
# caller has it.
if [[ -n ${VP_RELEASE_FIRST:-} ]]; then
  [[ -f $VP_RELEASE_FIRST/SHA256SUMS ]] || fail "VP_RELEASE_FIRST=$VP_RELEASE_FIRST holds no run of scripts/release"
  cp -r "$VP_RELEASE_FIRST" "$work/first"
  echo "ok: scripts/release (first) made before the test"
else
  began=$SECONDS
  release "$VP_ROOT" first || release_failed first
  echo "ok: scripts/release (first) in $((SECONDS - began)) s"
fi

# The second, in a copy of the working tree, builds from nothing, with the time of the commit
# named explicitly. It runs in a process group of its own while the first run's archives are
# tried below (most of that is waiting on Wine), and is stopped with the test.
copy="$work/elsewhere/velkinpatch-source"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$copy"
began=$SECONDS
set -m
SOURCE_DATE_EPOCH=$commit_time release "$copy" second --build-dir "$work/elsewhere/build" &
second=$!
set +m

# Each archive on its own, in an empty folder.
linux_archive=$(echo "$work"/first/velkinpack-*-linux-x86_64.tar.gz)
windows_archive=$(echo "$work"/first/velkinpack-*-windows.zip)
unpack "$linux_archive" "$work/linux"
unpack "$windows_archive" "$work/windows"
linux=$(basename "$linux_archive" .tar.gz)
windows=$(basename "$windows_archive" .zip)
[[ -d $work/linux/$linux && -d $work/windows/$windows ]] || fail "the archives' top folders are not named after the archives"

# The executables: i686 where the names do not say otherwise, and no link time in their headers.
python3 - "$work/linux/$linux" "$work/windows/$windows" <<'EOF' || fail "the executables in the archives"
import struct, sys
from pathlib import Path
expected = {"velkinPatch-stub.exe": 0x14C, "velkinPatch-stub-x86_64.exe": 0x8664, "velkinpack.exe": 0x14C}
for folder in map(Path, sys.argv[1:]):
    for exe in sorted(folder.glob("*.exe")):
        data = exe.read_bytes()
        header = struct.unpack_from("<I", data, 0x3C)[0]
        signature, machine, _, stamp = struct.unpack_from("<4sHHI", data, header)
        assert signature == b"PE\0\0", exe
        assert machine == expected[exe.name], f"{exe}: machine {machine:#x}"
        assert stamp == 0, f"{exe}: link time {stamp} in the header"
EOF

patches="$work/patches"
mkdir "$patches"
(cd "$work/linux/$linux" && ./velkinpack build sample -o sample-patch.exe --quiet) ||
  fail "the Linux packer of the archive did not build the sample"
cp "$work/linux/$linux/sample-patch.exe" "$patches/linux-packer.exe"

# The sample again with an identity of its own: file version, texts and an icon.
identity=(--file-version 2.0.1 --product-name "Sorvane 修正" --company Miraldo --description "Sorvane patch 2.0.1"
          --icon patch.ico)
for folder in "$work/linux/$linux" "$work/windows/$windows"; do
  python3 - "$folder/patch.ico" <<'EOF'
import struct, sys
n = 32
image = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) + bytes((0xCC, 0x66, 0x33, 255)) * (n * n) + bytes(4 * n)
open(sys.argv[1], "wb").write(struct.pack("<HHHBBBBHHII", 0, 1, 1, n, n, 0, 0, 1, 32, len(image), 22) + image)
EOF
done
(cd "$work/linux/$linux" && ./velkinpack build sample -o identity-patch.exe --quiet "${identity[@]}") ||
  fail "the Linux packer of the archive did not build the sample with an identity"
cp "$work/linux/$linux/identity-patch.exe" "$patches/linux-packer-identity.exe"

# The sample with an identity and an edition: recorded from a copy of the demo game that the
# end-to-end tests install (its program, and the payload absent: the patch adds it).
mkdir -p "$work/demo-game" && printf 'MZ' > "$work/demo-game/Sorvane.exe"
for folder in "$work/linux/$linux" "$work/windows/$windows"; do cp -r "$folder/sample" "$folder/editions-sample"; done
(cd "$work/linux/$linux" && ./velkinpack edition editions-sample "$work/demo-game" --name Download --file Sorvane.exe \
   --absent sov_patch.xp3 --quiet && cp editions-sample/editions.txt "$work/windows/$windows/editions-sample/" &&
 ./velkinpack build editions-sample -o editions-patch.exe --quiet --strict "${identity[@]}" &&
 ./velkinpack extract editions-patch.exe editions-back --quiet &&
 ./velkinpack build editions-back -o editions-again.exe --quiet --strict && cmp editions-patch.exe editions-again.exe) ||
  fail "the Linux packer's extract of a patch with editions and an identity did not build the same patch again"
cp "$work/linux/$linux/editions-patch.exe" "$patches/linux-packer-editions.exe"
# A delta patch: the sample against an unpatched copy of the game whose archive differs in a few
# bytes, recorded as an edition by the Linux packer; both packers then build it.
for folder in "$work/linux/$linux" "$work/windows/$windows"; do
  [[ -f $folder/LICENSE-zstd.txt ]] || fail "$folder has no LICENSE-zstd.txt"
  cp -r "$folder/sample" "$folder/delta"
  mkdir "$folder/game"
  python3 - "$folder/sample/sov_patch.xp3" "$folder/game/sov_patch.xp3" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[100:110] = b"0123456789"
open(sys.argv[2], "wb").write(bytes(data[:6000]) + bytes(data[6100:]))
EOF
  "$work/linux/$linux/velkinpack" edition "$folder/delta" "$folder/game" --name Original -q ||
    fail "the Linux packer did not record the edition"
done
(cd "$work/linux/$linux" && ./velkinpack build delta -o delta-patch.exe --original Original=game --quiet) ||
  fail "the Linux packer of the archive did not build the delta patch"
"$work/linux/$linux/velkinpack" inspect "$work/linux/$linux/delta-patch.exe" 2>/dev/null |
  grep -q "delta against Original's original" || fail "the Linux packer's delta patch carries no delta"

# The 32-bit Windows packer, under Wine in a prefix of its own.
(
  trap vp_wine_stop EXIT
  vp_wine_setup
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
  cd "$work/windows/$windows"
  timeout -k 10 120 /usr/lib/wine/wine velkinpack.exe build sample -o sample-patch.exe --quiet \
    > "$work/windows-packer.log" 2>&1 || { cat "$work/windows-packer.log"; exit 1; }
  # Wine turns the command line into UTF-16 by the locale's character set.
  timeout -k 10 120 env LOCPATH="$VP_WINE_DIR/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 /usr/lib/wine/wine \
    velkinpack.exe build sample -o identity-patch.exe --quiet "${identity[@]}" \
    > "$work/windows-packer.log" 2>&1 || { cat "$work/windows-packer.log"; exit 1; }
  # The patch with editions, extracted and built again.
  packer_ja() {
    timeout -k 10 120 env LOCPATH="$VP_WINE_DIR/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 /usr/lib/wine/wine \
      velkinpack.exe "$@" --quiet > "$work/windows-packer.log" 2>&1 || { cat "$work/windows-packer.log"; return 1; }
  }
  packer_ja build editions-sample -o editions-patch.exe --strict "${identity[@]}" || exit 1
  packer_ja extract editions-patch.exe editions-back || exit 1
  packer_ja build editions-back -o editions-again.exe --strict || exit 1
  timeout -k 10 120 /usr/lib/wine/wine velkinpack.exe build delta -o delta-patch.exe --original Original=game --quiet \
    > "$work/windows-packer.log" 2>&1 || { cat "$work/windows-packer.log"; exit 1; }
) || fail "the Windows packer of the archive did not build the sample under Wine"
cp "$work/windows/$windows/sample-patch.exe" "$patches/windows-packer.exe"
cp "$work/windows/$windows/identity-patch.exe" "$patches/windows-packer-identity.exe"
cmp "$work/windows/$windows/editions-patch.exe" "$work/windows/$windows/editions-again.exe" ||
  fail "the Windows packer's extract of a patch with editions and an identity did not build the same patch again"
cmp "$work/linux/$linux/editions-patch.exe" "$work/windows/$windows/editions-patch.exe" ||
  fail "the Linux and the Windows packer made different patches with editions and an identity"
echo "ok: both packers made the same patch with editions and an identity, and built it again from its extract"

cmp "$patches/linux-packer.exe" "$patches/windows-packer.exe" ||
  fail "the Linux and the Windows packer made different patches"
cmp "$patches/linux-packer-identity.exe" "$patches/windows-packer-identity.exe" ||
  fail "the Linux and the Windows packer made different patches with an identity"
cmp "$work/linux/$linux/delta-patch.exe" "$work/windows/$windows/delta-patch.exe" ||
  fail "the Linux and the Windows packer made different delta patches"
echo "ok: the Linux and the Windows packer made the same delta patch ($(stat -c %s "$work/linux/$linux/delta-patch.exe") bytes)"
"$work/linux/$linux/velkinpack" inspect "$patches/windows-packer-identity.exe" > "$work/identity.txt" ||
  fail "inspect found problems in the patch with an identity"
grep -qF \
  'identity   version 2.0.1.0, product "Sorvane 修正", company "Miraldo", description "Sorvane patch 2.0.1", icon 1 image' "$work/identity.txt" ||
  fail "the patch with an identity does not carry it"
echo "ok: the Linux and the Windows packer made the same patch with an identity of its own ($(stat -c %s "$patches/linux-packer-identity.exe") bytes)"
echo "ok: the Linux and the Windows packer of the archives made the same patch ($(stat -c %s "$patches/linux-packer.exe") bytes)"
cmp "$work/linux/$linux/sample/sov_patch.xp3" "$work/windows/$windows/sample/sov_patch.xp3" ||
  fail "the archives carry different samples"
cp "$work/linux/$linux/sample/sov_patch.xp3" "$patches/"

# The patches under Wine, as a player runs them.
VP_RELEASE_PATCHES="$patches" VP_E2E_BUILDS=win32 PYTHONDONTWRITEBYTECODE=1 timeout -k 30 600 \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q --rootdir tests/e2e tests/e2e/test_release.py ||
  fail "the release patches under Wine"

wait "$second" || release_failed second
second=""
echo "ok: scripts/release (second) in $((SECONDS - began)) s, alongside the checks above"
if ! cmp -s "$work/first/SHA256SUMS" "$work/second/SHA256SUMS"; then
  diff "$work/first/SHA256SUMS" "$work/second/SHA256SUMS" || true
  for archive in "$work"/first/velkinpack-*; do
    name=$(basename "$archive")
    cmp -s "$archive" "$work/second/$name" && continue
    unpack "$archive" "$work/diff-first-$name"
    unpack "$work/second/$name" "$work/diff-second-$name"
    diff -rq "$work/diff-first-$name" "$work/diff-second-$name" || true
  done
  fail "two runs of scripts/release made different archives"
fi
(cd "$work/first" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the archives"
echo "ok: both runs made the same archives:"
sed 's/^/    /' "$work/first/SHA256SUMS"
echo "release test passed"
