#!/usr/bin/env python3
"""Makes a game archive and its translated version, from a fixed seed, for the delta benchmarks.

    bench/make_pair.py OLD NEW [--mib N] [--seed S]

OLD: N MiB (default 256) of blocks of 64 KiB to 4 MiB: 40 % text (sentences of a fixed
vocabulary), 30 % binary (records of small fields), 30 % incompressible (already compressed
data). NEW is OLD as a translation changes it: 3 % of the text blocks rewritten with other
lengths (text of another vocabulary: the translation), 300 scattered 4-byte values changed in binary blocks, two blocks replaced by fresh
ones, and 1 MiB appended; every edit that changes a length shifts what follows.
"""
import argparse
import random
import struct

KIB = 1024
MIB = 1024 * KIB


def text_source(rng):
    """A block of text of about n bytes: sentences of a fixed vocabulary."""
    syllables = [a + b for a in "kstnhmyrwgzdbp" for b in "aiueo"] + ["n", "xtu", "ya", "yu", "yo"]
    words = ["".join(rng.choices(syllables, k=rng.randint(1, 4))) for _ in range(3000)]
    sentences = [(" ".join(rng.choices(words, k=rng.randint(4, 14))).capitalize() + ".\r\n").encode()
                 for _ in range(20000)]

    def block(r, n):
        out, size = [], 0
        while size < n:
            s = r.choice(sentences)
            out.append(s)
            size += len(s)
        return b"".join(out)[:n]
    return block


# Binary records: small fields in the low nibble of most bytes, a few bytes spread wide.
BINARY_TABLE = bytes((b & 0x0F) if b < 224 else b for b in range(256))


def binary_block(r, n):
    return r.randbytes(n).translate(BINARY_TABLE)


def random_block(r, n):
    return r.randbytes(n)


def make(mib, seed):
    rng = random.Random(seed)
    text = text_source(rng)
    kinds = [("text", text)] * 4 + [("binary", binary_block)] * 3 + [("random", random_block)] * 3
    blocks, total = [], 0
    while total < mib * MIB:
        kind, make_block = rng.choice(kinds)
        n = min(rng.randint(64 * KIB, 4 * MIB), mib * MIB - total)
        blocks.append([kind, make_block(rng, n)])
        total += n
    old = b"".join(b for _, b in blocks)

    edits = random.Random(seed + 1)
    translation = text_source(edits)
    text_blocks = [i for i, (kind, _) in enumerate(blocks) if kind == "text"]
    for i in edits.sample(text_blocks, max(1, round(len(text_blocks) * 0.03))):
        n = len(blocks[i][1])
        blocks[i][1] = translation(edits, int(n * edits.uniform(0.8, 1.25)))
    binary = [i for i, (kind, _) in enumerate(blocks) if kind == "binary"]
    for _ in range(300):
        i = edits.choice(binary)
        data = bytearray(blocks[i][1])
        at = edits.randrange(0, len(data) - 4)
        data[at:at + 4] = struct.pack("<I", edits.getrandbits(32))
        blocks[i][1] = bytes(data)
    kind_of = dict(kinds)
    for i in edits.sample(range(len(blocks)), 2):
        kind = blocks[i][0]
        blocks[i][1] = kind_of[kind](edits, len(blocks[i][1]))
    new = b"".join(b for _, b in blocks) + edits.randbytes(MIB)
    return old, new


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--seed", type=int, default=26)
    options = parser.parse_args()
    old, new = make(options.mib, options.seed)
    with open(options.old, "wb") as f:
        f.write(old)
    with open(options.new, "wb") as f:
        f.write(new)


if __name__ == "__main__":
    main()
