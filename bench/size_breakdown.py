#!/usr/bin/env python3
"""What an executable's bytes are made of, read from the GNU linker's map (-Wl,-Map=FILE):
the bytes of each library and object file that the link kept, by output section.

The Windows builds link with link-time optimisation: the program's own code then comes from the
linker's temporary objects, shown as one part, "(program, optimised at link time)". For the
program's bytes by object file, configure a build tree of its own without it:
    cmake --preset win32 -B build/win32-objects -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF

    bench/size_breakdown.py STUB.map [--exe STUB.exe] [--top N]

prints Markdown tables: by library (our own static libraries, the C++ runtime, the C runtime,
the unwinder...), the largest object files, and the output sections with their file sizes
when the executable is named.
"""
from __future__ import annotations

import argparse
import re
import struct
import sys
from collections import defaultdict
from pathlib import Path

# An input section: " .text  0x00401000  0x4e0 /path/lib.a(member.o)"; a long section name puts
# the address, size and file on the next line.
INPUT = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
INPUT_NAME_ONLY = re.compile(r"^ (\S+)$")
CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
FILL = re.compile(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
DATA = re.compile(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(BYTE|SHORT|LONG|QUAD) ")  # put there by the link script
MEMBER = re.compile(r"^(.*?)([^/]+\.a)\((.+)\)$")
NO_FILE_BYTES = {".bss", ".tls$ZZZ"}  # uninitialised: in the address space, not in the file


LINKER = "(made by the linker)"
LTO = "(program, optimised at link time)"
LTO_OBJECT = re.compile(r"\.ltrans\d*(\.ltrans)?\.o$")  # the linker plugin's /tmp/ccXXXXXX.ltrans0.ltrans.o


def owner(path: str) -> tuple[str, str]:
    """(library, object): an archive member, or an object file on its own."""
    if path == "dll stuff":  # the base relocations
        return LINKER, LINKER
    if LTO_OBJECT.search(path):
        return LTO, LTO
    match = MEMBER.match(path)
    if match:
        return match.group(2), match.group(3)
    name = Path(path).name
    return name, name


def parse(map_text: str) -> tuple[dict, dict]:
    """{(output section, library, object): bytes} and {output section: virtual size}."""
    pieces: dict[tuple[str, str, str], int] = defaultdict(int)
    outputs: dict[str, int] = {}
    lines = map_text.splitlines()
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        raise SystemExit("not a GNU linker map (no 'Linker script and memory map')")
    section = None
    pending = None
    for line in lines[start + 1:]:
        if line.startswith("/DISCARD/"):
            section = None
            continue
        out = OUTPUT.match(line)
        if out:
            section = out.group(1)
            outputs[section] = int(out.group(3), 16)
            pending = None
            continue
        if section is None:
            continue
        fill = FILL.match(line)
        if fill:
            pieces[(section, "(padding)", "(padding)")] += int(fill.group(2), 16)
            continue
        data = DATA.match(line)
        if data:
            pieces[(section, LINKER, LINKER)] += int(data.group(1), 16)
            continue
        if pending:
            more = CONTINUED.match(line)
            if more:
                add(pieces, section, pending, int(more.group(2), 16), more.group(3))
            pending = None
            continue
        match = INPUT.match(line)
        if match:
            add(pieces, section, match.group(1), int(match.group(3), 16), match.group(4))
            continue
        name_only = INPUT_NAME_ONLY.match(line)
        if name_only and not name_only.group(1).startswith("*"):
            pending = name_only.group(1)
    return pieces, outputs


def add(pieces, section: str, input_section: str, size: int, path: str):
    if size == 0 or section in NO_FILE_BYTES or input_section in NO_FILE_BYTES or input_section == "COMMON":
        return
    library, obj = owner(path.strip())
    pieces[(section, library, obj)] += size


def pe_sections(exe: Path) -> list[tuple[str, int, int]]:
    """(name, virtual size, raw size) of each section of a PE file, and its header size."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    headers = struct.unpack_from("<I", data, pe + 24 + 60)[0]
    table = pe + 24 + optional_size
    sections = [("(headers)", headers, headers)]
    for i in range(count):
        raw = data[table + 40 * i: table + 40 * (i + 1)]
        name = raw[:8].rstrip(b"\0").decode(errors="replace")
        virtual, _, raw_size = struct.unpack_from("<III", raw, 8)
        sections.append((name, virtual, raw_size))
    return sections


def table(header: list[str], rows: list[list]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def render(map_path: Path, exe: Path | None, top: int) -> str:
    pieces, _ = parse(map_path.read_text(errors="replace"))
    total = sum(pieces.values())
    by_library: dict[str, int] = defaultdict(int)
    by_object: dict[tuple[str, str], int] = defaultdict(int)
    library_sections: dict[str, dict[str, int]] = defaultdict(lambda: defaultdict(int))
    for (section, library, obj), size in pieces.items():
        by_library[library] += size
        by_object[(library, obj)] += size
        library_sections[library][section] += size

    out = []
    if exe:
        sections = pe_sections(exe)
        size = exe.stat().st_size
        rows = [[name, f"{virtual:,}", f"{raw:,}", f"{raw - virtual:,}" if raw > virtual else "0"]
                for name, virtual, raw in sections]
        out.append(f"{exe.name}: {size:,} bytes in the file.\n")
        out.append(table(["section", "bytes used", "bytes in the file", "padding"], rows))
        out.append("")
    rows = []
    for library, size in sorted(by_library.items(), key=lambda item: -item[1]):
        parts = ", ".join(f"{s} {n:,}" for s, n in sorted(library_sections[library].items(), key=lambda i: -i[1])[:4])
        rows.append([library, f"{size:,}", f"{100 * size / total:.1f} %", parts])
    out.append(f"By library or object file ({total:,} bytes of sections that the link kept):\n")
    out.append(table(["library", "bytes", "share", "largest sections"], rows))
    out.append("")
    rows = [[obj, library, f"{size:,}"] for (library, obj), size in
            sorted(by_object.items(), key=lambda item: -item[1])[:top]]
    out.append(f"The {top} largest object files:\n")
    out.append(table(["object", "library", "bytes"], rows))
    return "\n".join(out) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("map", type=Path)
    parser.add_argument("--exe", type=Path, help="the executable, for its sections' sizes in the file")
    parser.add_argument("--top", type=int, default=20, help="how many object files to list (default 20)")
    options = parser.parse_args()
    sys.stdout.write(render(options.map, options.exe, options.top))
    return 0


if __name__ == "__main__":
    sys.exit(main())
