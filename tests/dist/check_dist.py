#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Holds dist/ to what script/build says it ships.

    check_dist.py REPO DIST

DIST must hold the six programs, VERSION (the first line of REPO/VERSION)
and LICENSE (a copy of REPO/LICENSE), and SHA256SUMS must list exactly those
eight files, in that order, each with the sum of its bytes, as `sha256sum -c`
reads it inside DIST. Prints one line per fault and exits 1 when there is any.
"""

import hashlib
import sys
from pathlib import Path

FILES = [f"launcher-{build}.exe" for build in ("x86", "x64", "arm64", "gui-x86", "gui-x64", "gui-arm64")] + [
    "VERSION", "LICENSE"]


def faults(repo, dist):
    found = []
    version = (repo / "VERSION").read_text(encoding="ascii").split("\n", 1)[0]
    copies = {"VERSION": (version + "\n").encode("ascii"), "LICENSE": (repo / "LICENSE").read_bytes()}
    for name, expected in copies.items():
        path = dist / name
        if not path.is_file() or path.read_bytes() != expected:
            found.append(f"dist/{name} is not {'the version of VERSION' if name == 'VERSION' else 'a copy of LICENSE'}")
    sums_path = dist / "SHA256SUMS"
    if not sums_path.is_file():
        return found + ["dist/SHA256SUMS is missing"]
    listed = []
    for line in sums_path.read_text(encoding="ascii").splitlines():
        digest, _, name = line.partition("  ")
        listed.append(name)
        path = dist / name
        if not path.is_file():
            found.append(f"dist/SHA256SUMS lists {name}, which dist/ does not hold")
        elif hashlib.sha256(path.read_bytes()).hexdigest() != digest:
            found.append(f"dist/SHA256SUMS has a wrong sum for {name}")
    if listed != FILES:
        found.append(f"dist/SHA256SUMS lists {', '.join(listed)}; expected {', '.join(FILES)}")
    return found


def main(argv):
    found = faults(Path(argv[1]), Path(argv[2]))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
