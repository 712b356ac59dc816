# SPDX-License-Identifier: MIT
"""Runs resolve_test.exe, the unit tests of interpreter resolution, in a
Wine prefix of its own (its own registry) and passes on its verdict.

    python3 run_resolve_test.py RESOLVE_TEST_EXE

The program gets a work folder on drive C and the two stand-in interpreters
(SUPPORT_DIR, see tests/wine/winetest.py) to copy as python.exe.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine"))

import winetest  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    with winetest.Prefix("resolve_unit") as prefix:
        parts = [prefix.windows(program), "C:\\resolve",
                 prefix.windows(winetest.PROGRAMS["stand_in"]), prefix.windows(winetest.PROGRAMS["stand_in_64"])]
        result = prefix.run(" ".join(f'"{part}"' for part in parts), cwd="C:\\", timeout_ms=240000)
        sys.stdout.write(result.stdout)
        if result.exit_code != 0:
            prefix.failed = True
            print(result.describe())
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
