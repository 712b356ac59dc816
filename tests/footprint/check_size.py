#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Guards the size of a built launcher executable.

    check_size.py LIMIT_BYTES FILE

The launcher is copied next to every wrapped script, so its file size is
paid once per command on disk and at every start. The release build is
stripped (tests/pe checks that, and the set of imported DLLs); this check
fails when the file is larger than LIMIT_BYTES, and then lists the sections
with their sizes in the file, so that the one that grew shows.
"""

import struct
import sys


def sections(data):
    """(name, size in the file, size in memory) of each section of a PE image."""
    if data[:2] != b"MZ":
        return []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return []
    count, _, _, _, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    table = pe + 24 + optional_size
    result = []
    for i in range(count):
        at = table + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        virtual_size, _, raw_size = struct.unpack_from("<III", data, at + 8)
        result.append((name, raw_size, virtual_size))
    return result


def main(argv):
    if len(argv) != 3:
        print("usage: check_size.py LIMIT_BYTES FILE", file=sys.stderr)
        return 2
    limit, path = int(argv[1]), argv[2]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"{path}: {error.strerror}")
        return 1
    size = len(data)
    print(f"{path}: {size} bytes ({size / 1024:.1f} KiB), limit {limit} bytes ({limit / 1024:.0f} KiB)")
    if size <= limit:
        return 0
    print(f"{path}: {size - limit} bytes over the limit; its sections (bytes in the file, in memory):")
    for name, raw_size, virtual_size in sections(data):
        print(f"    {name:<8} {raw_size:>8} {virtual_size:>8}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
