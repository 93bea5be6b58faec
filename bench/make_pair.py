#!/usr/bin/env python3
"""Makes a game archive and its translated version, from a fixed seed, for the delta benchmarks.

    bench/make_pair.py OLD NEW [--mib N] [--seed S]
    bench/make_pair.py - NEW ...      (the new version alone)

OLD: N MiB (default 256) of blocks of 64 KiB to 4 MiB: 40 % text (sentences of a fixed
vocabulary), 30 % binary (records of small fields), 30 % incompressible (already compressed
data). NEW is OLD as a translation changes it: 3 % of the text blocks rewritten with other
lengths (text of another vocabulary: the translation), 300 scattered 4-byte values changed in
binary blocks, two blocks replaced by fresh ones, and 1 MiB appended; every edit that changes a
length shifts what follows. Each block is made from a seed of its own and written as it is made,
so a pair of several GiB takes little memory.
"""
import argparse
import random
import struct

KIB = 1024
MIB = 1024 * KIB


def text_source(rng):
    """A maker of text blocks: sentences of a vocabulary of its own."""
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


def plan(mib, seed):
    """The blocks (kind, size) and the edits of the new version, per block."""
    rng = random.Random(seed)
    kinds = ["text"] * 4 + ["binary"] * 3 + ["random"] * 3
    blocks, total = [], 0
    while total < mib * MIB:
        n = min(rng.randint(64 * KIB, 4 * MIB), mib * MIB - total)
        blocks.append((rng.choice(kinds), n))
        total += n
    edits = random.Random(seed + 1)
    text = [i for i, (kind, _) in enumerate(blocks) if kind == "text"]
    rewritten = {i: edits.uniform(0.8, 1.25) for i in edits.sample(text, max(1, round(len(text) * 0.03)))}
    binary = [i for i, (kind, _) in enumerate(blocks) if kind == "binary"]
    values = {}
    for _ in range(300):
        i = edits.choice(binary)
        values.setdefault(i, []).append((edits.random(), edits.getrandbits(32)))
    replaced = set(edits.sample(range(len(blocks)), 2))
    return blocks, rewritten, values, replaced


def write_pair(old_path, new_path, mib, seed):
    blocks, rewritten, values, replaced = plan(mib, seed)
    text = text_source(random.Random(seed + 2))
    translation = text_source(random.Random(seed + 3))
    makers = {"text": text, "binary": binary_block, "random": random_block}
    old = open(old_path, "wb") if old_path != "-" else None
    with open(new_path, "wb") as new:
        for i, (kind, n) in enumerate(blocks):
            block = makers[kind](random.Random(seed * 1000003 + i), n)
            if old:
                old.write(block)
            if i in rewritten:
                block = translation(random.Random(seed * 1000003 + i + 1 << 32), int(n * rewritten[i]))
            elif i in replaced:
                block = makers[kind](random.Random(seed * 1000003 + i + 2 << 32), n)
            if i in values:
                data = bytearray(block)
                for where, value in values[i]:
                    at = int(where * (len(data) - 4))
                    data[at:at + 4] = struct.pack("<I", value)
                block = bytes(data)
            new.write(block)
        new.write(random.Random(seed + 4).randbytes(MIB))
    if old:
        old.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old", help="the original, or - for none")
    parser.add_argument("new")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--seed", type=int, default=26)
    options = parser.parse_args()
    write_pair(options.old, options.new, options.mib, options.seed)


if __name__ == "__main__":
    main()
