#!/usr/bin/env python3
"""pack_list.py FOLDER ARCHIVE: FOLDER (the list file and its object files) as one tar archive,
the same bytes whenever the files are the same: names in order, and no time, owner or mode of
this machine in it. A station compares one file with what it has instead of each of the list's
files, and unpacks it only when it differs.
"""
import os
import sys
import tarfile


def pack(folder, archive):
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            entries.append((os.path.relpath(path, folder), path))
    temp = archive + ".tmp"
    with tarfile.open(temp, "w", format=tarfile.PAX_FORMAT) as tar:
        for name, path in sorted(entries):
            info = tarfile.TarInfo(name)
            info.size = os.path.getsize(path)
            info.mode = 0o644
            info.mtime = 0
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            with open(path, "rb") as f:
                tar.addfile(info, f)
    os.replace(temp, archive)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pack(sys.argv[1], sys.argv[2])
