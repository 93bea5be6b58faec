#!/usr/bin/env python3
"""The packer's encodings beside their peers, measured in the same run: deltas and compression.

    bench/delta.py [--rounds N] [--only pair,compress,huge,decoder] [--no-bsdiff]

Makes the pairs with bench/make_pair.py (a fixed seed) under /tmp and measures:
  pair      the 256 MiB pair: the patch `velkinpack build --original --no-restore` makes at the
            default level (size, time, peak memory; median of the rounds) against `xdelta3 -9 -S
            djw -B` and `bsdiff` (one run each); the levels 6, 9 and 12 once; and the patch with
            the way back (the default, without --no-restore) against it: both sizes and the ratio
  compress  a 512 MiB new version without an original: the compressed payload against
            `zstd -19 --long=27`
  huge      a 3 GiB pair: the packer's time, peak memory and patch
  decoder   the installer's decoder built for i686 with each set of zstd's size options: what it
            adds to a program, and its speed under Wine on the pair's delta and on a compressed
            file
Writes bench/delta-results.json and its section of bench/RESULTS.md (between the markers
"<!-- encodings -->" and "<!-- /encodings -->"; bench/run keeps the section when it writes the
rest). Installs Debian's xdelta3 and bsdiff when they are missing (the bench's peers, not CI's).
"""
from __future__ import annotations

import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
BUILD = ROOT / "build"
PACKER = BUILD / "native" / "velkinpack"
STUB = BUILD / "win32" / "velkinPatch-stub.exe"
ZSTD_LIB = BUILD / "deps" / "zstd-1.5.7" / "lib"
RESULTS = BENCH / "delta-results.json"
MARK, END = "<!-- encodings -->", "<!-- /encodings -->"
SCRIPT = b"*Caption\r\n\tBench\r\n*PatchType\r\n\t1\r\n*LinkPath\r\n\tBench.lnk\r\n%OutFiles\r\n\tdata.xp3\r\n%%\r\n"


def log(*words):
    print(f"[{time.strftime('%H:%M:%S')}]", *words, flush=True)


def timed(args, **kwargs) -> tuple[float, int]:
    """Seconds and peak memory (KiB) of a command, by /usr/bin/time."""
    report = tempfile.NamedTemporaryFile(delete=False)
    report.close()
    subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %M", *map(str, args)], check=True,
                   stdout=subprocess.DEVNULL, **kwargs)
    seconds, kib = Path(report.name).read_text().split()[-2:]
    os.unlink(report.name)
    return float(seconds), int(kib)


def ensure_peers():
    missing = [p for p in ("xdelta3", "bsdiff") if shutil.which(p) is None]
    if missing:
        log("installing", *missing)
        subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, stdout=subprocess.DEVNULL)


def patch_folder(work: Path, new: Path, original: Path | None) -> Path:
    """A patch folder with one payload, and its edition recorded from the original."""
    src = work / "src"
    shutil.rmtree(src, ignore_errors=True)
    src.mkdir()
    (src / "script.txt").write_bytes(SCRIPT)
    shutil.copy(BUILD / "win32" / "sample" / "background.bmp", src / "background.bmp")
    os.link(new, src / "data.xp3")
    if original is not None:
        game = work / "game"
        shutil.rmtree(game, ignore_errors=True)
        game.mkdir()
        os.link(original, game / "data.xp3")
        subprocess.run([PACKER, "edition", src, game, "--name", "Original", "-q"], check=True)
    return src


def build(src: Path, out: Path, *options) -> tuple[float, int, int]:
    """Seconds, peak KiB and the patch's payload bytes of one build."""
    out.unlink(missing_ok=True)
    seconds, kib = timed([PACKER, "build", src, "-o", out, "--stub", STUB, "-q", *options])
    inspect = json.loads(subprocess.run([PACKER, "inspect", "--json", out], capture_output=True, check=False,
                                        text=True).stdout)
    return seconds, kib, sum(p["size"] for p in inspect["payloads"])


def bench_pair(work: Path, rounds: int, with_bsdiff: bool, r: dict):
    old, new = work / "old.bin", work / "new.bin"
    log("the 256 MiB pair")
    subprocess.run([sys.executable, BENCH / "make_pair.py", old, new], check=True)
    r["pair"] = {"old": old.stat().st_size, "new": new.stat().st_size}
    log("xdelta3 -9 -S djw -B")
    seconds, kib = timed(["xdelta3", "-9", "-S", "djw", "-B", str(1 << 29), "-e", "-f", "-s", old, new, work / "x.vcdiff"])
    r["xdelta3"] = {"bytes": (work / "x.vcdiff").stat().st_size, "seconds": seconds, "kib": kib}
    if with_bsdiff:
        log("bsdiff")
        seconds, kib = timed(["bsdiff", old, new, work / "b.patch"])
        r["bsdiff"] = {"bytes": (work / "b.patch").stat().st_size, "seconds": seconds, "kib": kib,
                       "xdelta3": r["xdelta3"]["bytes"]}
    src = patch_folder(work, new, old)
    # The delta alone, as xdelta3 and bsdiff make it: the way back is measured on its own below.
    original = [f"--original=Original={work / 'game'}", "--no-restore"]
    samples = []
    for i in range(rounds):
        log(f"velkinpack build --original --no-restore, round {i + 1}")
        samples.append(build(src, work / "delta.exe", *original))
    r["packer"] = {"seconds": statistics.median(s[0] for s in samples), "kib": max(s[1] for s in samples),
                   "bytes": samples[0][2], "rounds": [s[0] for s in samples]}
    log("velkinpack build --original (with the way back, the default)")
    seconds, kib, size = build(src, work / "wayback.exe", original[0])
    r["wayBack"] = {"seconds": seconds, "kib": kib, "bytes": size, "without": samples[0][2]}
    r["levels"] = {}
    for level in (6, 9, 12):
        log(f"velkinpack build --original --no-restore --level {level}")
        seconds, kib, size = build(src, work / f"level{level}.exe", *original, "--level", str(level))
        r["levels"][str(level)] = {"seconds": seconds, "kib": kib, "bytes": size}
    # The frames of the delta and of the new version compressed alone, for the decoder's figures.
    for name, exe, options in (("delta", work / "delta.exe", []), ("compressed", work / "compressed.exe", [])):
        if name == "compressed":
            build(patch_folder(work, new, None), exe)
        for kind, resource in (("ENCODINGS", "RESOURCE_ENCODINGS"), ("BIN", "RESOURCE_FILE0")):
            data = subprocess.run(["wrestool", "-x", f"--type={kind}", f"--name={resource}", "--raw", exe],
                                  capture_output=True, check=True).stdout
            (work / f"{name}-{kind.lower()}.bin").write_bytes(data)


def bench_compress(work: Path, r: dict):
    new = work / "big.bin"
    log("a 512 MiB new version without an original")
    subprocess.run([sys.executable, BENCH / "make_pair.py", "-", new, "--mib", "510"], check=True)
    seconds, kib, size = build(patch_folder(work, new, None), work / "big.exe")
    r["compress"] = {"input": new.stat().st_size, "packer": {"seconds": seconds, "kib": kib, "bytes": size}}
    log("zstd -19 --long=27 (two threads)")
    seconds, kib = timed(["zstd", "-q", "-f", "-19", "--long=27", "-T2", new, "-o", work / "big.zst"])
    r["compress"]["zstd"] = {"seconds": seconds, "kib": kib, "bytes": (work / "big.zst").stat().st_size}
    new.unlink()


def bench_huge(work: Path, r: dict):
    old, new = work / "huge-old.bin", work / "huge-new.bin"
    log("the 3 GiB pair")
    subprocess.run([sys.executable, BENCH / "make_pair.py", old, new, "--mib", "3072"], check=True)
    seconds, kib, size = build(patch_folder(work, new, old), work / "huge.exe", f"--original=Original={work / 'game'}",
                               "--no-restore")
    r["huge"] = {"old": old.stat().st_size, "new": new.stat().st_size, "seconds": seconds, "kib": kib, "bytes": size}
    old.unlink()
    new.unlink()


# zstd's size options for the installer's decoder, tried one set at a time.
DECODER_OPTIONS = [
    ("none", [], "-O2"),
    ("none", [], "-Os"),
    ("HUF_FORCE_DECOMPRESS_X1", ["HUF_FORCE_DECOMPRESS_X1"], "-O2"),
    ("HUF_FORCE_DECOMPRESS_X1, ZSTD_STRIP_ERROR_STRINGS", ["HUF_FORCE_DECOMPRESS_X1", "ZSTD_STRIP_ERROR_STRINGS"], "-O2"),
    ("HUF_FORCE_DECOMPRESS_X1, ZSTD_STRIP_ERROR_STRINGS", ["HUF_FORCE_DECOMPRESS_X1", "ZSTD_STRIP_ERROR_STRINGS"], "-Os"),
    ("the same and ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT",
     ["HUF_FORCE_DECOMPRESS_X1", "ZSTD_STRIP_ERROR_STRINGS", "ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT"], "-Os"),
    ("the same and ZSTD_NO_INLINE (the installer's)",
     ["HUF_FORCE_DECOMPRESS_X1", "ZSTD_STRIP_ERROR_STRINGS", "ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT",
      "ZSTD_NO_INLINE"], "-Os"),
]
ZSTD_DECODER_SOURCES = ["common/entropy_common.c", "common/error_private.c", "common/fse_decompress.c",
                        "common/zstd_common.c", "common/xxhash.c", "common/debug.c", "decompress/huf_decompress.c",
                        "decompress/zstd_ddict.c", "decompress/zstd_decompress.c",
                        "decompress/zstd_decompress_block.c"]


def build_decoder(work: Path, name: str, macros: list[str], optimise: str, with_decoder: bool) -> Path:
    """decode_speed.exe for i686 with the installer's flags and these options of zstd's."""
    out = work / "decoders" / name
    out.mkdir(parents=True, exist_ok=True)
    (work / "xxhash").mkdir(exist_ok=True)
    shutil.copy("/usr/include/xxhash.h", work / "xxhash" / "xxhash.h")
    common = ["-ffunction-sections", "-fdata-sections", f"-I{ROOT}"]
    zstd_flags = [optimise, "-w", "-DZSTD_DISABLE_ASM=1", "-DZSTD_TRACE=0", "-DZSTD_LEGACY_SUPPORT=0",
                  "-DXXH_NAMESPACE=ZSTD_", *(f"-D{m}" for m in macros)]
    objects = []
    if with_decoder:
        for source in ZSTD_DECODER_SOURCES:
            obj = out / (Path(source).stem + ".o")
            subprocess.run(["i686-w64-mingw32-gcc", *common, *zstd_flags, "-c", ZSTD_LIB / source, "-o", obj], check=True)
            objects.append(obj)
        obj = out / "FrameDecoder.o"
        subprocess.run(["i686-w64-mingw32-g++", "-std=c++20", "-Os", *common, f"-I{ZSTD_LIB}", "-c",
                        ROOT / "package" / "FrameDecoder.cpp", "-o", obj], check=True)
        objects.append(obj)
    for source, flags in (("Encodings.cpp", ["-Os"]), ("Digests.cpp", ["-O2", "-msse2", f"-I{work / 'xxhash'}"])):
        obj = out / (Path(source).stem + ".o")
        subprocess.run(["i686-w64-mingw32-g++", "-std=c++20", *flags, *common, "-c", ROOT / "package" / source, "-o", obj],
                       check=True)
        objects.append(obj)
    exe = out / ("decode_speed.exe" if with_decoder else "no_decoder.exe")
    subprocess.run(["i686-w64-mingw32-g++", "-std=c++20", "-Os", *common, *([] if with_decoder else ["-DNO_DECODER"]),
                    BENCH / "decode_speed.cpp", *objects, "-static", "-s", "-Wl,--gc-sections", "-o", exe], check=True)
    return exe


def bench_decoder(work: Path, rounds: int, r: dict):
    log("the decoder with zstd's size options")
    prefix = work / "wine"
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    base = build_decoder(work, "base", [], "-Os", False).stat().st_size
    rows = []
    try:
        for i, (label, macros, optimise) in enumerate(DECODER_OPTIONS):
            exe = build_decoder(work, f"set{i}", macros, optimise, True)
            row = {"options": label, "optimise": optimise, "bytes": exe.stat().st_size - base}
            for kind, number in (("delta", 2), ("compressed", 1)):
                original = work / "old.bin" if kind == "delta" else work / "x.vcdiff"
                seconds = []
                for _ in range(rounds):
                    run = subprocess.run(["/usr/lib/wine/wine", exe, original, work / f"{kind}-encodings.bin",
                                          work / f"{kind}-bin.bin", str(number)], env=env, capture_output=True,
                                         text=True, timeout=600)
                    if run.returncode != 0:
                        raise RuntimeError(f"decode_speed {label} {kind}: {run.stderr}")
                    taken, made = run.stdout.split()[0], run.stdout.split()[2]
                    seconds.append(float(taken))
                row[kind] = int(made) / statistics.median(seconds) / 1e6
            log(f"  {label} {optimise}: {row['bytes']} bytes, delta {row['delta']:.0f} MB/s, "
                f"compressed {row['compressed']:.0f} MB/s")
            rows.append(row)
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, check=False)
    r["decoder"] = rows


# ---- the report --------------------------------------------------------------------------------

def n(value: int) -> str:
    return f"{value:,}"


def section(r: dict) -> str:
    lines = [MARK, "## Encodings: deltas and compression (packer side)", "",
             f"`bench/delta.py`, {r['date']}, commit {r['commit']}, load {r['load']:.1f}; the pair of "
             "`bench/make_pair.py` (seed 26). Ratios against a reference measured in the same run.", ""]
    if "pair" in r:
        x, p = r["xdelta3"], r["packer"]
        ratio = p["bytes"] / x["bytes"]
        lines += ["| Figure | Measured | Reference (same run) | Ratio | Goal |", "|---|---|---|---|---|",
                  f"| delta patch of the 256 MiB pair ({n(r['pair']['old'])} to {n(r['pair']['new'])} bytes), "
                  f"default level | {n(p['bytes'])} B | `xdelta3 -9 -S djw -B` {n(x['bytes'])} B | {ratio:.3f} | "
                  f"at most 1; goal 0.97 ({'met' if ratio <= 0.97 else 'not met'}) |",
                  f"| `velkinpack build --original --no-restore` of it (reading the original too), median of "
                  f"{len(p['rounds'])} | {p['seconds']:.2f} s | xdelta3 {x['seconds']:.1f} s | "
                  f"{p['seconds'] / x['seconds']:.2f} | at most 5 s ({'met' if p['seconds'] <= 5 else 'not met'}) |",
                  f"| its peak memory | {p['kib'] / 1024:.0f} MiB | xdelta3 {x['kib'] / 1024:.0f} MiB | "
                  f"{p['kib'] / x['kib']:.2f} | |"]
        if "bsdiff" in r:
            b = r["bsdiff"]
            lines.append(f"| (peer) `bsdiff` | {n(b['bytes'])} B in {b['seconds']:.0f} s, {b['kib'] / 1024:.0f} MiB | "
                         f"xdelta3 {n(b['xdelta3'])} B | {b['bytes'] / b['xdelta3']:.3f} | |")
        if "wayBack" in r:
            w = r["wayBack"]
            ratio = w["bytes"] / w["without"]
            lines.append(f"| the same patch with the way back (the default; `--no-restore` above) | {n(w['bytes'])} B in "
                         f"{w['seconds']:.2f} s, {w['kib'] / 1024:.0f} MiB | without it {n(w['without'])} B | "
                         f"{ratio:.2f} | at most 2 ({'met' if ratio <= 2 else 'not met'}) |")
        for level, l in r["levels"].items():
            lines.append(f"| `--level {level}` | {n(l['bytes'])} B in {l['seconds']:.2f} s, {l['kib'] / 1024:.0f} MiB | "
                         f"xdelta3 | {l['bytes'] / x['bytes']:.3f} | |")
        if "compress" in r:
            c = r["compress"]
            lines.append(f"| a {c['input'] >> 20} MiB payload without original, compressed | {n(c['packer']['bytes'])} B in "
                         f"{c['packer']['seconds']:.1f} s, {c['packer']['kib'] / 1024:.0f} MiB | `zstd -19 --long=27 -T2` "
                         f"{n(c['zstd']['bytes'])} B in {c['zstd']['seconds']:.0f} s | "
                         f"{c['packer']['bytes'] / c['zstd']['bytes']:.3f} | |")
        if "huge" in r:
            h = r["huge"]
            lines.append(f"| the 3 GiB pair ({n(h['old'])} to {n(h['new'])} bytes) | {n(h['bytes'])} B in "
                         f"{h['seconds']:.1f} s, peak {h['kib'] / 1024:.0f} MiB | the 256 MiB pair's build | "
                         f"{h['seconds'] / p['seconds']:.1f} | |")
        lines.append("")
    if "decoder" in r:
        lines += ["What zstd's decoder adds to an i686 program built as the installer is (`-Os`, sections "
                  "collected, static), and its speed under Wine (i686) on the frames of the delta above and "
                  "of the new version compressed alone (decoding only, the original in memory; median of "
                  "the rounds; on this shared machine two runs of the same build differed by up to five times in "
                  "speed, so read the sizes as exact and the speeds as orders of magnitude):", "",
                  "| zstd's options | zstd compiled with | bytes added | delta MB/s | compressed MB/s |",
                  "|---|---|---|---|---|"]
        for row in r["decoder"]:
            lines.append(f"| {row['options']} | `{row['optimise']}` | {n(row['bytes'])} | {row['delta']:.0f} | "
                         f"{row['compressed']:.0f} |")
        lines.append("")
    lines.append(END)
    return "\n".join(lines) + "\n"


def write_section(r: dict):
    path = BENCH / "RESULTS.md"
    text = path.read_text() if path.exists() else ""
    new = section(r)
    if MARK in text and END in text:
        text = text[:text.index(MARK)] + new + text[text.index(END) + len(END) + 1:]
    else:
        text = text.rstrip("\n") + "\n\n" + new
    path.write_text(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="pair,compress,huge,decoder")
    parser.add_argument("--no-bsdiff", action="store_true", help="leave out bsdiff (about 4 minutes, 2.3 GB)")
    options = parser.parse_args()
    parts = set(options.only.split(","))
    if not PACKER.exists() or not STUB.exists():
        print(f"bench/delta.py: build the native and win32 presets first ({PACKER}, {STUB})", file=sys.stderr)
        return 2
    ensure_peers()
    r = json.loads(RESULTS.read_text()) if RESULTS.exists() else {}
    commit = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    r.update(date=datetime.datetime.now().astimezone().isoformat(timespec="seconds"), commit=commit,
             load=os.getloadavg()[0])
    work = Path(tempfile.mkdtemp(prefix="vp-delta-", dir=os.environ.get("TMPDIR", "/tmp")))
    try:
        if parts & {"pair", "decoder"}:
            bench_pair(work, options.rounds, not options.no_bsdiff and "pair" in parts, r)
        if "decoder" in parts:
            bench_decoder(work, options.rounds, r)
        if "compress" in parts:
            bench_compress(work, r)
        if "huge" in parts:
            bench_huge(work, r)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    RESULTS.write_text(json.dumps(r, indent=1) + "\n")
    write_section(r)
    log("bench/RESULTS.md: the encodings section")
    return 0


if __name__ == "__main__":
    sys.exit(main())
