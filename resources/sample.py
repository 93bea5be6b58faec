"""The sample patch's script and a writer of the pictures the installer shows, shared by the
generators (make_sample.py, tests/pack/make_source.py, tests/e2e/packages/make_packages.py) and
the benchmark."""
import os
import struct

CAPTION = "Sorvane 修正プログラム ver 1.1"
LINK_PATH = "Miraldo\\Sorvane\\Sorvane.lnk"
GAME_TITLE = "Sorvane"


def out_files(*names):
    """An %OutFiles list of the names, one item a line (an empty name an empty line), and its %% line."""
    return ["%OutFiles", *("\t" + name if name else "" for name in names), "%%"]


def script_head(link=True):
    """The sample's *PatchType, *LinkPath (unless `link` is false), *Caption and *GameTitle."""
    lines = ["*PatchType", "\t1", ""]
    if link:
        lines += ["*LinkPath", "\t" + LINK_PATH, ""]
    return lines + ["*Caption", "\t" + CAPTION, "", "*GameTitle", "\t" + GAME_TITLE, ""]


# The sample's script: 18 lines.
SCRIPT_LINES = script_head() + ["*Version", "1.1", ""] + out_files("sov_patch.xp3")


def script_bytes(lines):
    """The lines in code page 932, CR LF after every line, as the installer's package holds them."""
    return "".join(line + "\r\n" for line in lines).encode("cp932")


def write_if_changed(path, data):
    """Writes the file, and its folder if needed, unless it holds these bytes already, so that
    a build that generates it again rebuilds nothing that depends on it."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def bmp_file(width, height, bits):
    """A 24-bit Windows BMP of the given size around `bits`, the pixel rows as stored (bottom-up,
    each padded to four bytes, and whatever the caller appends)."""
    offset = 14 + 40
    file_header = b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    return file_header + info + bytes(bits)
