# SPDX-License-Identifier: MIT
"""Registry values that installers did not mean: wrong types, no data, data
at the size limit, and more registered interpreters than the table holds.

Every InstallPath here that the launcher must not take names a folder that
does hold a python.exe, so taking it shows in the trace or the child; the
one good key is enumerated after the bad ones (subkeys come back in
alphabetical order), so the scan must also go on past them.

Covered elsewhere (registry.py): REG_EXPAND_SZ, a REG_SZ without any data,
an InstallPath of 259 characters (520 bytes with its terminator) and a path
of 258 characters with a blank."""

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
DEFAULT_HEAD = {SCRIPT: "#!\n"}
RUN = " C:\\work\\tool-script.py "
TRACE = {"PYLAUNCH_DEBUG": "1"}
CORE = "HKLM\\Software\\Python\\PythonCore"
REG_NONE, REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 0, 1, 3, 4, 7


def install_path(version, value):
    return Reg(f"{CORE}\\{version}\\InstallPath", "", value)


def utf16(text):
    return text.encode("utf-16-le")


def stand_ins(*folders):
    return {f"{folder}\\python.exe": STAND_IN_64 for folder in folders}


def found(folder):
    return f"locate_pythons_for_key: {folder}\\python.exe is a 64bit executable"


def padded(folder, size):
    """A REG_SZ of exactly `size` bytes: the folder, its terminator, then filler."""
    data = utf16(folder) + b"\0\0"
    return (REG_SZ, data + b"x" * (size - len(data)))


def many_interpreters(count, why):
    """`count` registered interpreters: keys 2.0, 2.1, ... and last, in the
    order of enumeration, the key 3.0, which the default choice prefers;
    without it the newest 2.x, the last of the list, is the default."""
    names = [f"2.{i}" for i in range(count - 1)] + ["3.0"]
    folders = {name: f"C:\\i\\{name}" for name in names}
    fits = count <= 100
    return Case(
        name=f"{count} registered interpreters",
        why=why,
        files={**DEFAULT_HEAD, **stand_ins(*folders.values())},
        registry=[install_path(name, folder) for name, folder in folders.items()],
        env=TRACE,
        child=("C:\\i\\3.0\\python.exe" if fits else f"C:\\i\\{names[-2]}\\python.exe") + RUN,
        trace=[found("C:\\i\\2.0"), found(f"C:\\i\\{names[-2]}")] + ([found("C:\\i\\3.0")] if fits else []),
        absent=[] if fits else [found("C:\\i\\3.0")],
    )


CASES = [
    Case(
        name="InstallPath values of wrong types give no record",
        why="REG_NONE, REG_BINARY and REG_MULTI_SZ holding a usable path, and a REG_DWORD: none is an install "
            "folder; each is passed over without a trace and the REG_SZ key after them is read.",
        files={**DEFAULT_HEAD, **stand_ins("C:\\py35", "C:\\py36", "C:\\py37", "C:\\py38", "C:\\py39")},
        registry=[install_path("3.5", (REG_NONE, utf16("C:\\py35\0"))),
                  install_path("3.6", (REG_BINARY, utf16("C:\\py36\0"))),
                  install_path("3.7", (REG_DWORD, utf16("C:"))),
                  install_path("3.8", (REG_MULTI_SZ, utf16("C:\\py38\0\0"))),
                  install_path("3.9", "C:\\py39")],
        env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=[found("C:\\py39"), "search for default Python found version 3.9 at 'C:\\py39\\python.exe'"],
        absent=[found(f"C:\\py3{n}") for n in range(5, 9)],
    ),
    Case(
        name="InstallPath values of one byte and of a terminator alone are skipped",
        why="Neither has an install folder; taking the empty text looks for \\python.exe at the root of the "
            "current drive (which holds one here), and a one-byte value must not be read as a character.",
        files={**DEFAULT_HEAD, **stand_ins("C:", "C:\\py39")},
        registry=[install_path("3.7", (REG_SZ, b"\0")), install_path("3.8", (REG_SZ, b"\0\0")),
                  install_path("3.9", "C:\\py39")],
        cwd="C:\\",
        env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=[f"HKLM\\SOFTWARE\\Python\\PythonCore\\{v}\\InstallPath: no install directory" for v in ("3.7", "3.8")]
              + [found("C:\\py39")],
        absent=[Match(r"locate_pythons_for_key: \\python\.exe.*")],
    ),
    Case(
        name="InstallPath data of 519 bytes is read, of 520 bytes refused",
        why="519 bytes is the most the value may take: a path, its terminator and filler up to that size gives "
            "its record. One byte more must be refused with a trace, never read past the 260-character field, "
            "though the path inside it is good.",
        files={SCRIPT: "#!python3.8\n", **stand_ins("C:\\py38", "C:\\py39")},
        registry=[install_path("3.8", padded("C:\\py38", 520)), install_path("3.9", padded("C:\\py39", 519))],
        env=TRACE,
        child=None,
        exit_code=103,
        trace=[Match(r"HKLM\\SOFTWARE\\Python\\PythonCore\\3\.8\\InstallPath: .+"), found("C:\\py39"),
               "Requested Python version (3.8) is not installed"],
        absent=[found("C:\\py38")],
    ),
    many_interpreters(100, "A full table: the 100th interpreter, enumerated last, is recorded and chosen."),
    many_interpreters(101, "The 101st interpreter is never recorded (no trace says so) and nothing overflows: "
                           "the default is the best of the first 100."),
]
