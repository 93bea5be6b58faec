"""bench/RESULTS.md from the samples of bench/run: for each figure the median, the spread, the
reference, the ratio and the goal; the figures kept as "before" beside them; the stub sizes from
run to run; and what the stubs are made of."""
from __future__ import annotations

import statistics
import sys
from pathlib import Path

import size_breakdown

NSIS = "NSIS"
ARCHES = ("x86_64", "i686")
WHO = (*ARCHES, NSIS)
KIB = 1024
# The stub with its decoder (zstd's) in the i686 build that players get, and in the x86_64 one.
STUB_GOAL = 200 * KIB


def median(values):
    return statistics.median(values) if values else None


class Figures:
    """The medians and spreads of one run's samples."""

    def __init__(self, results: dict):
        self.results = results
        self.samples = results.get("samples", {})

    def med(self, key):
        return median(self.samples.get(key, []))

    def spread(self, key, unit=""):
        values = self.samples.get(key, [])
        if not values:
            return "-"
        return f"{fmt(min(values), unit)} to {fmt(max(values), unit)}"

    def ratio(self, key, ref_key):
        """The median of the rounds' own ratios: each round's run against the reference run of the
        same round, which cancels the machine's slower and quicker spells."""
        values, refs = self.samples.get(key, []), self.samples.get(ref_key, [])
        if not values or len(values) != len(refs) or not all(refs):
            return None
        return median([v / r for v, r in zip(values, refs)])

    def rows(self) -> list[dict]:
        """Every figure as {figure, who, value, unit, spread, reference, ref_name, ratio, goal, ok}."""
        rows = []

        def add(figure, who, value_key, ref_key, ref_name, goal, unit="s", value=None, reference=None,
                spread=None, ratio=True):
            value = self.med(value_key) if value is None else value
            reference = (self.med(ref_key) if ref_key else None) if reference is None else reference
            if value is None:
                return
            quotient = self.ratio(value_key, ref_key) if ratio else None
            if quotient is None and ratio and reference:
                quotient = value / reference
            measured = quotient if quotient is not None else value
            rows.append({"figure": figure, "who": who, "value": value, "unit": unit,
                         "spread": spread if spread is not None else self.spread(value_key, unit),
                         "reference": reference, "ref_name": ref_name, "ratio": quotient,
                         "goal": goal, "ok": None if goal is None else measured <= goal})

        for who in WHO:
            # Ours checks the payloads' digests and every file before the first write (goal 1.3
            # with the checks; 1.25 was the goal of the write alone).
            add("write 512 MiB", who, f"write/{who}-big/seconds", "write/cp+fsync", "cp + fsync",
                1.25 if who == NSIS else 1.2)
        counts = self.results.get("counts", [])
        for n in counts:
            for who in WHO:
                add(f"many files: {n}", who, f"many{n}/{who}", f"many{n}/durable", "durable native",
                    1.5 if n == max(counts) else None)
        for who in WHO:
            for when in ("idle", "peak"):
                big, empty = self.med(f"write/{who}-big/{when}_anon"), self.med(f"write/{who}-empty/{when}_anon")
                if big is None or empty is None:
                    continue
                add(f"private memory at {when}, growth over no payload", who, None, None,
                    f"no payload: {fmt(empty, 'KiB')}", 16 * KIB, unit="KiB", value=big - empty,
                    reference=empty, spread=self.spread(f"write/{who}-big/{when}_anon", "KiB"), ratio=False)
        for who in WHO:
            bare = "i686" if who == NSIS else who
            for workload in ("sample", "big"):
                add(f"start-up, {'sample patch' if workload == 'sample' else '512 MiB patch'}", who,
                    f"startup/{who}-{workload}", f"startup/bare-{bare}", f"bare window ({bare})", 1.25)
        for arch in ARCHES:
            add("start-up at 144 DPI, sample patch", arch, f"startup-dpi/{arch}-144dpi", f"startup-dpi/{arch}-96dpi",
                "the same at 96 DPI", 1.1)
        for arch in ARCHES:
            add("edition check, game archive from the page cache", arch, f"checks/{arch}-edition",
                "checks/cat", "cat to /dev/null", 1.2)
            add("digest XXH3-128 over memory", arch, None, None, "", None, unit="MiB/s",
                value=self.med(f"checks/{arch}-digest-mib-s"), spread=self.spread(f"checks/{arch}-digest-mib-s"),
                ratio=False)
        for arch in ARCHES:
            add("start-up, bare window with visual styles", arch, f"startup/styled-{arch}", f"startup/bare-{arch}",
                f"bare window ({arch})", None)
        sizes = self.results.get("sizes", {})
        for who in WHO:
            if f"stub/{who}" in sizes:
                add("stub size", who, None, None, f"NSIS zlib-x86-ansi {sizes[f'stub/{NSIS}']:,} B",
                    STUB_GOAL if who != NSIS else None, unit="B", value=sizes[f"stub/{who}"],
                    reference=sizes.get(f"stub/{NSIS}"), spread="-", ratio=False)
        for arch in ARCHES:
            add("apply a delta, the 256 MiB pair", arch, f"apply/{arch}-delta/seconds", "apply/cp+fsync-new",
                "cp + fsync of the new file", 1.5)
            add("undo it (the way back)", arch, f"apply/{arch}-undo/seconds", "apply/cp+fsync-old",
                "cp + fsync of the original", 1.5)
            add("apply a compressed 512 MiB file", arch, f"apply/{arch}-compressed/seconds",
                "apply/cp+fsync-compressed", "cp + fsync of the file", None)
            for figure, key, goal in (("private memory while applying the 256 MiB delta", "delta", 16 * KIB),
                                      ("private memory while undoing it", "undo", 16 * KIB),
                                      ("private memory while applying a 3 GiB delta", "huge", 64 * KIB)):
                peak, idle = self.med(f"apply/{arch}-{key}/peak_anon"), self.med(f"apply/{arch}-{key}/idle_anon")
                if peak is not None and idle is not None:
                    add(figure + ", growth over idle", arch, None, None, f"idle: {fmt(idle, 'KiB')}", goal, unit="KiB",
                        value=peak - idle, reference=idle, spread=self.spread(f"apply/{arch}-{key}/peak_anon", "KiB"),
                        ratio=False)
        add("packer, 512 MiB", "velkinpack", "packer/velkinpack", "packer/cp", "cp + fsync", 1.5)
        add("packer peak memory", "velkinpack", "packer/peak-kib", None, "", 64 * KIB, unit="KiB", ratio=False)
        return rows


def fmt(value, unit="") -> str:
    if value is None:
        return "-"
    if unit == "s":
        return f"{value:.3f} s"
    if unit == "KiB":
        return f"{value:,.0f} KiB"
    if unit == "B":
        return f"{value:,} B"
    return f"{value:.2f}"


def goal_text(row) -> str:
    goal = row["goal"]
    if goal is None:
        return "-"
    if row["ratio"] is not None or row["unit"] == "s":
        return f"ratio <= {goal:g}"
    return f"<= {fmt(goal, row['unit'])}"


def measured_text(row) -> str:
    return f"{row['ratio']:.2f}" if row["ratio"] is not None else fmt(row["value"], row["unit"])


def verdict(row) -> str:
    return {None: "", True: "yes", False: "**no**"}[row["ok"]]


def table(header, rows) -> str:
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def machine_text(results: dict) -> str:
    m = results["machine"]
    return (f"{m['date']}, commit {m['commit']}; {m['cpu']}, {m['cores']} cores, Linux {m['kernel']}, "
            f"{m['wine']}, /tmp on {m['disk']}; load average {m['load']:.2f} before, "
            f"{m.get('load_after', 0):.2f} after; {results['rounds']} rounds, {results['seconds']:.0f} s")


def summary(now: Figures, before: Figures | None) -> str:
    then = {(r["figure"], r["who"]): r for r in before.rows()} if before else {}
    rows = []
    for r in now.rows():
        old = then.get((r["figure"], r["who"]))
        rows.append([r["figure"], r["who"], measured_text(old) if old else "-", fmt(r["value"], r["unit"]),
                     r["spread"], f"{fmt(r['reference'], r['unit'])} ({r['ref_name']})" if r["ref_name"] else "-",
                     measured_text(r), goal_text(r), verdict(r)])
    return table(["figure", "who", "before", "now: median", "spread (min to max)", "reference (median)",
                  "now: ratio or value", "goal", "met"], rows)


def many_text(figures: Figures) -> str:
    counts = figures.results.get("counts", [])
    columns = [*WHO, "durable", "cp+sync"]
    rows = []
    for n in counts:
        row = [str(n)]
        for who in columns:
            t = figures.med(f"many{n}/{who}")
            row.append("-" if t is None else f"{t:.3f} s ({1000 * t / n:.2f} ms/file)")
        rows.append(row)
    out = [table(["files", *columns], rows), ""]
    if len(counts) >= 3:
        lines = []
        for who in columns:
            times = [figures.med(f"many{n}/{who}") for n in counts]
            if None in times:
                continue
            # The cost of each further file, between the two largest counts and the two below.
            hi = (times[-1] - times[-2]) / (counts[-1] - counts[-2])
            lo = (times[-2] - times[-3]) / (counts[-2] - counts[-3])
            linear = "linear" if lo > 0 and hi <= 1.5 * lo else "**not linear**"
            lines.append(f"- {who}: {1000 * lo:.2f} ms per further file from {counts[-3]} to {counts[-2]}, "
                         f"{1000 * hi:.2f} ms from {counts[-2]} to {counts[-1]}: {linear}")
        out.append("Time per further file (linear in the count when the later cost is at most 1.5 times "
                   "the earlier one):\n")
        out.extend(lines)
    return "\n".join(out)


def memory_text(figures: Figures) -> str:
    rows = []
    for who in WHO:
        for workload in ("big", "empty"):
            key = f"write/{who}-{workload}"
            if f"{key}/idle_anon" not in figures.samples:
                continue
            rows.append([who, "512 MiB" if workload == "big" else "no payload",
                         *(fmt(figures.med(f"{key}/{name}"), "KiB") for name in
                           ("idle_anon", "idle_file", "peak_anon", "peak_file"))])
    return table(["who", "payload", "RssAnon at idle", "RssFile at idle", "RssAnon peak", "RssFile peak"], rows)


def startup_text(figures: Figures) -> str:
    rows = []
    for key in sorted(k for k in figures.samples if k.startswith("startup/")):
        rows.append([key.split("/", 1)[1], fmt(figures.med(key), "s"), figures.spread(key, "s")])
    return table(["program", "median", "spread"], rows)


PROBE_STEPS = ("load", "find", "touch", "attributes", "create", "write", "flush", "close", "move", "total")


def probe_text(figures: Figures) -> str:
    """The step-by-step probe: the median wall time of each step (and its processor time)."""
    labels = []
    for key in figures.samples:
        if key.startswith("probe/"):
            label = key[len("probe/"):].rsplit("/", 1)[0]
            if label not in labels:
                labels.append(label)
    if not labels:
        return "(not run)"
    steps = [s for s in PROBE_STEPS if any(figures.med(f"probe/{label}/{s}") for label in labels)]
    rows = []
    for label in labels:
        row = [label]
        for step in steps:
            wall, cpu = figures.med(f"probe/{label}/{step}"), figures.med(f"probe/{label}/{step}_cpu")
            row.append("-" if not wall else f"{wall:.3f} ({max(cpu, 0):.3f})" if cpu is not None else f"{wall:.3f}")
        rows.append(row)
    return table(["what", *steps], rows)


def sizes_text(results: dict, history_file: Path) -> str:
    sizes = results.get("sizes", {})
    rows = [[f"stub {who}", f"{sizes.get(f'stub/{who}', 0):,}", f"{sizes.get(f'empty/{who}', 0):,}"]
            for who in WHO]
    out = [table(["", "stub (bytes)", "installer with one empty payload (bytes)"], rows), ""]
    if history_file.exists():
        lines = history_file.read_text().splitlines()
        if len(lines) > 1:
            header = lines[0].split("\t")
            out.append("From run to run (bench/size-history.tsv):\n")
            out.append(table(header, [line.split("\t") for line in lines[1:][-12:]]))
    return "\n".join(out)


def append_size_history(path: Path, results: dict):
    header = "date\tcommit\tstub i686\tstub x86_64\tNSIS stub"
    sizes = results.get("sizes", {})
    line = "\t".join([results["machine"]["date"][:10], results["machine"]["commit"],
                      *(f"{sizes.get(f'stub/{who}', 0):,}" for who in ("i686", "x86_64", NSIS))])
    lines = path.read_text().splitlines() if path.exists() else [header]
    if lines[-1] != line:
        lines.append(line)
    path.write_text("\n".join(lines) + "\n")


def size_breakdowns(build: Path, arches: dict[str, str]) -> str:
    out = []
    for arch, preset in arches.items():
        stub = build / preset / "velkinPatch-stub.exe"
        linker_map = stub.with_suffix(".map")
        out.append(f"### {arch} stub\n")
        if linker_map.exists():
            out.append(size_breakdown.render(linker_map, stub, 15))
        else:
            out.append(f"(no linker map at {linker_map.relative_to(build.parent)})\n")
    return "\n".join(out)


def render(results: dict, baseline: dict | None, history_file: Path, breakdowns: str) -> str:
    now = Figures(results)
    before = Figures(baseline) if baseline else None
    out = ["# Benchmark results", "",
           "Written by `bench/run` (see bench/README.md). Times are medians of the rounds; a ratio is the "
           "median of the rounds' own ratios, each against the reference measured in the same round on "
           "the same machine.", "",
           f"This run: {machine_text(results)}.", ""]
    if baseline:
        out += [f"Before (bench/baseline.json): {machine_text(baseline)}.", ""]
    out += ["## Summary", "", summary(now, before), "",
            "## Many files (64 KiB each, over existing files)", "", many_text(now), "",
            "## Memory of the installer process (from /proc/PID/status)", "", memory_text(now), "",
            "## Start-up: process start to the main window", "", startup_text(now), "",
            "## Where the write time goes (bench/write_costs.c under Wine, durable_write natively)", "",
            "Seconds per step, medians of the rounds, the processor time of the writing thread in "
            "brackets; for the files, summed over the files.", "", probe_text(now), "",
            "## Sizes", "", sizes_text(results, history_file), "",
            "## What the stubs are made of (bench/size_breakdown.py on the linker maps)", "", breakdowns]
    if before:
        out += ["## Before: the same tables", "", "### Many files", "", many_text(before), "",
                "### Memory", "", memory_text(before), "", "### Start-up", "", startup_text(before), ""]
    return "\n".join(out).rstrip() + "\n"


if __name__ == "__main__":
    sys.exit("bench/report.py is used by bench/run")
