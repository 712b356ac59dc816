# SPDX-License-Identifier: MIT
"""Paths at the edge of the 260-character buffers (259 characters of text),
with and without blanks, and VIRTUAL_ENV values far beyond them.

An interpreter path that the launcher builds or finds is either handed on
whole (in double quotes when it holds a blank) or not used at all; it is
never cut, because a cut path names another file. Where a path does not
fit, a stand-in is planted at the cut path: it must not run. With nothing
registered the run then ends with 103.

Covered elsewhere: a VIRTUAL_ENV of 264 characters (trace_and_environment.py),
an install folder whose python.exe path has 258 characters and a blank
(registry.py), a launcher path of 260 characters or more
(exit_codes_and_fatal_errors.py) and a script name too long for a path
(child_command_line.py)."""

import re

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
RUN = " C:\\work\\tool-script.py "
TRACE = {"PYLAUNCH_DEBUG": "1"}
VENV_TAIL = "\\Scripts\\python.exe"
NO_DEFAULT = "Can't find a default Python."


def folder(length, letter, blank=False):
    """A folder path on drive C of exactly `length` characters, in names of at
    most 60 characters (a Unix file name holds at most 255 bytes); with
    blank, its first name holds one."""
    path = "C:"
    while length - len(path) >= 63:
        path += "\\" + letter * 60
    path += "\\" + letter * (length - len(path) - 1)
    assert len(path) == length
    return path[:4] + " " + path[5:] if blank else path


def shown(blank):
    return "with a blank" if blank else "without a blank"


def venv_case(length, blank):
    """VIRTUAL_ENV whose Scripts\\python.exe path has `length` characters."""
    venv = folder(length - len(VENV_TAIL), "v", blank)
    python = venv + VENV_TAIL
    if length <= 259:
        return Case(
            name=f"venv interpreter path of {length} characters {shown(blank)} runs whole",
            why="The path fits its buffer; with a blank it is handed on in double quotes, two characters more "
                "than the buffer holds, and must arrive whole rather than cut or refused.",
            files={python: STAND_IN, SCRIPT: b""},
            env={"VIRTUAL_ENV": venv},
            child=quote_if_blank(python) + RUN,
            child_report={"module": python},
        )
    return Case(
        name=f"venv interpreter path of {length} characters {shown(blank)} is refused",
        why="Scripts\\python.exe does not fit 259 characters: the launcher must not cut the path into the name of "
            "another file and run that (one is planted there); the environment has no usable interpreter.",
        files={python[:259]: STAND_IN, SCRIPT: b""},
        env={"VIRTUAL_ENV": venv, **TRACE},
        child=None,
        exit_code=103,
        trace=[f"Checking for Python executable in virtual env '{venv}'", NO_DEFAULT],
    )


def long_venv_value(length, why):
    """A VIRTUAL_ENV value of `length` characters; a stand-in lies where its
    interpreter path, cut to 259 characters, would point."""
    venv = folder(length, "w")
    cut = (venv + VENV_TAIL)[:259]
    return Case(
        name=f"VIRTUAL_ENV of {length} characters",
        why=why,
        files={cut: STAND_IN, SCRIPT: b""},
        env={"VIRTUAL_ENV": venv, **TRACE},
        child=None,
        exit_code=103,
        trace=[f"Checking for Python executable in virtual env '{venv}'", NO_DEFAULT],
    )


def candidate_case(length, blank):
    """A registered install folder whose python.exe path has `length` characters."""
    install = folder(length - len("\\python.exe"), "r", blank)
    python = install + "\\python.exe"
    key = Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", install)
    if length <= 259 and not (blank and length > 257):
        return Case(
            name=f"registered python.exe path of {length} characters {shown(blank)} runs whole",
            why="The path fits the record as it is stored, quotes included, and heads the child's command line.",
            files={python: STAND_IN_64, SCRIPT: "#!\n"}, registry=[key],
            child=quote_if_blank(python) + RUN,
            child_report={"module": python},
        )
    if length <= 259:
        return Case(
            name=f"registered python.exe path of {length} characters {shown(blank)} is skipped",
            why="Quoted it would need 261 characters: the record cannot hold it, and a cut path would be another "
                "command, so the candidate is skipped with a trace.",
            files={python: STAND_IN_64, SCRIPT: "#!\n"}, registry=[key], env=TRACE,
            child=None,
            exit_code=103,
            trace=[f"locate_pythons_for_key: {python}: too long to quote", NO_DEFAULT],
        )
    return Case(
        name=f"registered python.exe path of {length} characters {shown(blank)} is never formed",
        why="The folder plus python.exe does not fit: no candidate is formed (traced whole as too long, the "
            "folder never tested in its place), and the file planted at the path cut to 259 characters does not "
            "run.",
        files={python[:259]: STAND_IN_64, SCRIPT: "#!\n"}, registry=[key], env=TRACE,
        child=None,
        exit_code=103,
        trace=[f"locate_pythons_for_key: {python} is too long for a path", NO_DEFAULT],
        absent=[Match(r".* is a directory")],
    )


# An InstallPath of 240 characters that names a program file rather than a
# folder: "\\python.exe" and "\\PCbuild\\python.exe" fit behind it, the two
# longer suffixes do not.
INSTALL_FILE_240 = folder(240, "i")

# A launcher of 253 characters whose script name has 259, the most a path holds.
SCRIPT_259 = folder(259 - len("\\t t-script.py"), "d") + "\\t t-script.py"
LAUNCHER_253 = SCRIPT_259[:-len("-script.py")] + ".exe"

CASES = [
    *(venv_case(length, blank) for blank in (False, True) for length in (258, 259, 260)),
    long_venv_value(255, "The longest value that the 255-character look-up buffer holds: it comes back whole, "
                         "and its interpreter path (274 characters) is refused, not cut."),
    long_venv_value(256, "One character more: the value comes back whole from the heap look-up; the path is "
                         "refused."),
    long_venv_value(4000, "A value far beyond any path: read whole, traced whole, and its interpreter path is "
                          "refused."),
    Case(
        name="an InstallPath of 240 characters that names a file: that file never runs as the interpreter",
        why="Behind it, the longer suffixes and python.exe do not fit a path. Formed as the folder alone, the "
            "candidate was the file the value names, which is a program, and ran as the interpreter.",
        files={INSTALL_FILE_240: STAND_IN_64, SCRIPT: "#!\n"},
        registry=[Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", INSTALL_FILE_240)],
        env=TRACE,
        child=None,
        exit_code=103,
        trace=[Match(re.escape(f"locate_pythons_for_key: {INSTALL_FILE_240}\\python.exe: ") + ".+"),
               f"locate_pythons_for_key: {INSTALL_FILE_240}\\PCbuild\\win32\\python.exe is too long for a path",
               f"locate_pythons_for_key: {INSTALL_FILE_240}\\PCbuild\\amd64\\python.exe is too long for a path",
               Match(re.escape(f"locate_pythons_for_key: {INSTALL_FILE_240}\\PCbuild\\python.exe: ") + ".+"),
               NO_DEFAULT],
        absent=[Match(r".* is a 64bit executable")],
    ),
    *(candidate_case(length, blank) for blank in (False, True) for length in (258, 259, 260)
      if (length, blank) != (258, True)),
    Case(
        name="a wrapped script path of 259 characters with a blank is quoted whole",
        why="The script path fills its buffer and holds a blank: it is formed whole, and the argument text quotes "
            "it whole; its capacity must count both quotes.",
        files={"C:\\venv\\Scripts\\python.exe": STAND_IN, SCRIPT_259: b""},
        launcher=LAUNCHER_253, env={"VIRTUAL_ENV": "C:\\venv"}, args="a",
        child=f'C:\\venv\\Scripts\\python.exe "{SCRIPT_259}" a',
    ),
]
