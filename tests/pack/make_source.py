#!/usr/bin/env python3
"""Writes a SRC folder for the packer's command-line tests: a UTF-8 script with Japanese text,
a 600 x 300 picture, and payloads under plain, nested and Japanese names.

Usage: make_source.py DIR [cp932]   (cp932: the script in code page 932 instead of UTF-8)
"""
import os
import random
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))
from sample import bmp_file, out_files, script_head  # noqa: E402

folder = sys.argv[1]
encoding = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
rng = random.Random(932)

def write(name, data):
    path = os.path.join(folder, *name.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

width, height = 600, 300
stride = (width * 3 + 3) & ~3
pixels = bytes(rng.randrange(256) for _ in range(64)) * (stride * height // 64 + 1)
write("background.bmp", bmp_file(width, height, pixels[: stride * height]))

# The sample's script with more items (an empty one among them), LF line ends.
lines = script_head() + out_files("sov_patch.xp3", "", "data\\sub\\b.dat", "データ\\表.dat", "empty.dat")
script = "".join(line + "\n" for line in lines)
write("script.txt", script.encode(encoding).replace(b"\n", b"\r\n") if encoding == "cp932" else script.encode("utf-8"))
write("sov_patch.xp3", bytes(rng.randrange(256) for _ in range(8183)))
write("data/sub/b.dat", b"nested payload")
write("データ/表.dat", "表の中身".encode("utf-8"))
write("empty.dat", b"")
