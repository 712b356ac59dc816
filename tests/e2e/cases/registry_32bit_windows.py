# SPDX-License-Identifier: MIT
"""Registered interpreters on a 32-bit Windows without WOW64.

The 32-bit launcher runs here on its own processor: IsWow64Process says no,
so the scan is one pass over the native view, per-user root first, and the
64-bit view is never asked for. The choice among the records is the same as
on a 64-bit Windows (registry.py). Only 32-bit programs run in this prefix."""

from harness import *

PREFIX_KIND = "win32"

SCRIPT = "C:\\work\\tool-script.py"
RUN = " C:\\work\\tool-script.py "
TRACE = {"PYLAUNCH_DEBUG": "1"}
NO_64BIT_PASS = ["locating Pythons in 64bit registry"]


def core(version, install_path, root="HKLM"):
    # The native view of a 32-bit Windows is its only one.
    return Reg(f"{root}\\Software\\Python\\PythonCore\\{version}\\InstallPath", "", install_path, view=32)


def found(folder):
    return f"locate_pythons_for_key: {folder}\\python.exe is a 32bit executable"


CASES = [
    Case(
        name="one pass over the native view, and the default is the newest 3.x by number",
        why="A launcher that reads the 64-bit view without asking IsWow64Process (or takes its failure for "
            "WOW64) makes a second pass that a 32-bit Windows does not have; the order of the records is "
            "the same as under WOW64, so 3.11 beats 3.9.",
        files={SCRIPT: "#!\n", "C:\\py39\\python.exe": STAND_IN, "C:\\py311\\python.exe": STAND_IN},
        registry=[core("3.9", "C:\\py39"), core("3.11", "C:\\py311")],
        env=TRACE,
        child="C:\\py311\\python.exe" + RUN,
        child_report={"bitness": "32"},
        trace=["locating Pythons in native registry",
               "locate_pythons_for_key: unable to open PythonCore key in HKCU",
               found("C:\\py311"), found("C:\\py39"),
               "search for default Python found version 3.11 at 'C:\\py311\\python.exe'"],
        absent=NO_64BIT_PASS,
    ),
    Case(
        name="a per-user and a machine registration are each seen once",
        why="With one pass there is no second sighting: an 'already found' line means that a view was read "
            "twice. The per-user root is read before the machine root, and python3 picks the newer 3.8 "
            "wherever it is registered.",
        files={SCRIPT: "#!/usr/bin/env python3\n", "C:\\py37\\python.exe": STAND_IN,
               "C:\\py38\\python.exe": STAND_IN},
        registry=[core("3.8", "C:\\py38", root="HKCU"), core("3.7", "C:\\py37")],
        env=TRACE,
        child="C:\\py38\\python.exe" + RUN,
        trace=["locating Pythons in native registry", found("C:\\py38"), found("C:\\py37"),
               "search for Python version '3' found 'C:\\py38\\python.exe'"],
        absent=NO_64BIT_PASS + [Match(r"locate_pythons_for_key: .*: already found")],
    ),
    Case(
        name="python3-64 finds nothing where every interpreter is 32-bit",
        why="The bitness comes from the executable, not from the view: a wanted -64 matches no record and "
            "ends the run with 103, never falling back to the 32-bit one.",
        files={SCRIPT: "#!python3-64\n", "C:\\py39\\python.exe": STAND_IN},
        registry=[core("3.9", "C:\\py39")],
        env=TRACE,
        child=None,
        exit_code=103,
        trace=[found("C:\\py39"), "search for Python version '3-64' found no interpreter",
               "Requested Python version (3-64) is not installed"],
        absent=NO_64BIT_PASS,
    ),
]
