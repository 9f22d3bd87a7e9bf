#!/usr/bin/env python3
"""make_zip.py EPOCH BASE FOLDER OUT.zip: zips BASE/FOLDER with every entry
named FOLDER/..., in sorted order and stamped EPOCH, so that the same files
always give the same bytes."""
import os
import sys
import time
import zipfile


def main(epoch, base, folder, out):
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # zip times start in 1980
    names = []
    for directory, _, files in os.walk(os.path.join(base, folder)):
        for name in files:
            names.append(os.path.relpath(os.path.join(directory, name), base))
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(names):
            info = zipfile.ZipInfo(name.replace(os.sep, "/"), date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS attributes: a plain file for Windows
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            with open(os.path.join(base, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main(*sys.argv[1:5])
