#!/usr/bin/env bash
# The packer's command line against independent readers: wrestool (icoutils), windres
# (binutils), osslsigncode; the round trip through extract; the default stub; the messages.
# Usage: cli_test.sh VELKINPACK STUB_DIR
set -euo pipefail
packer=$(realpath "$1")
stubs=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/prerequisite.sh"
for tool in wrestool icotool x86_64-w64-mingw32-windres osslsigncode openssl python3; do
  command -v "$tool" >/dev/null || vp_skip "$tool is not installed"
done
[ -f "$stubs/probe64.exe" ] || vp_skip "no test stubs in $stubs"

work=$(mktemp -d /tmp/velkinpack-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
size() { stat -c %s "$1"; }

python3 "$here/make_source.py" src
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=velkinpack test" 2>/dev/null

for stub in probe64 probe32; do
  echo "== $stub"
  "$packer" build src -o "$stub.exe" --stub "$stubs/$stub.exe" > build.log || fail "build with $stub"
  script_size=$(python3 -c 'import sys; print(len(open("src/script.txt","rb").read().replace(b"\n", b"\r\n").decode("utf-8").encode("cp932")))')

  # wrestool: every package resource with its type, the neutral language and its size.
  wrestool -l "$stub.exe" > wrestool.txt
  for expect in "--type='BMP' .*--language=0 .*size=$(size src/background.bmp)\]" \
                "--type='TEXT' .*--language=0 .*size=$script_size\]" \
                "--type='BIN' .*--language=0 .*size=$(size src/sov_patch.xp3)\]" \
                "--type='BIN' .*--language=0 .*size=$(size src/data/sub/b.dat)\]" \
                "--type='BIN' .*--language=0 .*size=0\]" \
                "--type=10 --name='KEEPME' --language=1041" "--type=16 --name=1 --language=0"; do
    grep -q -- "$expect" wrestool.txt || { cat wrestool.txt; fail "$stub: wrestool lists no $expect"; }
  done
  wrestool -x --raw --type=BIN --name=RESOURCE_FILE0 "$stub.exe" | cmp - src/sov_patch.xp3 || fail "$stub: wrestool extracts another payload 0"
  wrestool -x --raw --type=BIN --name=RESOURCE_FILE3 "$stub.exe" | cmp - "src/データ/表.dat" || fail "$stub: wrestool extracts another payload 3"

  # windres reads the tree with the names.
  x86_64-w64-mingw32-windres -i "$stub.exe" -O rc -o windres.rc || fail "$stub: windres cannot read the output"
  for name in '"RESOURCE_BACKGROUND" "BMP"' '"RESOURCE_SCRIPT" "TEXT"' '"RESOURCE_FILE0" "BIN"' '"RESOURCE_FILE2" "BIN"' \
              '"RESOURCE_FILE3" "BIN"' '"RESOURCE_FILE4" "BIN"' '"KEEPME" RCDATA'; do
    grep -qF "$name" windres.rc || fail "$stub: windres shows no $name"
  done
  ! grep -qF '"RESOURCE_FILE1"' windres.rc || fail "$stub: the empty item took a payload"

  # inspect --json: the values, the digests, no problems.
  "$packer" inspect --json "$stub.exe" > inspect.json || { cat inspect.json; fail "$stub: inspect found problems"; }
  python3 - "$stub" <<'PY' || fail "$stub: inspect --json"
import hashlib, json, sys
v = json.load(open("inspect.json"))
assert v["problems"] == [], v["problems"]
assert v["script"]["values"]["Caption"] == "Sorvane 修正プログラム ver 1.1", v["script"]["values"]
assert v["script"]["outFiles"] == ["sov_patch.xp3", "", "data\\sub\\b.dat", "データ\\表.dat", "empty.dat"]
assert (v["picture"]["width"], v["picture"]["height"]) == (600, 300)
files = {0: "src/sov_patch.xp3", 2: "src/data/sub/b.dat", 3: "src/データ/表.dat", 4: "src/empty.dat"}
assert [p["number"] for p in v["payloads"]] == sorted(files)
for p in v["payloads"]:
    assert p["sha256"] == hashlib.sha256(open(files[p["number"]], "rb").read()).hexdigest(), p
assert v["checksum"]["stored"] == v["checksum"]["computed"]
assert v["patch"] is True and v["contract"] == 1, (v["patch"], v["contract"])
PY
  "$packer" inspect "$stub.exe" > inspect.txt || fail "$stub: inspect exit status"
  grep -q "^  \*Caption     Sorvane 修正プログラム ver 1.1$" inspect.txt || { cat inspect.txt; fail "$stub: inspect shows no caption"; }

  # osslsigncode: the checksum of the unsigned output is right; signing and verifying work.
  osslsigncode verify -in "$stub.exe" > verify-unsigned.txt 2>&1 || true
  grep -q "^PE checksum" verify-unsigned.txt && ! grep -qi mismatch verify-unsigned.txt || { cat verify-unsigned.txt; fail "$stub: checksum"; }
  osslsigncode sign -certs cert.pem -key key.pem -in "$stub.exe" -out "$stub-signed.exe" > /dev/null || fail "$stub: signing"
  osslsigncode verify -in "$stub-signed.exe" -CAfile cert.pem > verify.txt 2>&1 || { cat verify.txt; fail "$stub: verify"; }
  grep -q "Signature verification: ok" verify.txt && ! grep -qi mismatch verify.txt || { cat verify.txt; fail "$stub: verify output"; }

  # A signed patch as stub: the signature goes, with a warning, and the rest is as before.
  "$packer" build src -o resigned.exe --stub "$stub-signed.exe" > /dev/null 2> warn.txt || fail "$stub: build from the signed patch"
  grep -q "warning: .*signature was removed" warn.txt || fail "$stub: no warning about the signature"
  cmp resigned.exe "$stub.exe" || fail "$stub: rebuilding the signed patch changed the package"

  # The round trip: extract, build again, the same bytes.
  rm -rf back
  "$packer" extract "$stub.exe" back > /dev/null || fail "$stub: extract"
  "$packer" build back -o again.exe --stub "$stubs/$stub.exe" -q || fail "$stub: build of the extracted folder"
  cmp again.exe "$stub.exe" || fail "$stub: extract and build do not give the same patch"
  cmp "back/データ/表.dat" "src/データ/表.dat" || fail "$stub: extracted Japanese name"
  "$packer" build back -o "$stub.exe" --stub "$stub.exe" -q || fail "$stub: build over itself"
  cmp again.exe "$stub.exe" || fail "$stub: building over itself changed the patch"
done

echo "== a Shift-JIS script goes in unchanged"
python3 "$here/make_source.py" sjis cp932
"$packer" build sjis -o sjis.exe --stub "$stubs/probe64.exe" -q
wrestool -x --raw --type=TEXT --name=RESOURCE_SCRIPT sjis.exe | cmp - sjis/script.txt || fail "the Shift-JIS script changed"

echo "== the patch's own identity, as independent readers see it"
python3 - <<'PY'
import struct
def image(n, rgba):
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + bytes(rgba) * (n * n) + b"\0" * ((n + 31) // 32 * 4 * n)
images = [image(16, (0, 0, 255, 255)), image(48, (0, 255, 0, 255))]
out, data = struct.pack("<HHH", 0, 1, len(images)), b""
for n, b in zip((16, 48), images):
    out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(b), 6 + 16 * len(images) + len(data))
    data += b
open("patch.ico", "wb").write(out + data)
PY
identity=(--file-version 2.0.1 --product-name "Sorvane 修正" --company Miraldo --description "Patch for Sorvane" --icon patch.ico)
"$packer" build src -o ident.exe --stub "$stubs/probe32.exe" "${identity[@]}" -q || fail "build with an identity"
"$packer" build src -o ident2.exe --stub "$stubs/probe32.exe" "${identity[@]}" -q
cmp ident.exe ident2.exe || fail "two builds with an identity differ"
wrestool -x --type=14 ident.exe > group.ico || fail "wrestool extracts no icon"
icotool -l group.ico > icons.txt
grep -q -- "--width=16 --height=16 --bit-depth=32" icons.txt && grep -q -- "--width=48 --height=48 --bit-depth=32" icons.txt \
  || { cat icons.txt; fail "the icon's images as icotool reads them"; }
x86_64-w64-mingw32-windres -i ident.exe -O rc -o ident.rc || fail "windres cannot read the patch with an identity"
for expect in "FILEVERSION 2, 0, 1, 0" 'VALUE "FileVersion", "2.0.1.0"' 'VALUE "CompanyName", "Miraldo"' \
              'VALUE "FileDescription", "Patch for Sorvane"' 'VALUE "ProductName", L"Sorvane \x4fee\x6b63"'; do
  grep -qF "$expect" ident.rc || { sed -n '/VERSIONINFO/,/^END/p' ident.rc; fail "windres shows no $expect"; }
done
osslsigncode sign -certs cert.pem -key key.pem -in ident.exe -out ident-signed.exe > /dev/null || fail "signing the patch with an identity"
osslsigncode verify -in ident-signed.exe -CAfile cert.pem > verify.txt 2>&1 && grep -q "Signature verification: ok" verify.txt \
  || { cat verify.txt; fail "verify the patch with an identity"; }
"$packer" inspect ident.exe > inspect.txt
grep -q '^identity   version 2.0.1.0, product "Sorvane 修正", company "Miraldo", description "Patch for Sorvane", icon 2 images$' inspect.txt \
  || { cat inspect.txt; fail "inspect shows another identity"; }

echo "== the default stub beside the packer"
mkdir -p bin
cp "$packer" bin/velkinpack
if bin/velkinpack build src -o default.exe 2> nostub.txt; then fail "built without a stub"; fi
grep -q "no velkinPatch-stub.exe beside the packer (in $work/bin)" nostub.txt || { cat nostub.txt; fail "message for a missing default stub"; }
cp "$stubs/probe32.exe" bin/velkinPatch-stub.exe
bin/velkinpack build src -o default.exe > default.txt
grep -q "^stub       $work/bin/velkinPatch-stub.exe (PE32, i686)$" default.txt || { cat default.txt; fail "default stub not used"; }
cmp default.exe probe32.exe || fail "the default stub gave another patch"
# --stub with a bare name: where given, else beside the packer; the message says where it looked.
cp "$stubs/probe64.exe" bin/velkinPatch-stub-x86_64.exe
bin/velkinpack build src -o named.exe --stub velkinPatch-stub-x86_64.exe > named.txt || fail "--stub beside the packer"
grep -q "^stub       $work/bin/velkinPatch-stub-x86_64.exe (PE32+, x86_64)$" named.txt || { cat named.txt; fail "--stub beside the packer not used"; }
if bin/velkinpack build src -o named.exe --stub velkinPatch-stub-arm.exe 2> nostub.txt; then fail "built with a missing --stub"; fi
grep -qF "error: velkinPatch-stub-arm.exe: no such file in the current folder, nor beside the packer ($work/bin/velkinPatch-stub-arm.exe); name the installer stub with --stub FILE" nostub.txt \
  || { cat nostub.txt; fail "message for a --stub found nowhere"; }

echo "== editions and an identity: extract gives back what build needs for the same bytes"
rm -rf ed back-ed && cp -r src ed
mkdir -p game/DATA/sub game/データ && printf 'the old archive' > game/SOV_PATCH.XP3 && printf 'old b' > game/DATA/sub/b.dat && printf 'program' > game/Game.exe
# The copy's names differ from the script's by letter case only, as the player's system ignores it.
"$packer" edition ed game --name Download --file ./Game.exe --absent データ/表.dat --absent empty.dat > edition.txt \
  || { cat edition.txt; fail "edition from a copy with other letter case"; }
grep -q "^file       sov_patch.xp3, 15 bytes, xxh3 " edition.txt && grep -q "^absent     empty.dat (the edition lacks it: the patch adds it)$" edition.txt \
  || { cat edition.txt; fail "what edition recorded"; }
"$packer" build ed -o ed.exe --stub "$stubs/probe32.exe" "${identity[@]}" -q || fail "build with editions and an identity"
"$packer" extract ed.exe back-ed > extract.txt || fail "extract of a patch with editions and an identity"
grep -qx "build it again with: velkinpack build back-ed -o ed.exe" extract.txt || { cat extract.txt; fail "extract says how to build again"; }
[ -f back-ed/editions.txt ] && [ -f back-ed/identity.txt ] && [ -f back-ed/icon.ico ] || fail "extract wrote no editions or identity"
"$packer" build back-ed -o ed-again.exe --stub "$stubs/probe32.exe" -q || fail "build of the extracted folder"
cmp ed.exe ed-again.exe || fail "extract and build of a patch with editions and an identity do not give the same patch"
"$packer" inspect ed.exe > inspect.txt || { cat inspect.txt; fail "inspect of a patch with editions"; }
grep -qx "    empty.dat  absent (the patch adds it)" inspect.txt || { cat inspect.txt; fail "inspect shows no absent file"; }
"$packer" verify ed.exe game > verify.txt || { cat verify.txt; fail "verify on the recorded copy"; }
grep -qx "edition    Download: the folder holds this edition" verify.txt || { cat verify.txt; fail "verify names no edition"; }
set +e
"$packer" verify ed.exe no/such/folder > /dev/null 2> verify.txt; [ $? -eq 1 ] || fail "verify of a missing folder"
grep -qx "velkinpack: error: no/such/folder: no such folder; give the folder of the game (a copy of it will do)" verify.txt \
  || { cat verify.txt; fail "message for a missing game folder"; }
# A copy that holds the patch's data already, and one without a file the patch replaces.
cp -r game applied && cp src/sov_patch.xp3 applied/sov_patch.xp3 && rm applied/SOV_PATCH.XP3
"$packer" edition ed applied --name Applied --file Game.exe --absent データ/表.dat --absent empty.dat > /dev/null 2> edition.txt
[ $? -eq 1 ] || fail "edition from a patched copy must fail"
grep -qx "velkinpack: warning: applied: this copy already holds the patch's sov_patch.xp3; record an unpatched copy (or give --force to record the edition without that file)" edition.txt \
  || { cat edition.txt; fail "message for a patched copy"; }
"$packer" edition ed applied --name Applied --file Game.exe --absent データ/表.dat --absent empty.dat --force -q 2> /dev/null \
  || fail "edition --force from a patched copy"
rm game/SOV_PATCH.XP3
"$packer" edition ed game --name Other --file Game.exe > /dev/null 2> edition.txt; [ $? -eq 1 ] || fail "edition from an incomplete copy"
grep -qF "velkinpack: error: game has no sov_patch.xp3, a file the patch writes; record the edition from a whole unpatched copy, or give --absent sov_patch.xp3 if this edition lacks the file (the patch adds it)" edition.txt \
  || { cat edition.txt; fail "message for an incomplete copy"; }
# --strict: a warning stops build and fails inspect as an error.
cp src/script.txt strict-script.txt && printf '*LinkPth\r\n\tX.lnk\r\n' >> strict-script.txt
"$packer" build src --script strict-script.txt -o strict.exe --stub "$stubs/probe64.exe" -q 2> strict.txt; [ $? -eq 0 ] || fail "a warning failed a build"
"$packer" build src --script strict-script.txt -o strict2.exe --stub "$stubs/probe64.exe" -q --strict 2> strict.txt; [ $? -eq 1 ] || fail "--strict build with a warning"
grep -q '^velkinpack: error: strict-script.txt: line [0-9]*: "\*LinkPth" is not a key the installer reads; did you mean \*LinkPath?$' strict.txt \
  && grep -qx "velkinpack: nothing was written" strict.txt && [ ! -e strict2.exe ] || { cat strict.txt; fail "--strict build"; }
"$packer" build src -o strict2.exe --stub probe64-signed.exe -q --strict 2> strict.txt; [ $? -eq 1 ] || fail "--strict build on a signed stub"
grep -q "^velkinpack: error: probe64-signed.exe: its signature was removed" strict.txt && [ ! -e strict2.exe ] || { cat strict.txt; fail "--strict and the signature"; }
"$packer" inspect strict.exe --strict > /dev/null 2> strict.txt; [ $? -eq 1 ] || fail "inspect --strict"
grep -q '^velkinpack: error: strict.exe (script): line [0-9]*: "\*LinkPth"' strict.txt || { cat strict.txt; fail "inspect --strict shows the warning as an error"; }
# Any other program as the stub: refused, and no patch for inspect and verify.
"$packer" build src -o other.exe --stub "$stubs/probe64-nores.exe" -q 2> other.txt; [ $? -eq 1 ] || fail "built on a program that is no stub"
grep -qF "velkinpack: error: $stubs/probe64-nores.exe: not an installer stub: a Windows program (PE32+, x86_64) without the mark" other.txt \
  || { cat other.txt; fail "message for a program that is no stub"; }
"$packer" inspect "$stubs/probe64-nores.exe" > other-out.txt 2> other.txt; [ $? -eq 1 ] || fail "inspect of a program that is no patch"
grep -qx "not a patch" other-out.txt && grep -q ": not a patch: a Windows program" other.txt || { cat other-out.txt other.txt; fail "inspect of a program"; }
"$packer" verify "$stubs/probe64-nores.exe" game > /dev/null 2> other.txt; [ $? -eq 1 ] || fail "verify of a program that is no patch"
grep -q ": not a patch: a Windows program" other.txt || { cat other.txt; fail "verify of a program"; }
set -e

echo "== the way back: by default with the originals, --no-restore, editions it could not tell apart"
rm -rf wb wgame-dl wgame-disc wpatched
cp -r src wb && rm -f wb/editions.txt
mkdir -p wgame-dl/data/sub wgame-disc/data/sub
printf 'the old archive' > wgame-dl/sov_patch.xp3 && printf 'the old archive of the disc' > wgame-disc/sov_patch.xp3
printf 'old b' > wgame-dl/data/sub/b.dat && printf 'old b' > wgame-disc/data/sub/b.dat
printf 'download program' > wgame-dl/Game.exe && printf 'disc program' > wgame-disc/Game.exe
originals=(--original Download=wgame-dl --original Disc=wgame-disc)
# Recorded by the files the patch writes alone, the two cannot be told apart once patched.
for e in Download:dl Disc:disc; do
  "$packer" edition wb "wgame-${e#*:}" --name "${e%:*}" --absent データ/表.dat --absent empty.dat -q
done
"$packer" build wb -o wb.exe --stub "$stubs/probe32.exe" "${originals[@]}" -q 2> warn.txt || { cat warn.txt; fail "build with editions it cannot tell apart"; }
grep -qxF "velkinpack: warning: the editions Download and Disc differ only in files the patch writes (sov_patch.xp3), so once patched the installer cannot tell them apart, nor which originals to put back: the patch carries no way back for Download and Disc. Record for each a file that the patch does not write and that tells them apart (the game's program, say): velkinpack edition SRC GAME_DIR --name Download --file PATH, and the same for Disc" warn.txt \
  || { cat warn.txt; fail "the warning for editions it cannot tell apart"; }
"$packer" inspect wb.exe > inspect.txt
grep -qx "way back   0 of 2 editions, 0 bytes: the installer cannot undo the patch" inspect.txt &&
  grep -qx "  Disc         way back no; adds 2 files: データ\\\\表.dat, empty.dat; creates 1 folder: データ" inspect.txt \
  || { cat inspect.txt; fail "inspect of a patch without the way back"; }
set +e
"$packer" build wb -o strict-wb.exe --stub "$stubs/probe32.exe" "${originals[@]}" -q --strict 2> strict.txt; [ $? -eq 1 ] || fail "--strict build with editions it cannot tell apart"
set -e
grep -q "^velkinpack: error: the editions Download and Disc differ only" strict.txt && [ ! -e strict-wb.exe ] || { cat strict.txt; fail "--strict and the way back"; }

# Told apart by their programs: the way back for both.
for e in Download:dl Disc:disc; do
  "$packer" edition wb "wgame-${e#*:}" --name "${e%:*}" --file Game.exe --absent データ/表.dat --absent empty.dat -q
done
for restore in with without; do
  no_restore=()
  [ $restore = without ] && no_restore=(--no-restore)
  "$packer" build wb -o wb-$restore.exe --stub "$stubs/probe32.exe" "${originals[@]}" "${no_restore[@]}" -q 2> warn.txt || fail "build $restore the way back"
  [ ! -s warn.txt ] || { cat warn.txt; fail "build $restore the way back warned"; }
  "$packer" inspect wb-$restore.exe > inspect.txt || { cat inspect.txt; fail "inspect $restore the way back"; }
  "$packer" inspect --json wb-$restore.exe > inspect.json
  python3 - $restore <<'PY' || { cat inspect.txt; fail "inspect $restore the way back"; }
import json, re, sys
carried = sys.argv[1] == "with"
v = json.load(open("inspect.json"))
text = open("inspect.txt").read()
cost = sum(x["storedSize"] for p in v["payloads"] if p["encoding"] for x in p["encoding"]["variants"] if x["kind"] == "restore")
assert (cost > 0) == carried, cost
assert v["changes"]["wayBackBytes"] == cost, v["changes"]
added = [{"number": 3, "item": "データ\\表.dat"}, {"number": 4, "item": "empty.dat"}]
assert v["changes"]["editions"] == [{"name": n, "wayBack": carried, "added": added, "folders": ["データ"]} for n in ("Download", "Disc")], v["changes"]
summary = f"way back   2 of 2 editions, {cost:,} bytes: the installer can undo the patch there" if carried else \
          "way back   0 of 2 editions, 0 bytes: the installer cannot undo the patch"
assert summary + "\n" in text, summary
for name in ("Download", "Disc"):
    line = f"  {name:<13}way back {'yes' if carried else 'no'}; adds 2 files: データ\\表.dat, empty.dat; creates 1 folder: データ\n"
    assert line in text, line
assert ("way back to Disc's original" in text) == carried
PY

  # A patched copy of the disc edition: verify says what the way back would do, having decoded it.
  rm -rf wpatched && cp -r wgame-disc wpatched && mkdir -p wpatched/データ
  for f in sov_patch.xp3 data/sub/b.dat データ/表.dat empty.dat; do cp "src/$f" "wpatched/$f"; done
  "$packer" verify wb-$restore.exe wpatched > verify.txt || { cat verify.txt; fail "verify of a patched copy"; }
  if [ $restore = with ]; then
    for line in "the installer would say that the patch is applied already, and offer to undo it" \
                "put back   sov_patch.xp3 (its original, decoded from the patched file)" \
                "remove     データ\\表.dat (the patch added it)" "remove     empty.dat (the patch added it)" \
                "remove     (a folder the patch created, once nothing else is in it) データ" \
                "decoded    here, every original matches its recorded digest" \
                "undone, the installer would put wpatched back as it was"; do
      grep -qxF "$line" verify.txt || { cat verify.txt; fail "verify shows no \"$line\""; }
    done
  else
    grep -qx "the installer would say that the patch is applied already, and write nothing" verify.txt || { cat verify.txt; fail "verify without the way back"; }
  fi

  # extract, given the originals, prints the command that builds the same patch.
  rm -rf wb-back
  "$packer" extract wb-$restore.exe wb-back "${originals[@]}" > extract.txt 2>&1 || { cat extract.txt; fail "extract $restore the way back"; }
  command="build it again with: velkinpack build wb-back -o wb-$restore.exe --original Download=wgame-dl --original Disc=wgame-disc"
  [ $restore = without ] && command+=" --no-restore"
  grep -qxF "$command" extract.txt || { cat extract.txt; fail "extract's command $restore the way back"; }
  mv wb-$restore.exe first-wb.exe
  # shellcheck disable=SC2086
  "$packer" ${command#build it again with: velkinpack } --stub "$stubs/probe32.exe" -q || fail "the command extract printed"
  cmp first-wb.exe wb-$restore.exe || fail "extract and build $restore the way back do not give the same patch"
done

echo "== messages and exit statuses"
rm src/data/sub/b.dat
if "$packer" build src -o missing.exe --stub "$stubs/probe64.exe" > /dev/null 2> missing.txt; then fail "built without a payload"; fi
grep -q "error: payload 2 (\"data\\\\sub\\\\b.dat\"): src/data/sub/b.dat does not exist; put the file there or name it with --payload 2=FILE" missing.txt \
  || { cat missing.txt; fail "message for a missing payload"; }
[ ! -e missing.exe ] || fail "a refused build left an output"
set +e
"$packer" inspect "$stubs/probe64.exe" > /dev/null 2>&1; [ $? -eq 1 ] || fail "inspect of a bare stub must report problems"
"$packer" build > /dev/null 2>&1; [ $? -eq 2 ] || fail "usage error status"
"$packer" build src --bogus -o x.exe > /dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option status"
"$packer" inspect /nonexistent.exe > /dev/null 2> nofile.txt; [ $? -eq 1 ] || fail "inspect of a missing file"
"$packer" build src -o x.exe --payload two=a.dat > /dev/null 2> usage.txt; [ $? -eq 2 ] || fail "a bad --payload"
grep -q "^velkinpack: --payload takes N=FILE" usage.txt || fail "message for a bad --payload"
"$packer" build src -o x.exe --script-encoding latin1 > /dev/null 2> usage.txt; [ $? -eq 2 ] || fail "a bad --script-encoding"
grep -q "^velkinpack: --script-encoding takes auto, cp932 or utf-8" usage.txt || fail "message for a bad --script-encoding"
# How payloads are stored: the usage errors of --level, --original and --store.
while IFS='|' read -r options message; do
  # shellcheck disable=SC2086
  "$packer" build src -o x.exe $options > /dev/null 2> usage.txt; [ $? -eq 2 ] || fail "$options: usage error status"
  grep -qF "velkinpack: $message" usage.txt || { cat usage.txt; fail "$options: message"; }
done <<'CASES'
--level 0|--level takes a number from 1 to 19
--level high|--level takes a number from 1 to 19
--original Disc|--original takes EDITION=DIR: an edition of editions.txt and an unpatched copy of it
--original Disc=a --original Disc=b|--original Disc is given twice
--store --level 5|--store keeps every payload as it is: it takes no --original and no --level
CASES
set -e
grep -q "cannot open /nonexistent.exe" nofile.txt || fail "message for a missing file"
LC_ALL=C "$packer" inspect probe64.exe > ascii.txt
grep -q "^  \*Caption     Sorvane ??????? ver 1.1$" ascii.txt || { cat ascii.txt; fail "inspect in an ASCII terminal"; }
echo "all passed"
