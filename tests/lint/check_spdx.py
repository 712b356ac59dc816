#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every source file and script of the tree names its licence in its first line.

    check_spdx.py REPO

The files are those git lists (tracked, and untracked ones not ignored).
Sources are known by their name (C and C++ sources and headers, assembly,
the resource script, the linker script, Python, CMake) and scripts by a
first line that begins with "#!"; the line "SPDX-License-Identifier: MIT",
in the file's own comment syntax, must be the first line, or the second
after a "#!" line. Data are left alone: the fuzz seeds of tests/host/corpus
(script heads, many of them beginning with "#!"), the bench results, the
manifest, dictionaries and lists. Prints each file without the line and
exits 1 when there is any.
"""

import os
import subprocess
import sys

IDENTIFIER = "SPDX-License-Identifier: MIT"
LINE_BY_SUFFIX = {
    ".cpp": "// " + IDENTIFIER, ".h": "// " + IDENTIFIER, ".c": "// " + IDENTIFIER, ".S": "// " + IDENTIFIER,
    ".rc": "// " + IDENTIFIER, ".ld": "/* " + IDENTIFIER + " */",
    ".py": "# " + IDENTIFIER, ".cmake": "# " + IDENTIFIER,
}
DATA_FOLDERS = ("tests/host/corpus/", "bench/results/")


def listed_files(repo):
    listing = subprocess.run(["git", "-C", repo, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True).stdout
    names = sorted(name for name in listing.decode("utf-8").split("\0") if name)
    return [name for name in names if os.path.isfile(os.path.join(repo, name))]


def expected_line(name, first_line):
    """The licence line that the file must carry, or None for a data file."""
    if name.startswith(DATA_FOLDERS):
        return None
    if os.path.basename(name) == "CMakeLists.txt":
        return "# " + IDENTIFIER
    suffix = os.path.splitext(name)[1]
    if suffix in LINE_BY_SUFFIX:
        return LINE_BY_SUFFIX[suffix]
    if first_line.startswith("#!"):
        return "# " + IDENTIFIER
    return None


def main(arguments):
    if len(arguments) != 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    repo = arguments[0]
    checked = 0
    faults = 0
    for name in listed_files(repo):
        with open(os.path.join(repo, name), "rb") as file:
            lines = file.read(4096).decode("utf-8", errors="replace").splitlines()
        lines = lines or [""]
        line = expected_line(name, lines[0])
        if line is None:
            continue
        checked += 1
        at = 1 if lines[0].startswith("#!") else 0
        if len(lines) <= at or lines[at] != line:
            print("%s: line %d is not '%s'" % (name, at + 1, line))
            faults += 1
    if checked == 0:
        print("no source file found in %s" % repo)
        return 1
    print("%d sources and scripts, %d without the licence line" % (checked, faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
