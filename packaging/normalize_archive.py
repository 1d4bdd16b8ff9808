#!/usr/bin/env python3
"""Rewrites a .zip or .tar.gz in place so that its bytes depend on its content alone.

    normalize_archive.py ARCHIVE [SECONDS]

The members are written in the order of their names as listings show them (a folder's with its
closing slash), byte by byte as `LC_ALL=C sort` orders them; owned by root (0/0); with permissions
reduced to 755 for folders and programs and 644 for the rest; dated SECONDS since 1970 (in UTC; the
members' own dates when it is not given). The gzip header carries no date or name. CPack adds the
members in the order that the file system lists its staging folder and owns them by whoever runs
it; this script runs on each of its zips and tarballs.
"""
import gzip
import io
import pathlib
import sys
import tarfile
import time
import zipfile

# The earliest date that a zip can hold (its dates count from 1980).
ZIP_EPOCH = 315532800


def mode_of(mode, is_directory):
    return 0o755 if is_directory or mode & 0o111 else 0o644


def normalize_zip(path, seconds):
    with zipfile.ZipFile(path) as source:
        members = [(info, b"" if info.is_dir() else source.read(info)) for info in source.infolist()]
    output = io.BytesIO()
    with zipfile.ZipFile(output, "w") as target:
        for info, data in sorted(members, key=lambda member: member[0].filename.encode()):
            stamp = info.date_time if seconds is None else time.gmtime(max(seconds, ZIP_EPOCH))[:6]
            entry = zipfile.ZipInfo(info.filename, date_time=stamp)
            entry.create_system = 3  # Unix: the high half of the attributes is the file mode
            mode = mode_of(info.external_attr >> 16, info.is_dir())
            if info.is_dir():
                entry.external_attr = (0o040000 | mode) << 16 | 0x10  # the MS-DOS folder bit
                entry.compress_type = zipfile.ZIP_STORED
            else:
                entry.external_attr = (0o100000 | mode) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    pathlib.Path(path).write_bytes(output.getvalue())


def listed_name(info):
    return (info.name + "/" if info.isdir() else info.name).encode()


def normalize_tarball(path, seconds):
    with tarfile.open(path, "r:gz") as source:
        members = [
            (info, source.extractfile(info).read() if info.isfile() else None)
            for info in source.getmembers()
        ]
    output = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=output, mtime=0, compresslevel=9) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as target:
            # Sorted as they are listed, a folder's name with its closing slash.
            for info, data in sorted(members, key=lambda member: listed_name(member[0])):
                entry = tarfile.TarInfo(info.name)
                entry.type = info.type
                entry.linkname = info.linkname
                entry.mode = mode_of(info.mode, info.isdir())
                entry.mtime = info.mtime if seconds is None else seconds
                entry.uid = entry.gid = 0
                entry.uname = entry.gname = "root"
                entry.size = len(data) if data is not None else 0
                target.addfile(entry, io.BytesIO(data) if data is not None else None)
    pathlib.Path(path).write_bytes(output.getvalue())


def main(arguments):
    if len(arguments) not in (1, 2):
        sys.exit("usage: normalize_archive.py ARCHIVE [SECONDS]")
    path = arguments[0]
    seconds = int(arguments[1]) if len(arguments) == 2 and arguments[1] != "" else None
    if path.endswith(".zip"):
        normalize_zip(path, seconds)
    elif path.endswith(".tar.gz"):
        normalize_tarball(path, seconds)
    else:
        sys.exit(f"normalize_archive: {path}: neither a .zip nor a .tar.gz")


if __name__ == "__main__":
    main(sys.argv[1:])
