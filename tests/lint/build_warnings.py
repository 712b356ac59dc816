#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the launcher for one target with every warning an error.

    build_warnings.py REPO BUILD_DIR x86|x64|arm64|gui-x86|gui-x64|gui-arm64

Configures REPO in BUILD_DIR (kept between runs: with warnings as errors a
file that warns leaves no object, so the next run compiles it again and
shows the warning again) with LAUNCHER_WARNINGS_AS_ERRORS=ON and builds it;
a gui- build is the windowed launcher (LAUNCHER_WINDOWED=ON).
Prints the compiler's messages and exits 1 when the build fails.
"""

import os
import subprocess
import sys


def run(command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def compiler_messages(output):
    """ninja's output less its progress lines and the failed command lines."""
    kept = []
    after_failed = False
    for line in output.splitlines():
        if after_failed or line.startswith(("FAILED: ", "ninja: ")) or line.startswith("[") and "] " in line:
            after_failed = line.startswith("FAILED: ")
            continue
        kept.append(line)
    return "\n".join(kept)


def main(arguments):
    if len(arguments) != 3 or arguments[2] not in ("x86", "x64", "arm64", "gui-x86", "gui-x64", "gui-arm64"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    repo, build_dir, target = arguments
    windowed = target.startswith("gui-")
    toolchain = target[len("gui-"):] if windowed else target
    status, output = run(["cmake", "-G", "Ninja", "-S", repo, "-B", build_dir,
                          "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(repo, "cmake", "toolchain-%s.cmake" % toolchain),
                          "-DCMAKE_BUILD_TYPE=Release", "-DLAUNCHER_WARNINGS_AS_ERRORS=ON",
                          "-DLAUNCHER_WINDOWED=" + ("ON" if windowed else "OFF")])
    if status != 0:
        print(output)
        print("configuring the %s build failed" % target)
        return 1
    # -k 0: every file is compiled, so that all the warnings show at once.
    status, output = run(["ninja", "-C", build_dir, "-k", "0"])
    if status != 0:
        print(compiler_messages(output))
        print("the %s build has warnings (errors here)" % target)
        return 1
    print("the %s build has no warnings" % target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
