#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the launcher twice from the same sources and compares the programs.

    check_reproducible.py REPO SCRATCH SYSROOT
    check_reproducible.py --self-test DIST

The first form copies the files of REPO that git knows (tracked ones as they
are in the work tree, and untracked ones that are not ignored) into two
checkouts under SCRATCH whose folders differ in name and in length, then
configures and builds x86, x64 and ARM64 in each, every build in a clean
folder of its own inside its checkout, in both kinds (gui-x86, gui-x64 and
gui-arm64 are the windowed launchers, LAUNCHER_WINDOWED=ON). SYSROOT is the cached aarch64 mingw-w64 runtime
(script/arm64-runtime), shared by both: it is an input like the compilers.

For each target the two launcher.exe files must
  - be byte-identical;
  - carry no time stamp: 0 in the COFF header, the resource directory and
    every debug directory entry (equal bytes alone would not show it, since
    the builds can finish within the same second);
  - hold none of the folders of the build, as 8-bit or UTF-16LE text: the
    checkout, the build folder, the scratch folder, REPO and SYSROOT, and not
    the checkout's distinctive name on its own.
Prints one line per fault and exits 1 when there is any.

--self-test damages copies of DIST/launcher-<build>.exe (a time stamp in the
header, a build path among the data, one byte changed in the second build)
and exits 1 unless the checks find each fault.
"""

import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pe"))
from check_pe import BadImage, PeImage  # noqa: E402

# Build names: the target, behind "gui-" for the windowed kind.
TARGETS = ("x86", "x64", "arm64", "gui-x86", "gui-x64", "gui-arm64")
# Names of the two checkouts: different words and lengths, so that a path
# that leaks into a program changes its bytes and can be searched for.
CHECKOUTS = ("first", "second-checkout-at-another-place")
DIRECTORY_RESOURCE, DIRECTORY_DEBUG = 2, 6
DIFFERENCES_SHOWN = 8


# Checks of one pair of programs

def time_stamp_faults(data):
    """Non-zero time stamps in the PE headers of data."""
    try:
        image = PeImage(data)
        faults = []
        pe_offset = image.u32(0x3C)
        stamp = image.u32(pe_offset + 8)
        if stamp:
            faults.append("COFF header time stamp 0x%08X" % stamp)
        rva, size = image.directory(DIRECTORY_RESOURCE)
        if rva and size:
            stamp = image.u32(image.offset(rva) + 4)
            if stamp:
                faults.append("resource directory time stamp 0x%08X" % stamp)
        rva, size = image.directory(DIRECTORY_DEBUG)
        if rva and size:
            at = image.offset(rva)
            for entry in range(size // 28):
                stamp = image.u32(at + 28 * entry + 4)
                if stamp:
                    faults.append("debug directory entry %d time stamp 0x%08X" % (entry, stamp))
        return faults
    except (BadImage, struct.error) as error:
        return ["not a readable PE image: %s" % error]


def place_of(data, offset):
    """Where a file offset lies: a header or a section name."""
    try:
        image = PeImage(data)
    except (BadImage, struct.error):
        return "?"
    for name, _, _, raw_at, raw_size in image.sections:
        if raw_at <= offset < raw_at + raw_size:
            return name
    return "headers" if offset < 0x400 else "outside the sections"


def difference_faults(first, second):
    """The bytes in which two programs differ, the first few shown."""
    if first == second:
        return []
    faults = []
    if len(first) != len(second):
        faults.append("sizes differ: %d and %d bytes" % (len(first), len(second)))
    offsets = [i for i in range(min(len(first), len(second))) if first[i] != second[i]]
    if offsets:
        shown = ", ".join("0x%X (%s)" % (at, place_of(first, at)) for at in offsets[:DIFFERENCES_SHOWN])
        more = " and %d more" % (len(offsets) - DIFFERENCES_SHOWN) if len(offsets) > DIFFERENCES_SHOWN else ""
        faults.append("%d bytes differ, at %s%s" % (len(offsets), shown, more))
    return faults


def path_faults(data, paths):
    """Each of paths that stands in data as 8-bit or UTF-16LE text, longest
    first; a path found only inside a longer one already named is left out."""
    faults = []
    found = []
    for path in sorted(paths, key=len, reverse=True):
        for encoding in ("utf-8", "utf-16-le"):
            text = path.encode(encoding)
            at = data.find(text)
            if at >= 0 and not any(start <= at and at + len(text) <= end for start, end in found):
                found.append((at, at + len(text)))
                faults.append("holds the build path %r (%s) at 0x%X" % (path, encoding, at))
    return faults


def program_faults(first, second, paths):
    faults = difference_faults(first, second)
    for data in (first, second):
        for fault in time_stamp_faults(data) + path_faults(data, paths):
            if fault not in faults:
                faults.append(fault)
    return faults


# The two builds

def source_files(repo):
    """The files of a checkout: what git lists, or outside git what the build reads."""
    try:
        listing = subprocess.run(["git", "-C", repo, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                 check=True, capture_output=True).stdout
        names = {name for name in listing.decode("utf-8").split("\0") if name}
    except (OSError, subprocess.CalledProcessError):
        names = {"CMakeLists.txt"}
        for folder in ("cmake", "src"):
            for directory, _, files in os.walk(os.path.join(repo, folder)):
                names.update(os.path.relpath(os.path.join(directory, name), repo) for name in files)
    names = sorted(names)
    # A tracked file that the work tree has deleted is not part of its sources.
    return [name for name in names if os.path.isfile(os.path.join(repo, name))]


def copy_sources(repo, names, checkout):
    for name in names:
        target = os.path.join(checkout, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(repo, name), target)


def build(checkout, target, sysroot):
    """Configures and builds one of TARGETS in a new folder; returns (program, log)."""
    build_dir = os.path.join(checkout, "build-" + target)
    windowed = target.startswith("gui-")
    toolchain = target[len("gui-"):] if windowed else target
    commands = [
        ["cmake", "-G", "Ninja", "-S", checkout, "-B", build_dir,
         "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(checkout, "cmake", "toolchain-%s.cmake" % toolchain),
         "-DCMAKE_BUILD_TYPE=Release", "-DLAUNCHER_ARM64_SYSROOT=" + sysroot,
         "-DLAUNCHER_WINDOWED=" + ("ON" if windowed else "OFF"),
         # Warnings are the lint tests' business; here they must not stop the build.
         "-DLAUNCHER_WARNINGS_AS_ERRORS=OFF"],
        ["ninja", "-C", build_dir],
    ]
    log = []
    for command in commands:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        log.append("$ " + " ".join(command) + "\n" + done.stdout + done.stderr)
        if done.returncode != 0:
            return None, "".join(log)
    return os.path.join(build_dir, "launcher.exe"), "".join(log)


def check_builds(repo, scratch, sysroot):
    repo, scratch, sysroot = (os.path.realpath(p) for p in (repo, scratch, sysroot))
    shutil.rmtree(scratch, ignore_errors=True)
    checkouts = [os.path.join(scratch, name) for name in CHECKOUTS]
    # One listing, copied to the first checkout and from there to the second,
    # so that both hold the same bytes even while someone edits the tree.
    names = source_files(repo)
    copy_sources(repo, names, checkouts[0])
    copy_sources(checkouts[0], names, checkouts[1])

    jobs = [(checkout, target) for checkout in checkouts for target in TARGETS]
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        results = dict(zip(jobs, pool.map(lambda job: build(job[0], job[1], sysroot), jobs)))

    faults = 0
    for job, (program, log) in results.items():
        if program is None:
            print("the %s build in %s failed:\n%s" % (job[1], job[0], log))
            faults += 1
    if faults:
        return 1

    paths = [repo, scratch, sysroot] + checkouts + list(CHECKOUTS[1:]) + \
        [os.path.join(checkout, "build-" + target) for checkout, target in jobs]
    for target in TARGETS:
        programs = [open(results[(checkout, target)][0], "rb").read() for checkout in checkouts]
        target_faults = program_faults(programs[0], programs[1], paths)
        for fault in target_faults:
            print("launcher-%s.exe: %s" % (target, fault))
        if not target_faults:
            print("launcher-%s.exe: %d bytes, identical in both builds" % (target, len(programs[0])))
        faults += len(target_faults)
    return 1 if faults else 0


# The checks find what they look for

def self_test(dist):
    failures = 0
    path = "/scratch/second-checkout-at-another-place/src/core/text.cpp"
    for target in TARGETS:
        program = open(os.path.join(dist, "launcher-%s.exe" % target), "rb").read()
        if program_faults(program, program, [path]):
            print("launcher-%s.exe: the checks find a fault in a good program" % target)
            failures += 1
            continue
        pe_offset = struct.unpack_from("<I", program, 0x3C)[0]
        stamped = bytearray(program)
        struct.pack_into("<I", stamped, pe_offset + 8, 0x5F5E1000)
        with_path = bytearray(program)
        at = len(program) // 2
        with_path[at:at + 2 * len(path)] = path.encode("utf-16-le")
        changed = bytearray(program)
        changed[at] ^= 1
        cases = [
            ("a time stamp in the COFF header", bytes(stamped), bytes(stamped), "COFF header time stamp"),
            ("a build path as UTF-16LE", bytes(with_path), bytes(with_path), "holds the build path"),
            ("one byte changed in the second build", program, bytes(changed), "1 bytes differ"),
        ]
        for what, first, second, expected in cases:
            found = program_faults(first, second, [path])
            if not any(expected in fault for fault in found):
                print("launcher-%s.exe: %s is not found (found: %s)" % (target, what, found or "nothing"))
                failures += 1
    if not failures:
        print("every damaged copy is caught")
    return 1 if failures else 0


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--self-test":
        return self_test(arguments[1])
    if len(arguments) == 3:
        return check_builds(*arguments)
    print(__doc__.split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
