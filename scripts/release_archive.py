#!/usr/bin/env python3
"""Packs a staged folder into a .tar.gz or .zip that is the same, byte for byte, on every run.

    release_archive.py FOLDER OUTPUT

The archive holds FOLDER itself (its name is the archive's top folder) and everything under it,
in the order of the paths' bytes, with the time SOURCE_DATE_EPOCH, owner 0:0 and the modes
0755 (folders and files with an execute bit) or 0644. The kind follows OUTPUT's ending.
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile

ZIP_EARLIEST = (1980, 1, 1, 0, 0, 0)  # a zip stores no earlier time


def entries(folder):
    """(archive name, path, is_dir) of the folder and everything under it, sorted by name."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for parent, dirs, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        prefix = top if relative == "." else top + "/" + relative.replace(os.sep, "/")
        for name in dirs:
            found.append((prefix + "/" + name, os.path.join(parent, name), True))
        for name in files:
            path = os.path.join(parent, name)
            if not stat.S_ISREG(os.lstat(path).st_mode):
                raise SystemExit(f"release_archive: {path} is not a regular file")
            found.append((prefix + "/" + name, path, False))
    return sorted(found, key=lambda e: e[0].encode())


def mode_of(path, is_dir):
    return 0o755 if is_dir or os.stat(path).st_mode & stat.S_IXUSR else 0o644


def write_tar_gz(folder, out, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path, is_dir in entries(folder):
            info = tarfile.TarInfo(name)
            info.type = tarfile.DIRTYPE if is_dir else tarfile.REGTYPE
            info.mode = mode_of(path, is_dir)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if is_dir:
                tar.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as data:
                    tar.addfile(info, data)
    # No file name and time in the gzip header.
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed:
        packed.write(raw.getvalue())


def write_zip(folder, out, epoch):
    when = max(time.gmtime(epoch)[:6], ZIP_EARLIEST)
    with zipfile.ZipFile(out, "w") as archive:
        for name, path, is_dir in entries(folder):
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date_time=when)
            info.create_system = 3  # Unix, so that the modes below are read
            kind = stat.S_IFDIR if is_dir else stat.S_IFREG
            info.external_attr = (kind | mode_of(path, is_dir)) << 16 | (0x10 if is_dir else 0)
            if is_dir:
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    archive.writestr(info, data.read(), compresslevel=9)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.strip().splitlines()[2].strip())
    folder, output = sys.argv[1], sys.argv[2]
    try:
        epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    except (KeyError, ValueError):
        raise SystemExit("release_archive: SOURCE_DATE_EPOCH must be set to a number of seconds")
    if output.endswith(".tar.gz"):
        write = write_tar_gz
    elif output.endswith(".zip"):
        write = write_zip
    else:
        raise SystemExit(f"release_archive: {output}: the name must end in .tar.gz or .zip")
    # Written beside the output and renamed: a failed run leaves no half-written archive.
    partial = output + ".partial"
    try:
        with open(partial, "wb") as out:
            write(folder, out, epoch)
        os.replace(partial, output)
    finally:
        if os.path.exists(partial):
            os.unlink(partial)


if __name__ == "__main__":
    main()
