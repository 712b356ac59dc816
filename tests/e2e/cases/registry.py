# SPDX-License-Identifier: MIT
"""Registered interpreters: the registry scan, the order of the records and
the choice among them, through the launcher's default path (a script whose
head is "#!" alone, no VIRTUAL_ENV) and through virtual shebang commands.

The launcher under test is the 32-bit one, so on this 64-bit prefix it runs
under WOW64 and reads the 64-bit registry view before its own (32-bit) one;
HKCU\\Software is one key in both views. The stand-in interpreters report
their bitness, which shows which record was chosen.

The x64 and ARM64 launchers are 64-bit programs: they read their native
(64-bit) view first and then the 32-bit view, so their trace reads "locating
Pythons in native registry" then "locating Pythons in 32bit registry", and
the records come in the same order as the x86 launcher's. In the ARM64 bed,
whose registry has the same two views, the stand-ins are all 64-bit; a 32-bit
interpreter is STAND_IN_X86 there, which the launcher finds and chooses but
the arm64 Wine cannot run, so those cases check the choice in the trace.
"""

import re

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
DEFAULT_HEAD = {SCRIPT: "#!\n"}  # settles nothing: the default interpreter runs
RUN = " C:\\work\\tool-script.py "  # what follows the interpreter on the child's command line


def core(version, install_path, view=64, root="HKLM"):
    """The InstallPath default value of one registered version."""
    return Reg(f"{root}\\Software\\Python\\PythonCore\\{version}\\InstallPath", "", install_path, view=view)


def program(version, path, view=64, root="HKLM"):
    """The ExecutablePath value of one registered version's InstallPath key."""
    return Reg(f"{root}\\Software\\Python\\PythonCore\\{version}\\InstallPath", "ExecutablePath", path, view=view)


def head(line):
    return {SCRIPT: line + "\n"}


def system_text(prefix):
    """A trace line that ends in the system's message text (whose wording is the system's own)."""
    return Match(re.escape(prefix) + ".*")


TRACE = {"PYLAUNCH_DEBUG": "1"}

# An install folder whose python.exe path has exactly `length` characters
# and holds a blank ("\\python.exe" is 11 of them).
def long_folder(length, letter):
    start = "C:\\long " + letter
    return start + letter * (length - 11 - len(start))


FOLDER_258 = long_folder(258, "a")
FOLDER_257 = long_folder(257, "b")
# Version 3.12 with a tag that fills the name to 255 characters, and one
# character more.
NAME_255 = "3.12-" + "t" * 250
NAME_256 = "3.12-" + "u" * 251


def chosen_but_not_run(command_line, trace):
    """The ARM64 bed's fields of a case whose chosen interpreter is STAND_IN_X86: the trace shows it found
    and chosen, and no interpreter runs, since the arm64 Wine runs no x86 program."""
    return {"env": TRACE, "child": None, "child_report": {}, "exit_code": None,
            "trace": trace + [f"run_child: about to run '{command_line}'"],
            "wine_note": "the arm64 Wine cannot run the x86 interpreter that ARM64 Windows would emulate"}


def only_in_32_bit_view(line, wanted):
    """3.12-32 registered in the 32-bit view alone, as the 32-bit installer registers it, asked for by line."""
    found = ["locate_pythons_for_key: C:\\py312-32\\python.exe is a 32bit executable",
             f"search for Python version '{wanted}' found 'C:\\py312-32\\python.exe'"]
    return Case(
        name=f"3.12-32 registered only in the 32-bit view: {line} runs it",
        why="A 64-bit launcher that reads only its native view ends with 103, 'not installed'; the x86 "
            "launcher finds it in its native view.",
        files={**head(line), "C:\\py312-32\\python.exe": STAND_IN_X86},
        registry=[core("3.12-32", "C:\\py312-32", view=32)],
        env=TRACE,
        child="C:\\py312-32\\python.exe" + RUN,
        child_report={"bitness": "32"},
        trace=["locating Pythons in native registry", *found],
        x64={"trace": ["locating Pythons in 32bit registry", *found]},
        arm64=chosen_but_not_run("C:\\py312-32\\python.exe" + RUN, ["locating Pythons in 32bit registry", *found]),
    )


CASES = [
    # ---- order and match
    Case(
        name="3.9 and 3.12: the default picks 3.12",
        why="Versions compare as numbers: as text, or cut to three characters, 3.9 sorts above 3.12 and the "
            "older interpreter runs. The trace names the whole key.",
        files={**DEFAULT_HEAD, "C:\\py39\\python.exe": STAND_IN_64, "C:\\py312\\python.exe": STAND_IN_64},
        registry=[core("3.9", "C:\\py39"), core("3.12", "C:\\py312")],
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["locating Pythons in 64bit registry",
               "locate_pythons_for_key: C:\\py312\\python.exe is a 64bit executable",
               "locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
               "locating Pythons in native registry",
               "found no configured value for 'python'",
               "search for default Python found version 3.12 at 'C:\\py312\\python.exe'"],
        **both_64_bit(trace=["locating Pythons in native registry",
                             "locate_pythons_for_key: C:\\py312\\python.exe is a 64bit executable",
                             "locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
                             "locating Pythons in 32bit registry",
                             "found no configured value for 'python'",
                             "search for default Python found version 3.12 at 'C:\\py312\\python.exe'"],
                      absent=["locating Pythons in 64bit registry"]),
    ),
    *[Case(
        name=f"3.9 and 3.12: {line} runs 3.12",
        why="A bare major version takes the first record of that major, which must be the newest by number.",
        files={**head(line), "C:\\py39\\python.exe": STAND_IN_64, "C:\\py312\\python.exe": STAND_IN_64},
        registry=[core("3.9", "C:\\py39"), core("3.12", "C:\\py312")],
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["search for Python version '3' found 'C:\\py312\\python.exe'"],
    ) for line in ("#!/usr/bin/env python3", "#!python3")],
    *[Case(
        name=f"3.10 and 3.11: python{wanted} runs {runs or 'nothing'}",
        why="A minor version is matched whole, as a number: by the first three characters 3.10, 3.11 and 3.1 "
            "all read 3.1 and take whichever record sorts first.",
        files={**head(f"#!python{wanted}"), "C:\\py310\\python.exe": STAND_IN_64,
               "C:\\py311\\python.exe": STAND_IN_64},
        registry=[core("3.10", "C:\\py310"), core("3.11", "C:\\py311")],
        env=TRACE,
        child=f"C:\\py{runs}\\python.exe" + RUN if runs else None,
        exit_code=0 if runs else 103,
        trace=[f"search for Python version '{wanted}' found "
               + (f"'C:\\py{runs}\\python.exe'" if runs else "no interpreter")]
              + ([] if runs else [f"Requested Python version ({wanted}) is not installed"]),
    ) for wanted, runs in (("3.10", "310"), ("3.11", "311"), ("3.1", None))],
    Case(
        name="3.12-arm64 alone is found",
        why="ARM64 installers name their key 3.12-arm64: the whole name is read and is version 3.12, so the "
            "default finds it; reading 7 characters at most skips it and finds nothing.",
        files={**DEFAULT_HEAD, "C:\\arm\\python.exe": STAND_IN_64},
        registry=[core("3.12-arm64", "C:\\arm")],
        env=TRACE,
        child="C:\\arm\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\arm\\python.exe is a 64bit executable",
               "search for default Python found version 3.12-arm64 at 'C:\\arm\\python.exe'"],
        absent=[Match(r"Can't enumerate registry key for version .*")],
    ),
    Case(
        name="3.12 and 3.12-arm64: the x86 launcher runs the one found first, the ARM64 launcher the -arm64 one",
        why="The platform -arm64 is no build tag: for the x86 launcher two records of one version and bitness "
            "that differ only in it keep the order of discovery (here 3.12 first, per user), while the ARM64 "
            "launcher takes the -arm64 one, its native build, ahead of it.",
        files={**DEFAULT_HEAD, "C:\\py312\\python.exe": STAND_IN_64, "C:\\arm\\python.exe": STAND_IN_64},
        registry=[core("3.12", "C:\\py312", root="HKCU"), core("3.12-arm64", "C:\\arm")],
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["search for default Python found version 3.12 at 'C:\\py312\\python.exe'"],
        arm64={"child": "C:\\arm\\python.exe" + RUN,
               "trace": ["search for default Python found version 3.12-arm64 at 'C:\\arm\\python.exe'"]},
    ),
    Case(
        name="3.13 and 3.13t: python3.13 runs the plain one",
        why="A name without a tag goes before a tagged one of the same version and bitness, though 3.13t is "
            "found first here (per user, before the machine's); a wanted 3.13 matches both.",
        files={**head("#!python3.13"), "C:\\py313\\python.exe": STAND_IN_64,
               "C:\\py313t\\python.exe": STAND_IN_64},
        registry=[core("3.13t", "C:\\py313t", root="HKCU"), core("3.13", "C:\\py313")],
        env=TRACE,
        child="C:\\py313\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\py313t\\python.exe is a 64bit executable",
               "locate_pythons_for_key: C:\\py313\\python.exe is a 64bit executable",
               "search for Python version '3.13' found 'C:\\py313\\python.exe'"],
    ),
    *[Case(
        name=f"3.13t-32 found before 3.13-32: {line} runs 3.13-32",
        why="In 3.13t-32 the -32 is the platform and t the build tag, so the plain 32-bit build goes first; "
            "read as one tag t-32, the two rank alike and the free-threaded one, found first (per user), runs.",
        files={**head(line), "C:\\ft\\python.exe": STAND_IN, "C:\\plain\\python.exe": STAND_IN},
        registry=[core("3.13t-32", "C:\\ft", root="HKCU"), core("3.13-32", "C:\\plain", view=32)],
        child="C:\\plain\\python.exe" + RUN,
        arm64={"registry": [core("3.13t-32", "C:\\ft", root="HKCU"), core("3.13-32", "C:\\plain")]},
        arm64_skip=NO_32_BIT_CHILD if line.endswith("-32") else "",
    ) for line in ("#!/usr/bin/env python3", "#!python3.13", "#!python3.13-32")],
    *[Case(
        name=f"py_python3={value} runs the free-threaded build, not the plain one",
        why="A configured build tag must equal the name's build tag, its platform aside: read as the tag t-32 "
            "(t-arm64 in the ARM64 bed), the free-threaded key matches neither 3.13t nor 3.13t-32 and the run "
            "ends with 103.",
        files={**head("#!python3"), "C:\\ft\\python.exe": STAND_IN, "C:\\plain\\python.exe": STAND_IN},
        registry=[core("3.13-32", "C:\\plain", view=32), core("3.13t-32", "C:\\ft", view=32)],
        env={"py_python3": value},
        child="C:\\ft\\python.exe" + RUN,
        child_report={"bitness": "32"},
        arm64={"registry": [core("3.13-arm64", "C:\\plain"), core("3.13t-arm64", "C:\\ft")],
               "child_report": {"bitness": "64"}},
        arm64_skip=NO_32_BIT_CHILD if value.endswith("-32") else "",
    ) for value in ("3.13t", "3.13t-32")],
    *[Case(
        name=f"3.12 and a 32-bit 3.12-32: python{wanted} runs the {bitness}-bit one",
        why="The 32-bit installer's key 3.12-32 is version 3.12; '-32' asks for its bitness, and without it "
            "the 64-bit record, which sorts first, runs. A 64-bit launcher finds the 32-bit one only in the "
            "32-bit view.",
        files={**head(f"#!python{wanted}"), "C:\\py312\\python.exe": STAND_IN_64,
               "C:\\py312-32\\python.exe": STAND_IN_X86},
        registry=[core("3.12", "C:\\py312"), core("3.12-32", "C:\\py312-32", view=32)],
        child=f"C:\\{folder}\\python.exe" + RUN,
        child_report={"bitness": str(bitness)},
        arm64=chosen_but_not_run("C:\\py312-32\\python.exe" + RUN, [
            "locating Pythons in 32bit registry",
            "locate_pythons_for_key: C:\\py312-32\\python.exe is a 32bit executable",
            "search for Python version '3.12-32' found 'C:\\py312-32\\python.exe'"]) if bitness == 32 else {},
    ) for wanted, folder, bitness in (("3.12-32", "py312-32", 32), ("3.12", "py312", 64))],
    *[only_in_32_bit_view(line, wanted) for line, wanted in (("#!/usr/bin/env python3", "3"),
                                                             ("#!python3-32", "3-32"))],
    Case(
        name="3.7-32 runs only the 32-bit 3.7",
        why="A '-32' asks for that bitness; ignoring it runs the 64-bit record that sorts first.",
        files={**head("#!python3.7-32"), "C:\\py37\\python.exe": STAND_IN_64,
               "C:\\py37-32\\python.exe": STAND_IN},
        registry=[core("3.7", "C:\\py37"), core("3.7-32", "C:\\py37-32", view=32)],
        child="C:\\py37-32\\python.exe" + RUN,
        child_report={"bitness": "32"},
        arm64_skip=NO_32_BIT_CHILD,
    ),
    Case(
        name="3.7 with both bitnesses runs the 64-bit one",
        why="Records of equal version text sort 64-bit first; a wrong sort direction runs the 32-bit one.",
        files={**head("#!python3.7"), "C:\\py37\\python.exe": STAND_IN_64, "C:\\py37-32\\python.exe": STAND_IN},
        registry=[core("3.7-32", "C:\\py37-32", view=32), core("3.7", "C:\\py37")],
        child="C:\\py37\\python.exe" + RUN,
        child_report={"bitness": "64"},
    ),
    Case(
        name="3.7 with only a 32-bit one runs that",
        why="Without a bitness in the wanted text any bitness is accepted.",
        files={**head("#!python3.7"), "C:\\py37-32\\python.exe": STAND_IN_X86},
        registry=[core("3.7-32", "C:\\py37-32", view=32)],
        child="C:\\py37-32\\python.exe" + RUN,
        child_report={"bitness": "32"},
        arm64=chosen_but_not_run("C:\\py37-32\\python.exe" + RUN, [
            "locating Pythons in 32bit registry",
            "locate_pythons_for_key: C:\\py37-32\\python.exe is a 32bit executable",
            "search for Python version '3.7' found 'C:\\py37-32\\python.exe'"]),
    ),
    Case(
        name="3-64 runs the newest 64-bit 3.x",
        why="'-64' skips newer 32-bit records instead of failing or taking the first record.",
        files={**head("#!python3-64"), "C:\\py38-32\\python.exe": STAND_IN_X86,
               "C:\\py37\\python.exe": STAND_IN_64},
        registry=[core("3.8", "C:\\py38-32", view=32), core("3.7", "C:\\py37")],
        child="C:\\py37\\python.exe" + RUN,
    ),

    # ---- the scan
    Case(
        name="the 64-bit view is read first and decides the version of an executable seen twice",
        why="The same python.exe registered as 3.8 in the 64-bit view and as 2.7 in the 32-bit view is one "
            "record, 3.8: reading the 32-bit view first, or recording it twice, lets python2 run it.",
        files={**head("#!python2"), "C:\\shared\\python.exe": STAND_IN_64},
        registry=[core("3.8", "C:\\shared"), core("2.7", "C:\\SHARED\\", view=32)],
        env=TRACE,
        child=None,
        exit_code=103,
        trace=["locating Pythons in 64bit registry",
               "locate_pythons_for_key: C:\\shared\\python.exe is a 64bit executable",
               "locating Pythons in native registry",
               "locate_pythons_for_key: C:\\SHARED\\python.exe: already found",
               "search for Python version '2' found no interpreter",
               "Requested Python version (2) is not installed"],
        **both_64_bit(trace=["locating Pythons in native registry",
                             "locate_pythons_for_key: C:\\shared\\python.exe is a 64bit executable",
                             "locating Pythons in 32bit registry",
                             "locate_pythons_for_key: C:\\SHARED\\python.exe: already found",
                             "search for Python version '2' found no interpreter",
                             "Requested Python version (2) is not installed"]),
    ),
    Case(
        name="a per-user registration is found once",
        why="HKCU\\Software is shared by both views, so the second view's pass sees the same executable again "
            "and must report it as already found rather than add it twice.",
        files={**DEFAULT_HEAD, "C:\\py39\\python.exe": STAND_IN_64},
        registry=[core("3.9", "C:\\py39", root="HKCU")],
        env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
               "locate_pythons_for_key: unable to open PythonCore key in HKLM",
               "locating Pythons in native registry",
               "locate_pythons_for_key: C:\\py39\\python.exe: already found",
               "locate_pythons_for_key: unable to open PythonCore key in HKLM"],
        **both_64_bit(trace=["locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
                             "locate_pythons_for_key: unable to open PythonCore key in HKLM",
                             "locating Pythons in 32bit registry",
                             "locate_pythons_for_key: C:\\py39\\python.exe: already found",
                             "locate_pythons_for_key: unable to open PythonCore key in HKLM"]),
    ),
    Case(
        name="an install folder with a blank: the interpreter runs from its quoted path",
        why="The stored path heads the child's command line, so it must be in double quotes; python.exe in the "
            "folder and in PCbuild\\amd64 give two records of the same version.",
        files={**DEFAULT_HEAD, "C:\\Program Files\\Python39\\python.exe": STAND_IN_64,
               "C:\\Program Files\\Python39\\PCbuild\\amd64\\python.exe": STAND_IN_X86},
        registry=[core("3.9", "C:\\Program Files\\Python39")],
        env=TRACE,
        child='"C:\\Program Files\\Python39\\python.exe"' + RUN,
        child_report={"module": "C:\\Program Files\\Python39\\python.exe"},
        trace=["locate_pythons_for_key: \"C:\\Program Files\\Python39\\python.exe\" is a 64bit executable",
               system_text("locate_pythons_for_key: C:\\Program Files\\Python39\\PCbuild\\win32\\python.exe: "),
               "locate_pythons_for_key: \"C:\\Program Files\\Python39\\PCbuild\\amd64\\python.exe\" is a 32bit "
               "executable",
               "search for default Python found version 3.9 at '\"C:\\Program Files\\Python39\\python.exe\"'"],
    ),
    Case(
        name="the second record of one install folder is chosen by its bitness",
        why="All four suffixes are tried for every key: stopping after the first executable loses the "
            "PCbuild record.",
        files={**head("#!python3.9-32"), "C:\\Program Files\\Python39\\python.exe": STAND_IN_64,
               "C:\\Program Files\\Python39\\PCbuild\\amd64\\python.exe": STAND_IN},
        registry=[core("3.9", "C:\\Program Files\\Python39")],
        child='"C:\\Program Files\\Python39\\PCbuild\\amd64\\python.exe"' + RUN,
        child_report={"bitness": "32"},
        arm64_skip=NO_32_BIT_CHILD,
    ),
    Case(
        name="one trailing backslash of the install folder is dropped",
        why="Joining the suffixes to C:\\py39\\ unchanged gives C:\\py39\\\\python.exe, a path that no other "
            "registration of the same folder equals.",
        files={**DEFAULT_HEAD, "C:\\py39\\python.exe": STAND_IN_64},
        registry=[core("3.9", "C:\\py39\\")],
        env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
               system_text("locate_pythons_for_key: C:\\py39\\PCbuild\\win32\\python.exe: "),
               system_text("locate_pythons_for_key: C:\\py39\\PCbuild\\amd64\\python.exe: "),
               system_text("locate_pythons_for_key: C:\\py39\\PCbuild\\python.exe: ")],
    ),
    *[Case(
        name=f"3.13 and 3.13t in one folder: {line} runs python3.13t.exe named by ExecutablePath",
        why="The free-threaded build shares the plain build's folder and names its program in ExecutablePath; "
            "taking the folder's python.exe for both makes 3.13t already found, so no script can run it.",
        files={**head(line), "C:\\Python313\\python.exe": STAND_IN_64,
               "C:\\Python313\\python3.13t.exe": STAND_IN_64},
        registry=[core("3.13", "C:\\Python313"), program("3.13", "C:\\Python313\\python.exe"),
                  core("3.13t", "C:\\Python313"), program("3.13t", "C:\\Python313\\python3.13t.exe")],
        env={**TRACE, **env},
        child="C:\\Python313\\python3.13t.exe" + RUN,
        child_report={"module": "C:\\Python313\\python3.13t.exe"},
        trace=["locate_pythons_for_key: C:\\Python313\\python.exe is a 64bit executable",
               "locate_pythons_for_key: C:\\Python313\\python3.13t.exe is a 64bit executable"],
        absent=[Match(r".*: already found")],
    ) for line, env in (("#!python3.13t", {}), ("#!/usr/bin/env python3", {"py_python3": "3.13t"}))],
    Case(
        name="an ExecutablePath that names no file, a folder, or no absolute path, leaves the folder's python.exe",
        why="Only an existing file that the value names by an absolute path replaces the candidates below the "
            "install folder; a relative one would name a file below the current directory, where one lies here, "
            "and a folder is no program.",
        files={**DEFAULT_HEAD, "C:\\py312\\python.exe": STAND_IN_64, "C:\\py311\\python.exe": STAND_IN_64,
               "C:\\work\\py311\\python.exe": STAND_IN_64, "C:\\py310\\python.exe": STAND_IN_64,
               "C:\\py310\\Lib\\os.py": ""},
        registry=[core("3.12", "C:\\py312"), program("3.12", "C:\\py312\\python3.12.exe"),
                  core("3.11", "C:\\py311"), program("3.11", "py311\\python.exe"),
                  core("3.10", "C:\\py310"), program("3.10", "C:\\py310\\Lib")],
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["locate_pythons_for_key: 'C:\\py310\\Lib' is a directory",
               "locate_pythons_for_key: C:\\py310\\python.exe is a 64bit executable",
               "HKLM\\SOFTWARE\\Python\\PythonCore\\3.11\\InstallPath\\ExecutablePath: 'py311\\python.exe' is not "
               "an absolute path",
               "locate_pythons_for_key: C:\\py311\\python.exe is a 64bit executable",
               system_text("locate_pythons_for_key: C:\\py312\\python3.12.exe: "),
               "locate_pythons_for_key: C:\\py312\\python.exe is a 64bit executable"],
        absent=[Match(r"locate_pythons_for_key: py311\\python\.exe.*")],
    ),
    *[Case(
        name=f"an ExecutablePath {what} leaves the folder's python.exe",
        why=why,
        files={**DEFAULT_HEAD, "C:\\py312\\python.exe": STAND_IN_64, **files},
        registry=[core("3.12", "C:\\py312"), program("3.12", value)],
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        child_report={"module": "C:\\py312\\python.exe"},
        trace=trace + ["locate_pythons_for_key: C:\\py312\\python.exe is a 64bit executable"],
    ) for what, value, files, trace, why in (
        ("that names a .bat", "C:\\py312\\python.bat", {"C:\\py312\\python.bat": "@python.exe %*\r\n"},
         ["Failure getting binary type: C:\\py312\\python.bat"],
         "A batch file is no program the launcher can start as an interpreter: taken for the version's program, "
         "it dropped the whole version (103), although the install folder holds python.exe."),
        ("that names a file that is no Windows program", "C:\\py312\\python3.12.exe",
         {"C:\\py312\\python3.12.exe": b"not a program"}, ["Failure getting binary type: C:\\py312\\python3.12.exe"],
         "Only a 32-bit or 64-bit Windows program replaces the candidates below the install folder."),
        ("of type REG_EXPAND_SZ", ("expand_sz", "C:\\py312\\python3.12.exe"),
         {"C:\\py312\\python3.12.exe": STAND_IN_64}, [],
         "Only a REG_SZ value names the program, as for InstallPath: the unexpanded text of another type is "
         "passed over, even where it names a program, and the install folder's python.exe runs."),
        ("of type REG_DWORD", 1, {}, [],
         "A number names no program: it is passed over without a word and the install folder's python.exe runs."),
    )],
    # Drive E is the folder C:\\edrive, linked in the prefix's dosdevices for the run.
    Case(
        name="an InstallPath of a drive's root, E:\\, gives E:\\python.exe",
        why="A drive's root is an absolute path: with its one backslash dropped before the test, 'E:' read as "
            "the current directory of drive E and the version was skipped.",
        files={**DEFAULT_HEAD, "C:\\edrive\\python.exe": STAND_IN_64},
        drives={"E:": "C:\\edrive"},
        registry=[core("3.12", "E:\\")],
        env=TRACE,
        child="E:\\python.exe" + RUN,
        trace=["locate_pythons_for_key: E:\\python.exe is a 64bit executable",
               system_text("locate_pythons_for_key: E:\\PCbuild\\win32\\python.exe: ")],
    ),
    Case(
        name="a relative InstallPath is skipped, not taken below the current directory",
        why="InstallPath Python312 names a folder only relative to wherever the user stands; taking it runs "
            "the python.exe planted in that folder.",
        files={**DEFAULT_HEAD, "C:\\work\\Python312\\python.exe": STAND_IN_64, "C:\\py39\\python.exe": STAND_IN_64},
        registry=[core("3.12", "Python312"), core("3.9", "C:\\py39")],
        env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=["HKLM\\SOFTWARE\\Python\\PythonCore\\3.12\\InstallPath: 'Python312' is not an absolute path",
               "search for default Python found version 3.9 at 'C:\\py39\\python.exe'"],
        absent=[Match(r"locate_pythons_for_key: Python312.*")],
    ),
    Case(
        name="an InstallPath of type REG_EXPAND_SZ gives no record",
        why="Only REG_SZ values name install folders; taking an unexpanded text would run a wrong path.",
        files={**DEFAULT_HEAD, "C:\\py39\\python.exe": STAND_IN_64},
        registry=[core("3.9", ("expand_sz", "C:\\py39"))],
        env=TRACE,
        child=None,
        exit_code=103,
        stderr_begins=["launcher build: 32bit"],
        x64={"stderr_begins": ["launcher build: 64bit"]},
        trace=["search for default Python found no interpreter", "Can't find a default Python."],
        absent=["locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable"],
    ),
    Case(
        name="an InstallPath of 259 characters gives no record",
        why="The value may take 519 bytes; a longer one is traced and skipped, never read past its buffer.",
        files={**DEFAULT_HEAD},
        registry=[core("3.9", "C:\\" + "v" * 256)],
        env=TRACE,
        child=None,
        exit_code=103,
        trace=[system_text("HKLM\\SOFTWARE\\Python\\PythonCore\\3.9\\InstallPath: "),
               "Can't find a default Python."],
    ),
    Case(
        name="a version key without InstallPath is skipped",
        why="A missing InstallPath key is traced and the next version key is read.",
        files={**DEFAULT_HEAD, "C:\\py36\\python.exe": STAND_IN_64},
        registry=[Reg("HKLM\\Software\\Python\\PythonCore\\3.9"), core("3.6", "C:\\py36")],
        env=TRACE,
        child="C:\\py36\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\py36\\python.exe is a 64bit executable",
               system_text("HKLM\\SOFTWARE\\Python\\PythonCore\\3.9\\InstallPath: ")],
    ),
    Case(
        name="a key name of 255 characters is read whole; a longer one is skipped and the next keys are read",
        why="The registry allows names of 255 characters, and the name buffer must take them all. Wine also "
            "makes longer ones, which no buffer of that size takes: that one key is traced and skipped, and "
            "ending the enumeration there would lose the keys after it.",
        files={**DEFAULT_HEAD, "C:\\long\\python.exe": STAND_IN_64, "C:\\longer\\python.exe": STAND_IN_64,
               "C:\\py39\\python.exe": STAND_IN_64},
        registry=[core(NAME_255, "C:\\long"), core(NAME_256, "C:\\longer"), core("3.9", "C:\\py39")],
        env=TRACE,
        child="C:\\long\\python.exe" + RUN,
        trace=["locate_pythons_for_key: C:\\long\\python.exe is a 64bit executable",
               Match(r"Can't enumerate registry key for version .*: .*"),
               "locate_pythons_for_key: C:\\py39\\python.exe is a 64bit executable",
               f"search for default Python found version {NAME_255} at 'C:\\long\\python.exe'"],
        absent=["locate_pythons_for_key: C:\\longer\\python.exe is a 64bit executable"],
        wine_note="Windows refuses key names of more than 255 characters; Wine makes them.",
    ),
    Case(
        name="an InstallPath without data is skipped",
        why="A REG_SZ of no bytes has no install folder; taking it as empty looks for \\python.exe at the root "
            "of the current drive.",
        files={**DEFAULT_HEAD, "C:\\python.exe": STAND_IN_64, "C:\\py36\\python.exe": STAND_IN_64},
        registry=[core("3.9", (1, b"")), core("3.6", "C:\\py36")],
        env=TRACE,
        cwd="C:\\",
        child="C:\\py36\\python.exe" + RUN,
        trace=["HKLM\\SOFTWARE\\Python\\PythonCore\\3.9\\InstallPath: no install directory",
               "search for default Python found version 3.6 at 'C:\\py36\\python.exe'"],
        absent=[Match(r"locate_pythons_for_key: \\python\.exe.*")],
    ),
    Case(
        name="a path of 258 characters with a blank is skipped; one of 257 runs quoted",
        why="Quoting adds two characters: a 258-character path does not fit the 260-character record and must "
            "be skipped, never cut into another command; 257 characters still fit.",
        files={**DEFAULT_HEAD, FOLDER_258 + "\\python.exe": STAND_IN_64, FOLDER_257 + "\\python.exe": STAND_IN_64},
        registry=[core("3.9", FOLDER_258), core("3.8", FOLDER_257)],
        env=TRACE,
        child=f'"{FOLDER_257}\\python.exe"' + RUN,
        trace=[f"locate_pythons_for_key: \"{FOLDER_257}\\python.exe\" is a 64bit executable",
               f"locate_pythons_for_key: {FOLDER_258}\\python.exe: too long to quote",
               f"search for default Python found version 3.8 at '\"{FOLDER_257}\\python.exe\"'"],
    ),
    Case(
        name="nothing registered: Can't find a default Python.",
        why="With no record the default path must end with code 103 and its message, not run anything.",
        files={**DEFAULT_HEAD},
        env=TRACE,
        child=None,
        exit_code=103,
        trace=["locating Pythons in 64bit registry",
               "locate_pythons_for_key: unable to open PythonCore key in HKCU",
               "locate_pythons_for_key: unable to open PythonCore key in HKLM",
               "locating Pythons in native registry",
               "search for default Python found no interpreter",
               "Can't find a default Python."],
        **both_64_bit(trace=["locating Pythons in native registry",
                             "locate_pythons_for_key: unable to open PythonCore key in HKCU",
                             "locate_pythons_for_key: unable to open PythonCore key in HKLM",
                             "locating Pythons in 32bit registry",
                             "locate_pythons_for_key: unable to open PythonCore key in HKCU",
                             "locate_pythons_for_key: unable to open PythonCore key in HKLM",
                             "search for default Python found no interpreter",
                             "Can't find a default Python."],
                      absent=["locating Pythons in 64bit registry"]),
    ),
    Case(
        name="nothing registered, no trace: only the message",
        why="The fatal message is written whether or not the trace is on, as one line.",
        files={**DEFAULT_HEAD},
        child=None,
        exit_code=103,
        stderr=["Can't find a default Python."],
    ),

    # ---- defaults
    Case(
        name="default with 2.7 and 3.6: the default path runs 3.6",
        why="Without a configured default the launcher's own default prefers major version 3.",
        files={**DEFAULT_HEAD, "C:\\py27\\python.exe": STAND_IN, "C:\\py36\\python.exe": STAND_IN_64},
        registry=[core("2.7", "C:\\py27", view=32), core("3.6", "C:\\py36")],
        child="C:\\py36\\python.exe" + RUN,
    ),
    Case(
        name="default with 2.7 and 3.6: a shebang without version runs 2.7",
        why="A shebang's choice prefers major version 2 when nothing is configured.",
        files={**head("#!/usr/bin/python"), "C:\\py27\\python.exe": STAND_IN, "C:\\py36\\python.exe": STAND_IN_64},
        registry=[core("2.7", "C:\\py27", view=32), core("3.6", "C:\\py36")],
        env=TRACE,
        child="C:\\py27\\python.exe" + RUN,
        trace=["search for default Python found version 2.7 at 'C:\\py27\\python.exe'"],
    ),
    Case(
        name="a configured default that is not installed falls back to the newest 3.x",
        why="The default choice falls back silently when the configured version is missing, to the newest "
            "major version 3 by number.",
        files={**DEFAULT_HEAD, "C:\\py39\\python.exe": STAND_IN_64, "C:\\py312\\python.exe": STAND_IN_64},
        registry=[core("3.9", "C:\\py39"), core("3.12", "C:\\py312")],
        local_ini="[defaults]\r\npython=3.5\r\n",
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["found configured value 'python=3.5' in {local_appdata}\\py.ini",
               "search for default Python found version 3.12 at 'C:\\py312\\python.exe'"],
    ),
    Case(
        name="a configured default of 3.12 beside 3.13 runs 3.12",
        why="A configured version is matched like a wanted one, whole and as numbers: by three characters "
            "3.12 reads 3.1 and runs the 3.13 that sorts first.",
        files={**DEFAULT_HEAD, "C:\\py312\\python.exe": STAND_IN_64, "C:\\py313\\python.exe": STAND_IN_64},
        registry=[core("3.12", "C:\\py312"), core("3.13", "C:\\py313")],
        local_ini="[defaults]\r\npython=3.12\r\n",
        env=TRACE,
        child="C:\\py312\\python.exe" + RUN,
        trace=["search for default Python found version 3.12 at 'C:\\py312\\python.exe'"],
    ),
    Case(
        name="a configured default picks among the installed versions",
        why="The configured default is asked before the major versions.",
        files={**DEFAULT_HEAD, "C:\\py27\\python.exe": STAND_IN, "C:\\py36\\python.exe": STAND_IN_64},
        registry=[core("2.7", "C:\\py27", view=32), core("3.6", "C:\\py36")],
        env={"py_python": "2"},
        child="C:\\py27\\python.exe" + RUN,
    ),
    Case(
        name="python3 with py_python3 naming an uninstalled version: none",
        why="An explicit version never falls back: the configured 3.5 replaces 3 and is not installed.",
        files={**head("#!/usr/bin/env python3"), "C:\\py36\\python.exe": STAND_IN_64},
        registry=[core("3.6", "C:\\py36")],
        env={**TRACE, "py_python3": "3.5"},
        child=None,
        exit_code=103,
        trace=["found configured value 'python3=3.5' in environment",
               "search for Python version '3.5' found no interpreter",
               "Requested Python version (3) is not installed"],
    ),
    *[Case(
        name=f"{variable}={value!r} is read without its blanks",
        why="cmd keeps the blank before && in 'set py_python3=3.12 && tool'. Read with it, 3.12 has the tag ' ' "
            "and python3 ends with 103; ' 3.12-64 ' loses its last three characters instead of -64, and the "
            "default silently takes the newest 3.x.",
        files={**head(line), "C:\\py312\\python.exe": STAND_IN_64, "C:\\py313\\python.exe": STAND_IN_64},
        registry=[core("3.12", "C:\\py312"), core("3.13", "C:\\py313")],
        env={**TRACE, variable: value},
        child="C:\\py312\\python.exe" + RUN,
        trace=[f"found configured value '{variable[3:]}={value.strip()}' in environment"],
    ) for variable, value, line in (("py_python3", "3.12 ", "#!python3"), ("py_python", " 3.12-64 ", "#!"))],
    Case(
        name="python3 with py_python3=3.7-32 runs the 32-bit 3.7",
        why="The configured text takes the place of the wanted version, bitness included.",
        files={**head("#!python3"), "C:\\py37\\python.exe": STAND_IN_64, "C:\\py37-32\\python.exe": STAND_IN},
        registry=[core("3.7", "C:\\py37"), core("3.7-32", "C:\\py37-32", view=32)],
        env={"py_python3": "3.7-32"},
        child="C:\\py37-32\\python.exe" + RUN,
        child_report={"bitness": "32"},
        arm64_skip=NO_32_BIT_CHILD,
    ),
]
