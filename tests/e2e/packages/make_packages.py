#!/usr/bin/env python3
"""Writes the scripts of the end-to-end test packages: <out>/<name>/script.txt for each package,
in code page 932 with CR LF line ends. A file whose bytes are already right is left untouched."""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "resources"))
from sample import out_files, script_bytes, script_head, write_if_changed  # noqa: E402

# The sample's keys without *LinkPath.
HEAD = script_head(link=False)


# The payloads of each package are chosen in tests/e2e/CMakeLists.txt.
SCRIPTS = {
    # No *LinkPath: the box stays empty and the run writes into the working directory.
    "nolink": HEAD + out_files("sov_patch.xp3"),
    # Type 1 without the out-file list.
    "nooutfiles": HEAD,
    # An item in a subdirectory that the target does not have.
    "missingdir": HEAD + out_files("missing\\x.dat"),
    # Two items; the package holds only the first payload.
    "twoitems": HEAD + out_files("first.dat", "second.dat"),
    # A *LinkPath line followed by a blank line: an empty shortcut path.
    "emptylink": HEAD + ["*LinkPath", "", ""] + out_files("sov_patch.xp3"),
}


def main():
    out = sys.argv[1]
    for name, lines in SCRIPTS.items():
        write_if_changed(os.path.join(out, name, "script.txt"), script_bytes(lines))


if __name__ == "__main__":
    main()
