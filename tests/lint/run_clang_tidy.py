#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs clang-tidy over the launcher's sources with the checks of .clang-tidy.

    run_clang_tidy.py CLANG_TIDY REPO BUILD_DIR

Configures the x86 build of REPO in BUILD_DIR only to get its compilation
database, then runs CLANG_TIDY on every source under REPO/src that the
database lists (the headers through the sources that include them), for the
i686-w64-mingw32 target, whose Windows headers are the mingw-w64 ones that
the x86 build uses. Prints every finding and exits 1 when there is any,
or when a source cannot be read as a program at all.
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys

FINDING = re.compile(r"^.+:\d+:\d+: (warning|error): ")


def run(command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    clang_tidy, repo, build_dir = arguments
    repo = os.path.realpath(repo)
    status, out, err = run(["cmake", "-G", "Ninja", "-S", repo, "-B", build_dir,
                            "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(repo, "cmake", "toolchain-x86.cmake"),
                            "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    if status != 0:
        print(out + err + "configuring the x86 build failed")
        return 1
    with open(os.path.join(build_dir, "compile_commands.json")) as database:
        sources = sorted({os.path.realpath(entry["file"]) for entry in json.load(database)
                          if entry["file"].endswith(".cpp")})
    sources = [source for source in sources if source.startswith(os.path.join(repo, "src") + os.sep)]
    if not sources:
        print("the compilation database lists no source under src/")
        return 1

    # The driver name would give clang the target too; it is said outright.
    def tidy(source):
        return source, run([clang_tidy, "--quiet", "-p", build_dir,
                            "--extra-arg-before=--target=i686-w64-mingw32", source])

    findings = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        for source, (status, out, err) in pool.map(tidy, sources):
            found = [line for line in out.splitlines() if FINDING.match(line)]
            findings += len(found)
            if found or status != 0:
                print(out.rstrip())
            if status != 0 and not found:
                print(err.rstrip())
                print("clang-tidy failed on %s (status %d)" % (source, status))
                findings += 1
    print("clang-tidy: %d sources, %d findings" % (len(sources), findings))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
