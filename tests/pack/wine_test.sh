#!/usr/bin/env bash
# Packed test stubs under Wine (i686 and x86_64): the program finds every package resource
# with FindResourceA and SizeofResource, and writes it out from its image byte for byte; the
# stub's own resources are still there. Covers an appended section, a replaced last section,
# a stub with a COFF symbol table, a rebuilt patch and a payload of a few megabytes.
# Each WINDOWS_PACKER (velkinpack.exe of the i686 or the x86_64 build) runs under Wine as well
# and must make the same patch, byte for byte, as the native one.
# Usage: wine_test.sh VELKINPACK STUB_DIR [WINDOWS_PACKER...]
set -euo pipefail
packer=$(realpath "$1")
stubs=$2
windows_packers=("${@:3}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/prerequisite.sh"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || vp_skip "no $wine"
[ -f "$stubs/probe64.exe" ] || vp_skip "no test stubs in $stubs"
command -v script > /dev/null || vp_skip "script (util-linux) is not installed"

work=$(mktemp -d /tmp/velkinpack-wine.XXXXXX)
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$HOME"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 "$here/make_source.py" src
# Items 0, 2, 3 and 4 have payloads; item 1 is empty, and 4 is a file of no bytes.
run() {
  local exe=$1 label=$2 first=${3:-src/sov_patch.xp3} attempt
  for attempt in 1 2; do
    rm -rf dump && mkdir dump
    "$wine" "$exe" "$(winepath_of dump)" 6 > run.txt 2> wine-stderr.txt && break
    # Wine's loader now and then trips over an assertion of the C library's exit code as the
    # process ends, after the program has done its work: such a run is made once more.
    if (( attempt == 1 )) && grep -q "Inconsistency detected by ld.so: dl-fini.c" wine-stderr.txt; then
      echo "note: $label: Wine's loader failed as the program ended; run again"
      continue
    fi
    cat run.txt wine-stderr.txt
    fail "$label: the program did not run"
  done
  tr -d '\r' < run.txt > out.txt
  local expected
  expected=$(printf '%s\n' \
    "RESOURCE_BACKGROUND $(stat -c %s src/background.bmp)" "RESOURCE_SCRIPT $(stat -c %s script.cp932)" \
    "RESOURCE_FILE0 $(stat -c %s "$first")" "RESOURCE_FILE1 missing" "RESOURCE_FILE2 $(stat -c %s src/data/sub/b.dat)" \
    "RESOURCE_FILE3 $(stat -c %s "src/データ/表.dat")" "RESOURCE_FILE4 0" "RESOURCE_FILE5 missing" \
    "STRING1 kept string" "KEEPME/1041 ja-data" "KEEPME/1033 en-data")
  [ "$(cat out.txt)" = "$expected" ] || { diff <(echo "$expected") out.txt; fail "$label: what the program found"; }
  cmp dump/RESOURCE_BACKGROUND src/background.bmp && cmp dump/RESOURCE_SCRIPT script.cp932 &&
    cmp dump/RESOURCE_FILE0 "$first" && cmp dump/RESOURCE_FILE2 src/data/sub/b.dat &&
    cmp dump/RESOURCE_FILE3 "src/データ/表.dat" && cmp dump/RESOURCE_FILE4 src/empty.dat || fail "$label: bytes differ"
  echo "ok: $label"
}
winepath_of() { echo "Z:$(realpath "$1" | tr / '\\')"; }

"$packer" build src -o first.exe --stub "$stubs/probe64.exe" -q
"$packer" extract first.exe back -q
cp back/script.txt script.cp932

run first.exe "appended resource section"
"$packer" build src -o first32.exe --stub "$stubs/probe32.exe" -q
run first32.exe "appended resource section, i686"
"$packer" build src -o last.exe --stub "$stubs/probe64-rsrclast.exe" -q
run last.exe "replaced last resource section"
"$packer" build src -o debug.exe --stub "$stubs/probe64-debug.exe" -q
run debug.exe "stub with a COFF symbol table"
"$packer" build src -o rebuilt.exe --stub first.exe -q
run rebuilt.exe "rebuilt patch"
head -c 3000001 /dev/urandom > big.bin
"$packer" build src -o big.exe --stub "$stubs/probe64.exe" --payload 0=big.bin -q
run big.exe "a payload of 3 MB" big.bin

# A delta patch: an archive of about 20 MB (three frames) whose new version changes a few places, built
# against an unpatched copy of its edition; and the same archive compressed without one.
rm -rf dsrc dgame && cp -r src dsrc && mkdir dgame
python3 - dgame/sov_patch.xp3 dnew.bin <<'PY'
import random, sys
r = random.Random(7)
words = [bytes(r.choices(b"abcdefghijklmnopqrstuvwxyz", k=r.randint(2, 9))) for _ in range(5000)]
old = b" ".join(r.choices(words, k=3_000_000))[:20_000_000]
new = bytearray(old)
for at in (1000, 9_000_000, 17_000_000):
    new[at:at + 10] = b"translated text of another length"
open(sys.argv[1], "wb").write(old)
open(sys.argv[2], "wb").write(bytes(new) + r.randbytes(100_000))
PY
"$packer" edition dsrc dgame --name Original --absent data/sub/b.dat --absent "データ/表.dat" --absent empty.dat -q
"$packer" build dsrc -o delta.exe --stub "$stubs/probe64.exe" --payload 0=dnew.bin --original Original=dgame -q
"$packer" build dsrc -o compressed.exe --stub "$stubs/probe64.exe" --payload 0=dnew.bin -q
"$packer" inspect delta.exe | grep -q "delta against Original's original ([0-9]* bytes): [0-9]* bytes in 3 frames" ||
  { "$packer" inspect delta.exe; fail "the delta patch"; }

tested=0
for windows_packer in "${windows_packers[@]}"; do
  [ -f "$windows_packer" ] || { echo "note: no Windows packer at $windows_packer; build its preset to test it"; continue; }
  rm -rf windows.exe windows.json wback
  "$wine" "$windows_packer" build src -o windows.exe --stub "$stubs/probe64.exe" --quiet > wine-packer.txt 2>&1 \
    || { cat wine-packer.txt; fail "$windows_packer did not build"; }
  cmp windows.exe first.exe || fail "$windows_packer made another patch than the native one"
  for kind in delta compressed; do
    originals=()
    [ $kind = delta ] && originals=(--original "Original=$(winepath_of dgame)")
    "$wine" "$windows_packer" build "$(winepath_of dsrc)" -o windows-$kind.exe --stub "$stubs/probe64.exe" \
      --payload "0=$(winepath_of dnew.bin)" "${originals[@]}" --quiet > wine-packer.txt 2>&1 \
      || { cat wine-packer.txt; fail "$windows_packer did not build the $kind patch"; }
    cmp windows-$kind.exe $kind.exe || fail "$windows_packer made another $kind patch than the native one"
  done
  "$wine" "$windows_packer" inspect --json windows.exe > windows.json 2> wine-stderr.txt || { cat windows.json; fail "$windows_packer inspect"; }
  python3 -c 'import json,sys; v=json.load(open("windows.json")); assert v["problems"] == [] and v["script"]["values"]["Caption"] == "Sorvane 修正プログラム ver 1.1", v' \
    || fail "$windows_packer inspect --json"
  "$wine" "$windows_packer" extract windows.exe wback --quiet > /dev/null 2>&1 || fail "$windows_packer extract"
  diff -r back wback > /dev/null || fail "$windows_packer extracted other files"
  echo "ok: $windows_packer makes the same patch, and the same delta and compressed patches"

  # Text for a console goes out as the console's characters, whatever its code page, and to a
  # file as UTF-8, Japanese included. The console is Wine's own, on a terminal that script(1)
  # gives it; its typescript is what the terminal showed.
  for where in console file; do
    rm -f shown.txt
    if [ $where = console ]; then
      LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout -k 10 120 script -qfec \
        "stty cols 250; '$wine' '$windows_packer' inspect windows.exe; '$wine' '$windows_packer' verify windows.exe 'nowhere-データ'" \
        shown.txt > /dev/null 2>&1 || true
    else
      LANG=C.UTF-8 LC_ALL=C.UTF-8 "$wine" "$windows_packer" inspect windows.exe > shown.txt 2>&1 || true
      LANG=C.UTF-8 LC_ALL=C.UTF-8 "$wine" "$windows_packer" verify windows.exe 'nowhere-データ' >> shown.txt 2>&1 || true
    fi
    tr -d '\r' < shown.txt | sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' > shown-lines.txt  # without the console's escapes
    grep -qx "  \*Caption     Sorvane 修正プログラム ver 1.1" shown-lines.txt &&
      grep -qx "velkinpack: error: nowhere-データ: no such folder; give the folder of the game (a copy of it will do)" shown-lines.txt \
      || { cat shown-lines.txt; fail "$windows_packer: Japanese text in a $where"; }
  done
  echo "ok: $windows_packer writes Japanese to Wine's console and to a file"

  # An output path of 259 characters, the longest the classic calls take: its temporary file
  # beside it is longer and goes through the long-path form, and so does the removal of what an
  # earlier run that crashed left there. (Wine itself takes longer classic paths, so this shows
  # that the long-path form works, not that the classic one would fail on Windows.)
  long_dir=$work/long/$(printf 'f%.0s' {1..120})
  long_name=$(printf 'p%.0s' $(seq $((259 - ${#long_dir} - 2 - 1 - 4)))).exe
  long_win="$(winepath_of "$work/long")\\$(basename "$long_dir")\\$long_name"
  [ ${#long_win} -eq 259 ] || fail "the long output path has ${#long_win} characters, not 259"
  rm -rf "$work/long" && mkdir -p "$long_dir"
  echo "half-written" > "$long_dir/$long_name.vpnew0"
  "$wine" "$windows_packer" build src -o "$long_win" --stub "$stubs/probe64.exe" --quiet > wine-packer.txt 2>&1 \
    || { cat wine-packer.txt; fail "$windows_packer did not write a 259-character output path"; }
  cmp "$long_dir/$long_name" first.exe || fail "$windows_packer made another patch at a 259-character path"
  [ "$(ls -A "$long_dir")" = "$long_name" ] || { ls -A "$long_dir"; fail "$windows_packer left files beside the long output, or did not remove the leftover"; }
  echo "ok: $windows_packer writes a 259-character output path"
  tested=$((tested + 1))
done
[ "$tested" -gt 0 ] || vp_skip "the native packer passed; no Windows packer was built to test beside it"
echo "all passed"
