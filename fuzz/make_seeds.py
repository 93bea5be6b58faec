#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, fuzz/corpus/<target>/, from the project's own
sample patch and layout and from the cases of its unit tests. The files are the same on every
run; run it again after the sample, the layout or an input format changes, and commit them.

Usage: fuzz/make_seeds.py [CORPUS_DIR (default: fuzz/corpus beside this script)]
"""
import importlib.util
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def load_sample():
    spec = importlib.util.spec_from_file_location("make_sample", os.path.join(ROOT, "resources", "make_sample.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


SAMPLE = load_sample()
SOFT = "ソフト".encode("cp932")  # a trail byte that is a backslash
UTF8_BOM = b"\xef\xbb\xbf"


def script_text(lines, end="\r\n"):
    return "".join(line + end for line in lines)


# --- the installer's script reader ------------------------------------------------------------

def script_reader():
    sample = SAMPLE.script()
    return {
        "sample": sample,
        "lf": script_text(SAMPLE.SCRIPT_LINES, "\n").encode("cp932"),
        "cr-and-lf-cr": b"*Caption\r\tA\n\r*PatchType\n\r\n\t1",
        "nul-ends-the-text": b"*Caption\r\n\tshown\x00\r\n*PatchType\r\n\t1\r\n",
        "entities": b"*Caption\r\n\t&SPACE;a&TAB;b&AMPERSAND;TAB;&ASTERISK;&PERCENT;&SPACE;\r\n",
        "key-on-the-last-line": b"*Caption",
        "list-without-end": b"%OutFiles\r\n\ta.dat\r\n\r\n\tb.dat\r\n*Caption\r\n",
        "letter-case": "*caption\r\n\tsmall\r\n*ＣＡＰＴＩＯＮ\r\n\twide\r\n%outfiles\r\n%%\r\n".encode("cp932"),
        "key-swallows-value": b"*Caption\r\n*GameTitle\r\n\tGame\r\n",
    }


# --- the string splitter ----------------------------------------------------------------------

def splitter():
    def case(delimiters, text, keep=False):
        return bytes([len(delimiters) | (4 if keep else 0)]) + delimiters + text
    return {
        "registry-path": case(b"\\", b"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product\\InstallDir"),
        "empty-parts": case(b"\\", b"\\HKEY_USERS\\\\a\\\\\\"),
        "quoted": case(b"\\", b'HKEY_CURRENT_USER\\Software\\"a\\b"\\"c'),
        "trail-backslash": case(b"\\", b"Software\\" + SOFT + b"\\Name"),
        "two-delimiters": case(b" ,", b'a b,"c d" ' + "表,示".encode("cp932") + b",,e", keep=True),
        "lead-byte-delimiter": case(b"\\\x81\x00", b"a\x81\\b\x00c\x81\x00d\x81"),
    }


# --- the registry path reader -----------------------------------------------------------------

def registry_record(flags, key, name, data):
    return bytes([flags]) + key + b"\x01" + name + b"\x01" + data


def registry_path():
    user = b"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Programs"
    common = (b"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
              b"\\Common Programs")
    seeds = {
        "user-programs": user,
        "common-programs": common,
        "install-dir": b"hkey_local_machine\\software\\VENDOR\\product\\installdir",
        "quoted-value-name": b'HKEY_CURRENT_USER\\Software\\"a\\b"',
        "quoted-two-levels": b'HKEY_CURRENT_USER\\"Software\\Vendor"\\Number',
        "trail-backslash": b"HKEY_CURRENT_USER\\Software\\" + SOFT + b"\\Name",
        "wrong-type": b"HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Number",
        "fetch-fails": b"HKEY_CURRENT_USER\\Software\\Vendor\\Product\\Broken",
        "denied": b"HKEY_CURRENT_USER\\Software\\Locked\\Name",
        "inner-root-names": b"HKEY_USERS\\HKEY_USERS\\HKEY_USERS",
        "no-root": b"\\\\\\",
    }
    seeds["added-values"] = (b"HKEY_CURRENT_USER\\Software\\Game\\Path\x00"
                             + registry_record(0, b"Software\\Game", b"Path", b"C:\\Game\x00rest") + b"\x00"
                             + registry_record(1 | 4, b"Software\\Game", b"Expand", b"%WINDIR%\\x\x00") + b"\x00"
                             + registry_record(2, b"Software\\Game", b"Count", b"\x01\x00\x00\x00") + b"\x00"
                             + registry_record(3 | 8, b"Software\\Game", b"Multi", b"a\x00b\x00\x00") + b"\x00"
                             + registry_record(16, b"Software\\Game\\Sub", b"Name", b"x"))
    return seeds


# --- the window layout ------------------------------------------------------------------------

def layout():
    with open(os.path.join(ROOT, "resources", "FormMain.layout"), encoding="utf-8") as f:
        main = f.read().encode("cp932")
    small = (b"object F: TForm\n  ClientWidth = 100\n  ClientHeight = 50\n  Caption = 'It''s'#10'two'\n"
             b"  OnCreate = FormCreate\n  object l: TLabel\n    Caption = 'x'\n  end\n"
             b"  object b: TButton\n    Action = a\n    TabOrder = 0\n  end\n"
             b"  object list: TActionList\n    object a: TAction\n      Caption = 'Go'\n"
             b"      OnExecute = actStartExecute\n    end\n  end\nend\n")
    edit = (b"object F: TForm\r\n  ClientWidth = 1\r\n  ClientHeight = 1\r\n  Font.Style = [fsUnderline]\r\n"
            b"  Color = 16777215\r\n  object e: TEdit\r\n    ReadOnly = True\r\n    Text = #67':\\'\r\n"
            b"    Cursor = crHandPoint\r\n    Font.Color = clBlue\r\n  end\r\nend\r\n")
    return {
        "form-main": main,
        "small": small,
        "edit": edit,
        "no-end": b"object F: TForm\n  ClientWidth = 1\n",
        "bad-byte": b"object F: TForm\n  Caption = #999\nend\n",
    }


# --- the bitmap loader ------------------------------------------------------------------------

def bmp(width, height, bits, header=40, compression=0, colors_used=0, masks=False):
    colors = colors_used or (1 << bits if bits <= 8 else 0)
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, stride * rows, 2835, 2835,
                       colors_used, 0)
    info += b"\0" * (header - 40)
    if masks:
        info += struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    palette = b"".join(struct.pack("<BBBB", i * 37 % 256, i * 91 % 256, i * 13 % 256, 0) for i in range(colors))
    offset = 14 + len(info) + len(palette)
    pixels = bytes((x * 29 + 7) % 256 for x in range(stride * rows))
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def bitmap():
    seeds = {"depth-%d" % bits: bmp(3, 2, bits) for bits in (1, 4, 8, 16, 24, 32)}
    seeds.update({
        "top-down": bmp(5, -3, 8),
        "few-colours": bmp(4, 2, 8, colors_used=2),
        "bit-fields-16": bmp(2, 2, 16, compression=3, masks=True),
        "bit-fields-32-v4": bmp(2, 2, 32, header=108, compression=3),
        "v5-header": bmp(3, 1, 24, header=124),
        "empty": b"",
    })
    return seeds


# --- the packer's script checks ---------------------------------------------------------------

def pack_script():
    auto, cp932, utf8 = b"\x00", b"\x01", b"\x02"
    lines = SAMPLE.SCRIPT_LINES
    items = ["*PatchType", "\t1", "%OutFiles", "\tdata\\extra.dat", "\ta/b/c.dat", "", "\t..\\up.dat", "\tNUL",
             "\tcon.txt", "\tC:\\x.dat", "\t\\abs.dat", "\ttrailing. ", "\t表\\a.dat", "\tDATA\\EXTRA.DAT",
             "\t&SPACE;lead.dat", "\tbad|name", "*Caption"]
    return {
        "sample-cp932": auto + SAMPLE.script(),
        "sample-utf8-lf": auto + script_text(lines, "\n").encode("utf-8"),
        "sample-utf8-bom": auto + UTF8_BOM + script_text(lines).encode("utf-8"),
        "named-cp932": cp932 + SAMPLE.script(),
        "named-utf8": utf8 + script_text(lines).encode("utf-8"),
        "item-names": auto + script_text(items).encode("utf-8"),
        "wave-dash": auto + "*Caption\n\t〜−‖\n".encode("utf-8"),
        "shift-jis-like-utf8": auto + b"\xc3\xbd",
        "utf16": auto + "*Caption\r\n".encode("utf-16"),
        "nul": auto + b"*Caption\r\n\tx\x00y\r\n",
        "no-code-page-932-form": auto + "*Caption\n\t\U0001F600\n".encode("utf-8"),
    }


# --- the PE reader and the resource tree ------------------------------------------------------

def resource_section(rva, entries):
    """A resource section at `rva` holding (type, name, language, data) entries, where a key is
    a number or a text, laid out as the packer lays out a tree."""
    def order(key):
        return (0, key.upper()) if isinstance(key, str) else (1, key)
    tree = {}
    for type_, name, language, data in entries:
        tree.setdefault(type_, {}).setdefault(name, {})[language] = data
    types = sorted(tree, key=order)
    names = [(t, n) for t in types for n in sorted(tree[t], key=order)]
    leaves = [(t, n, l) for t, n in names for l in sorted(tree[t][n], key=order)]
    type_dir, name_dir, cursor = {}, {}, 16 + 8 * len(types)
    for t in types:
        type_dir[t], cursor = cursor, cursor + 16 + 8 * len(tree[t])
    for t, n in names:
        name_dir[(t, n)], cursor = cursor, cursor + 16 + 8 * len(tree[t][n])
    data_entries, cursor = cursor, cursor + 16 * len(leaves)
    strings = {}
    for key in [k for t, n, l in leaves for k in (t, n, l)]:
        if isinstance(key, str) and key not in strings:
            strings[key], cursor = cursor, cursor + 2 + 2 * len(key)
    blobs = []
    for leaf in leaves:
        cursor = (cursor + 7) // 8 * 8
        blobs.append(cursor)
        cursor += len(tree[leaf[0]][leaf[1]][leaf[2]])
    out = bytearray((cursor + 7) // 8 * 8)

    def field(key):
        return 0x80000000 | strings[key] if isinstance(key, str) else key

    def directory(at, keys, targets):
        struct.pack_into("<HH", out, at + 12, sum(isinstance(k, str) for k in keys),
                         sum(not isinstance(k, str) for k in keys))
        for i, (key, target) in enumerate(zip(keys, targets)):
            struct.pack_into("<II", out, at + 16 + 8 * i, field(key), target)
    directory(0, types, [0x80000000 | type_dir[t] for t in types])
    for t in types:
        keys = sorted(tree[t], key=order)
        directory(type_dir[t], keys, [0x80000000 | name_dir[(t, n)] for n in keys])
    for t, n in names:
        keys = sorted(tree[t][n], key=order)
        directory(name_dir[(t, n)], keys, [data_entries + 16 * leaves.index((t, n, l)) for l in keys])
    for i, (t, n, l) in enumerate(leaves):
        data = tree[t][n][l]
        struct.pack_into("<II", out, data_entries + 16 * i, rva + blobs[i], len(data))
        out[blobs[i]:blobs[i] + len(data)] = data
    for key, at in strings.items():
        struct.pack_into("<H", out, at, len(key))
        out[at + 2:at + 2 + 2 * len(key)] = key.encode("utf-16-le")
    return bytes(out)


STUB_TREE = [(10, "AB", 1041, b"DATA"), ("BIN", 1, 0, b"xyz")]


def pe(pe32plus, rsrc_last=True, resources=STUB_TREE, overlay=b"", cert=b"", symbols_in_overlay=False):
    """A small PE file: .text, .rsrc holding the entries (or .data when there are none), and
    .reloc unless the resource section is last; an overlay and a signature after them."""
    fa, sa, headers = 0x200, 0x1000, 0x400
    names = [b".text", b".rsrc" if resources else b".data"] + ([] if rsrc_last else [b".reloc"])
    datas = [b"\xcc" * 0x40, resource_section(0x2000, resources) if resources else b"\x11" * 0x20]
    datas += [] if rsrc_last else [b"\x11" * 0x10]
    opt_size = 240 if pe32plus else 224
    h = bytearray(headers)
    h[0:2] = b"MZ"
    struct.pack_into("<I", h, 0x3C, 0x80)
    h[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", h, 0x84, 0x8664 if pe32plus else 0x14C, len(names), 0, 0, 0, opt_size, 0x22)
    opt = 0x98
    struct.pack_into("<H", h, opt, 0x20B if pe32plus else 0x10B)
    struct.pack_into("<II", h, opt + 32, sa, fa)
    struct.pack_into("<I", h, opt + 56, 0x1000 * (len(names) + 1))
    struct.pack_into("<I", h, opt + 60, headers)
    struct.pack_into("<I", h, opt + (108 if pe32plus else 92), 16)
    dirs = opt + (112 if pe32plus else 96)
    if resources:
        struct.pack_into("<II", h, dirs + 16, 0x2000, len(datas[1]))
    body = bytearray()
    for i, (name, data) in enumerate(zip(names, datas)):
        raw = (len(data) + fa - 1) // fa * fa
        struct.pack_into("<8sIIII12xI", h, opt + opt_size + 40 * i, name, len(data), 0x1000 * (i + 1), raw,
                         headers + len(body), 0x40000040)
        body += data + b"\0" * (raw - len(data))
    if symbols_in_overlay:
        struct.pack_into("<II", h, 0x84 + 8, headers + len(body), 1)
    out = bytearray(bytes(h) + bytes(body) + overlay)
    if cert:
        struct.pack_into("<II", out, dirs + 32, len(out), len(cert))
        out += cert
    return bytes(out)


def pe_reader():
    return {
        "pe32plus-reloc-last": pe(True, rsrc_last=False),
        "pe32plus-rsrc-last": pe(True),
        "pe32-reloc-last": pe(False, rsrc_last=False, overlay=b"OVERLAY!"),
        "pe32-signed": pe(False, overlay=b"pad", cert=b"\x08\x00\x00\x00\x00\x02\x02\x00"),
        "pe32plus-no-resources": pe(True, resources=None, overlay=b"tail"),
        "pe32-symbols-in-overlay": pe(False, rsrc_last=False, overlay=b"\x00" * 18 + b"SYMBOLS", symbols_in_overlay=True),
    }


def inspect():
    picture = bmp(4, 2, 24)
    script = SAMPLE.script()
    package = [("BMP", "RESOURCE_BACKGROUND", 0, picture), ("TEXT", "RESOURCE_SCRIPT", 0, script),
               ("BIN", "RESOURCE_FILE0", 0, b"payload")]
    two_items = script_text(["*PatchType", "\t1", "%OutFiles", "\ta.dat", "", "\tb\\c.dat", "%%"]).encode("cp932")
    return {
        "patch": pe(False, resources=STUB_TREE + package),
        "patch-pe32plus-signed": pe(True, rsrc_last=False, resources=package, overlay=b"x",
                                    cert=b"\x08\x00\x00\x00\x00\x02\x02\x00"),
        "payload-names": pe(False, resources=package[:2] + [
            ("BIN", "RESOURCE_FILE2", 0, b"b"), ("BIN", "RESOURCE_FILE02", 0, b"zero"),
            ("BIN", "resource_file7", 0, b"stray"), ("BIN", "RESOURCE_FILE2", 1041, b"ja"),
            ("TEXT", "RESOURCE_SCRIPT", 1041, two_items)]),
        "script-with-nul-and-lf": pe(False, resources=[("TEXT", "RESOURCE_SCRIPT", 0, b"*Caption\n\tx\x00y\n")]),
        "stub-without-package": pe(False),
    }


def tree_key_ascii(text):
    return bytes([len(text)]) + text


def tree_entry(type_, name, language, data, code_page=None):
    """Keys as (how, bytes): 0 a small number, 1 a 16-bit number, 2 ASCII, 3 UTF-16 units."""
    flags = type_[0] | name[0] << 2 | language[0] << 4 | (0x40 if code_page is not None else 0)
    out = bytes([flags]) + type_[1] + name[1] + language[1]
    if code_page is not None:
        out += bytes([code_page])
    return out + bytes([len(data)]) + data


def resource_tree():
    def ascii_key(text):
        return 2, tree_key_ascii(text)

    def utf16_key(text):
        units = text.encode("utf-16-le")
        return 3, bytes([len(units) // 2]) + units

    neutral = (0, b"\x00")
    japanese = (1, struct.pack("<H", 1041))
    package = (tree_entry(ascii_key(b"BMP"), ascii_key(b"BG"), neutral, b"BM..")
               + tree_entry(ascii_key(b"TEXT"), ascii_key(b"SCRPT"), neutral, b"*Caption\r\n", code_page=1)
               + tree_entry(ascii_key(b"BIN"), ascii_key(b"FILE0"), neutral, b"payload"))
    return {
        "empty-appended": b"\x00",
        "empty-replaced": b"\x03",
        "package-pe32": b"\x00" + package,
        "package-replaced": b"\x03" + package,
        "case-and-languages": b"\x01" + tree_entry(utf16_key("Bin"), utf16_key("a"), japanese, b"1")
                              + tree_entry(utf16_key("bIN"), utf16_key("A"), neutral, b"2")
                              + tree_entry((1, struct.pack("<H", 10)), (0, b"\x01"), utf16_key("ja"), b"3"),
        "same-resource-twice": b"\x02" + tree_entry(ascii_key(b"BIN"), ascii_key(b"X"), neutral, b"1")
                               + tree_entry(utf16_key("bin"), utf16_key("x"), neutral, b"2"),
        "large-leaf": b"\x01\xff" + b"\x00" * 6 + b"\x07" + b"\x01" + b"\x02",
    }


def digest_table():
    def table(records, magic=b"VPDG", version=1, count=None):
        head = magic + struct.pack("<II", version, len(records) if count is None else count)
        return head + b"".join(struct.pack("<IQ", n, size) + digest for n, size, digest in records)
    three = [(0, 8183, bytes(range(16))), (2, 0, b"\x99" * 16), (10, 1 << 33, b"\x01" * 16)]
    return {
        "three-payloads": table(three),
        "empty": table([]),
        "short": table(three)[:-1],
        "count-too-big": table(three, count=4),
        "out-of-order": table([three[1], three[0]]),
        "version-2": table(three, version=2),
    }


def encodings_table():
    def table(payloads, magic=b"VPEN", version=1, level=3):
        out = magic + struct.pack("<III", version, level, len(payloads))
        for number, size, digest, variants in payloads:
            out += struct.pack("<IQ", number, size) + digest + struct.pack("<I", len(variants))
            for kind, edition, ref_size, ref_digest, result_size, result_digest, offset, stored, frames in variants:
                out += struct.pack("<IIQ", kind, edition, ref_size) + ref_digest + struct.pack("<Q", result_size)
                out += result_digest + struct.pack("<QQI", offset, stored, len(frames))
                out += b"".join(struct.pack("<IIQI", *f) for f in frames)
        return out
    new, old, none = b"\x11" * 16, b"\x22" * 16, b"\0" * 16
    variants = [(0, 0xFFFFFFFF, 0, none, 100, new, 0, 100, []),
                (1, 0xFFFFFFFF, 0, none, 100, new, 100, 30, [(30, 100, 0, 0)]),
                (2, 1, 500, old, 100, new, 130, 20, [(12, 60, 0, 300), (8, 40, 200, 300)]),
                (3, 1, 100, new, 500, old, 150, 9, [(9, 500, 0, 100)])]
    full = [(3, 100, new, variants), (7, 0, none, [(1, 0xFFFFFFFF, 0, none, 0, none, 0, 0, [])])]
    return {
        "every-kind": table(full),
        "empty": table([]),
        "short": table(full)[:-1],
        "version-2": table(full, version=2),
        "sums-differ": table([(3, 100, new, [(1, 0xFFFFFFFF, 0, none, 100, new, 0, 30, [(29, 100, 0, 0)])])]),
    }


def changes_table():
    def table(records, magic=b"VPCH", version=1):
        out = magic + struct.pack("<II", version, len(records))
        for edition, flags, added, folders in records:
            out += struct.pack("<III", edition, flags, len(added)) + b"".join(struct.pack("<I", n) for n in added)
            out += struct.pack("<I", len(folders))
            out += b"".join(struct.pack("<H", len(f)) + f for f in folders)
        return out
    data = "データ".encode("cp932")
    table_folder = data + b"\\" + "表".encode("cp932")  # a trail byte that is a backslash
    both = [(0, 1, [1, 3], [b"voice", b"voice\\ja", data, table_folder]), (2, 0, [3], [data])]
    return {
        "two-editions": table(both),
        "empty": table([]),
        "short": table(both)[:-1],
        "version-2": table(both, version=2),
        "climbs-out": table([(0, 1, [], [b"voice\\..\\.."])]),
        "editions-out-of-order": table([both[1], both[0]]),
    }


def frame_original():
    """The original of frame_decode_fuzz.cpp: 256 KiB of words with digits here and there."""
    words = b"the old archive holds text of the game and its scenes "
    out, state = bytearray(256 << 10), 26
    for i in range(len(out)):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = ord("0") + (state >> 16) % 10 if (state >> 24) < 8 else words[i % len(words)]
    return bytes(out)


def frame_decode():
    """Frames made by zstd's own command line: one alone, one against a range of the original."""
    import subprocess
    import tempfile
    original = frame_original()

    def zstd(data, *options, prefix=None):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "in"), "wb") as f:
                f.write(data)
            if prefix is not None:
                with open(os.path.join(work, "ref"), "wb") as f:
                    f.write(prefix)
                options += ("--patch-from=" + os.path.join(work, "ref"),)
            return subprocess.run(["zstd", "-q", "-c", "--no-check", *options, os.path.join(work, "in")],
                                  check=True, capture_output=True).stdout

    def seed(decoded, offset, size, stored):
        return struct.pack("<I", decoded - 1)[:3] + struct.pack("<I", offset)[:3] + struct.pack("<I", size)[:3] + stored
    new = bytearray(original[1000:41000])
    new[5000:5010] = b"a translated line, longer"
    new = bytes(new)
    alone = original[:20000]
    return {
        "alone": seed(len(alone), 0, 0, zstd(alone, "-19")),
        "delta": seed(len(new), 0, 60000, zstd(new, "-19", prefix=original[:60000])),
        "raw-block": seed(8, 0, 0, zstd(b"12345678", "-1")),
    }


# --- the readers of Steam's files -------------------------------------------------------------

def steam_files():
    new_libraries = (b'"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"C:\\\\Program Files (x86)\\\\Steam"\n'
                     b'\t\t"label"\t\t""\n\t\t"apps"\n\t\t{\n\t\t\t"400"\t\t"0"\n\t\t}\n\t}\n'
                     b'\t"1"\n\t{\n\t\t"path"\t\t"/home/deck/SteamLibrary"\n\t}\n}\n')
    old_libraries = (b'"LibraryFolders"\n{\n\t"TimeNextStatsReport"\t\t"1700000000"\n\t"ContentStatsID"\t\t"-1"\n'
                     b'\t"1"\t\t"D:\\\\SteamLibrary"\n}\n')
    manifest = (b'"AppState"\n{\n\t"appid"\t\t"400"\n\t"Universe"\t\t"1"\n\t"name"\t\t"Portal"\n'
                b'\t"StateFlags"\t\t"4"\n\t"installdir"\t\t"' + "ソフト".encode("utf-8") + b'"\n}\n')
    return {
        "libraryfolders-new": b"400\0" + new_libraries,
        "libraryfolders-old": b"400\0" + old_libraries,
        "appmanifest": b"400\0" + manifest,
        "appmanifest-escapes": b'0400\0AppState { appid 400 installdir "a\\\\b\\"c" [$WIN32] } // note\n',
        "url-steam": b"400\0[InternetShortcut]\r\nIDList=\r\nURL=steam://rungameid/400\r\nIconIndex=0\r\n",
        "url-web": b"\0\xef\xbb\xbf[internetshortcut]\nurl = https://example.com/\n",
    }


TARGETS = {
    "script_reader_fuzz": script_reader,
    "splitter_fuzz": splitter,
    "registry_path_fuzz": registry_path,
    "steam_files_fuzz": steam_files,
    "layout_fuzz": layout,
    "bitmap_fuzz": bitmap,
    "pack_script_fuzz": pack_script,
    "pe_reader_fuzz": pe_reader,
    "inspect_fuzz": inspect,
    "resource_tree_fuzz": resource_tree,
    "digest_table_fuzz": digest_table,
    "encodings_table_fuzz": encodings_table,
    "changes_table_fuzz": changes_table,
    "frame_decode_fuzz": frame_decode,
}


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    for target, make in TARGETS.items():
        folder = os.path.join(corpus, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


main()
