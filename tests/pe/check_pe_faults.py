#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Shows that check_pe.py catches each fault it exists for.

    check_pe_faults.py x86|x64|arm64|gui-x86|gui-x64|gui-arm64 FILE VERSION_FILE

Takes the real launcher image, which must pass, then damages a copy in one
place per case (the machine type, the subsystem, an imported DLL's name (a
console launcher that imports USER32, a windowed one without it), an
imported function's name, a section's name,
the manifest's execution level or one of its GUIDs, the resource type, a
left-over symbol table, a delay-load directory, the version text of
another version) and expects the check to name that fault.
"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402


def coff_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 4


def optional_header(data):
    return coff_header(data) + 20


def patched(data, at, new_bytes):
    return data[:at] + new_bytes + data[at + len(new_bytes):]


def replaced(data, pattern, new_bytes, pad=b"\0"):
    """data with the one match of the regex pattern replaced by new_bytes,
    padded to the match's length."""
    matches = list(re.finditer(pattern, data, re.IGNORECASE))
    if len(matches) != 1:
        raise AssertionError("%r occurs %d times in the image" % (pattern, len(matches)))
    start, end = matches[0].span()
    assert len(new_bytes) <= end - start
    return data[:start] + new_bytes.ljust(end - start, pad) + data[end:]


def wrong_machine(data):
    # 32-bit ARM: a machine that none of the builds is.
    return patched(data, coff_header(data), struct.pack("<H", 0x01C4))


def gui_subsystem(data):
    return patched(data, optional_header(data) + 68, struct.pack("<H", 2))


def console_subsystem(data):
    return patched(data, optional_header(data) + 68, struct.pack("<H", 3))


def user32_for_shell32(data):
    return replaced(data, rb"SHELL32\.dll\0", b"USER32.dll")


def get_proc_address_imported(data):
    return replaced(data, rb"GetEnvironmentVariableW\0", b"GetProcAddress")


def eh_frame_section(data):
    return replaced(data, rb"\.rdata\0\0", b".eh_fram")


def gdi32_for_user32(data):
    return replaced(data, rb"USER32\.dll\0", b"GDI32.dll")


def elevated(data):
    return replaced(data, rb'level="asInvoker"', b'level="elevated"', pad=b" ")


def windows_8_missing(data):
    return replaced(data, rb"4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                    b"4a2f28e3-53b9-4441-ba9c-d69d4a4a6e39")


def version_resource(data):
    image = check_pe.PeImage(data)
    base = image.offset(image.directory(check_pe.DIRECTORY_RESOURCE)[0])
    return patched(data, base + 16, struct.pack("<I", 16))  # first type entry: RT_VERSION


def symbol_table(data):
    return patched(data, coff_header(data) + 8, struct.pack("<II", 0x400, 1))


def delay_imports(data):
    image = check_pe.PeImage(data)
    directories = optional_header(data) + (96 if image.magic == 0x10B else 112)
    return patched(data, directories + 8 * check_pe.DIRECTORY_DELAY_IMPORT,
                   struct.pack("<II", image.sections[0][1], 32))


def other_version(data):
    return replaced(data, rb"\nlauncher [0-9.]+\r\n", b"\nlauncher 0.9.9\r\n")


CASES = [
    # (damage, words the fault line must contain, the kinds it applies to)
    (wrong_machine, "machine type 0x1C4", ("console", "windowed")),
    (gui_subsystem, "subsystem 2", ("console",)),
    (console_subsystem, "subsystem 3", ("windowed",)),
    (user32_for_shell32, "USER32.dll", ("console",)),
    (gdi32_for_user32, "GDI32.dll", ("windowed",)),
    (get_proc_address_imported, "beyond its list: GetProcAddress", ("console", "windowed")),
    (eh_frame_section, "an .eh_frame section", ("console", "windowed")),
    (elevated, "execution levels", ("console", "windowed")),
    (windows_8_missing, "Windows 8 ", ("console", "windowed")),
    (version_resource, "expected one RT_MANIFEST", ("console", "windowed")),
    (symbol_table, "not stripped", ("console", "windowed")),
    (delay_imports, "delay-load", ("console", "windowed")),
    (other_version, "carries the version text [b'\\nlauncher 0.9.9\\r\\n']", ("console", "windowed")),
]


def main(argv):
    if len(argv) != 4 or argv[1] not in check_pe.BUILDS:
        print("usage: check_pe_faults.py x86|x64|arm64|gui-x86|gui-x64|gui-arm64 FILE VERSION_FILE", file=sys.stderr)
        return 2
    target, path = argv[1], argv[2]
    version = check_pe.read_version(argv[3])
    kind = "windowed" if target.startswith("gui-") else "console"
    cases = [(damage, expected) for damage, expected, kinds in CASES if kind in kinds]
    with open(path, "rb") as file:
        original = file.read()
    failures = 0
    faults = check_pe.check_image(original, target, version)
    if faults:
        print("the undamaged image fails: %s" % "; ".join(faults))
        failures += 1
    for damage, expected in cases:
        faults = check_pe.check_image(damage(original), target, version)
        if not any(expected in fault for fault in faults):
            print("%s: expected a fault naming %r, got %r" % (damage.__name__, expected, faults))
            failures += 1
    print("%d passed, %d failed" % (len(cases) + 1 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
