# SPDX-License-Identifier: MIT
"""The windowed launcher (launcher-gui-x86.exe): a copy named tool.exe runs
tool-script.pyw, and wherever the console launcher looks for python.exe it
looks for pythonw.exe; commands from a shebang line or py.ini run as written.
A fatal error writes its message on standard error, when there is one, and
shows it in a message box titled with the launcher's file name.

Every case runs on a virtual display: the runner finds each window of the
launcher's process, reads its title and text and closes it, and a case
fails on a window it does not expect. The stand-in interpreter, a console
program, stands in for pythonw.exe too; python.exe beside it is the 32-bit
stand-in, so that "bitness" tells which of the two ran.

A case with a box takes about two seconds more: the display has no window
manager, and Wine waits that long for one when the box closes.
"""

from harness import *

SCRIPT = "C:\\work\\tool-script.pyw"
TRACE = {"PYLAUNCH_DEBUG": "1"}
SEARCH = {"PATH": "C:\\bin;C:\\windows\\system32;C:\\windows", "PATHEXT": ".COM;.EXE"}


def both_interpreters(folder):
    """pythonw.exe (64-bit stand-in) and python.exe (32-bit stand-in) in a folder."""
    return {folder + "\\pythonw.exe": STAND_IN_64, folder + "\\python.exe": STAND_IN}


def windowed(**fields):
    return Case(launcher_program=LAUNCHER_GUI, **fields)


def box(text):
    return [("tool.exe", text)]


# The arm64 Wine of the ARM64 bed is unpacked without the X11 libraries that its display driver loads, so no
# window appears there: the cases that look for the box are skipped in that bed, the others run.
NO_WINDOWS_IN_ARM64_BED = "the arm64 Wine has no X11 libraries for its display driver, so no message box can appear"


PY39 = Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39")
# The trace of #!/usr/bin/env python3 with PY39, after the first line.
PYTHONW_TRACE = ["launcher executable: Windows",
                 "Using wrapped script file '" + SCRIPT + "'",
                 "locate_pythons_for_key: C:\\py39\\pythonw.exe is a 64bit executable",
                 Match(r"locate_pythons_for_key: C:\\py39\\PCbuild\\win32\\pythonw\.exe: .*"),
                 "run_child: about to run 'C:\\py39\\pythonw.exe " + SCRIPT + " a b'"]

CASES = [
    windowed(
        name="#!/usr/bin/env python3 runs the registered pythonw.exe",
        why="The candidates below a registered install folder are pythonw.exe in the windowed kind; python.exe "
            "there opens a console window beside the GUI. The trace's second fixed line names the kind.",
        files={SCRIPT: "#!/usr/bin/env python3\n", **both_interpreters("C:\\py39")},
        registry=[PY39], env=TRACE, args="a b",
        child="C:\\py39\\pythonw.exe " + SCRIPT + " a b",
        child_report={"bitness": "64"},
        trace=["launcher build: 32bit", *PYTHONW_TRACE],
        x64={"trace": ["launcher build: 64bit", *PYTHONW_TRACE]},
        absent=["launcher executable: Console"],
    ),
    windowed(
        name="a registered install with only python.exe is no interpreter",
        why="The windowed kind must not fall back on python.exe; without pythonw.exe the version is not "
            "installed, and the message shows on standard error and in the box.",
        files={SCRIPT: "#!/usr/bin/env python3\n", "C:\\py39\\python.exe": STAND_IN},
        registry=[PY39],
        child=None, exit_code=103,
        stderr=["Requested Python version (3) is not installed"],
        windows=box("Requested Python version (3) is not installed"),
        arm64_skip=NO_WINDOWS_IN_ARM64_BED,
    ),
    windowed(
        name="3.13 and 3.13t in one folder: #!python3.13t runs pythonw3.13t.exe named by WindowedExecutablePath",
        why="The windowed kind takes the program that the installer names for it, not the console one of "
            "ExecutablePath; taking the folder's pythonw.exe for both versions makes 3.13t already found.",
        files={SCRIPT: "#!python3.13t\n", "C:\\py313\\pythonw.exe": STAND_IN_64,
               "C:\\py313\\pythonw3.13t.exe": STAND_IN_64, "C:\\py313\\python3.13t.exe": STAND_IN},
        registry=[Reg(f"HKLM\\Software\\Python\\PythonCore\\{version}\\InstallPath", name, value)
                  for version, name, value in (
                      ("3.13", "", "C:\\py313"), ("3.13", "WindowedExecutablePath", "C:\\py313\\pythonw.exe"),
                      ("3.13t", "", "C:\\py313"), ("3.13t", "ExecutablePath", "C:\\py313\\python3.13t.exe"),
                      ("3.13t", "WindowedExecutablePath", "C:\\py313\\pythonw3.13t.exe"))],
        child="C:\\py313\\pythonw3.13t.exe " + SCRIPT + " ",
        child_report={"bitness": "64"},
    ),
    windowed(
        name="no shebang in a Scripts folder runs ..\\pythonw.exe",
        why="The made-up line names pythonw.exe in the parent of the script's folder, as a virtual "
            "environment's Scripts folder expects.",
        launcher="C:\\env\\Scripts\\tool.exe",
        files={"C:\\env\\Scripts\\tool-script.pyw": "import sys\n", **both_interpreters("C:\\env")},
        env=TRACE,
        child="C:\\env\\pythonw.exe C:\\env\\Scripts\\tool-script.pyw ",
        trace=["invented shebang: #!C:\\env\\pythonw.exe"],
    ),
    windowed(
        name="VIRTUAL_ENV gives Scripts\\pythonw.exe, and its exit code comes back",
        why="The virtual environment's interpreter is Scripts\\pythonw.exe; the launcher waits for it and "
            "exits with its code.",
        files={SCRIPT: "#!\n", **both_interpreters("C:\\venv\\Scripts")},
        env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_EXIT": "7"},
        child="C:\\venv\\Scripts\\pythonw.exe " + SCRIPT + " ",
        exit_code=7,
        stderr=[],
    ),
    windowed(
        name="#!/usr/bin/env python finds pythonw.exe on the search path",
        why="The search for the unversioned virtual command looks for pythonw.exe; python.exe comes first on "
            "the search path here and must be passed over.",
        files={SCRIPT: "#!/usr/bin/env python\n", "C:\\bin\\python.exe": STAND_IN,
               "C:\\bin2\\pythonw.exe": STAND_IN_64},
        env={"PATH": "C:\\bin;C:\\bin2;C:\\windows\\system32;C:\\windows", **TRACE},
        child="C:\\bin2\\pythonw.exe " + SCRIPT + " ",
        trace=["located python on PATH: C:\\bin2\\pythonw.exe"],
    ),
    windowed(
        name="a shebang command and a py.ini command run as written",
        why="Only the places the launcher searches itself change to pythonw.exe; a command the script or the "
            "configuration names is run exactly, python.exe included.",
        files={SCRIPT: "#!/usr/bin/env mytool -q\n", "C:\\work\\py.ini": "[commands]\r\nmytool=C:\\tools\\python.exe -E\r\n",
               **both_interpreters("C:\\tools")},
        child="C:\\tools\\python.exe -E -q " + SCRIPT + " ",
        child_report={"bitness": "32"},
        arm64={"child_report": {"module": "C:\\tools\\python.exe"}},  # both stand-ins are 64-bit there
    ),
    windowed(
        name="an interpreter path in double quotes, as packaging tools write it",
        why="The first line that the README gives packaging tools for a folder with a blank runs as written: "
            "the quoted path heads the child's command line whole.",
        files={SCRIPT: '#!"C:\\Program Files\\Py\\pythonw.exe"\n', **both_interpreters("C:\\Program Files\\Py")},
        env=TRACE,
        child='"C:\\Program Files\\Py\\pythonw.exe" ' + SCRIPT + " ",
        trace=["run_child: about to run '\"C:\\Program Files\\Py\\pythonw.exe\" " + SCRIPT + " '"],
    ),
    windowed(
        name="a missing -script.pyw ends with 105, on standard error and in a box",
        why="The windowed launcher wants tool-script.pyw, not the console kind's tool-script.py beside it; the "
            "message goes to the redirected standard error and into a box titled tool.exe.",
        files={"C:\\work\\tool-script.py": "#!/usr/bin/env python3\n", **both_interpreters("C:\\py39")},
        registry=[PY39],
        child=None, exit_code=105,
        stderr=["Script file 'C:\\work\\tool-script.pyw' is not present."],
        windows=box("Script file 'C:\\work\\tool-script.pyw' is not present."),
        arm64_skip=NO_WINDOWS_IN_ARM64_BED,
    ),
    windowed(
        name="without standard error the box still shows the message",
        why="A windowed launcher started from Explorer has no standard error; the box is then the only place "
            "the message reaches, and the exit code is still 105.",
        files={},
        no_stderr=True,
        child=None, exit_code=105,
        stderr=[],
        windows=box("Script file 'C:\\work\\tool-script.pyw' is not present."),
        arm64_skip=NO_WINDOWS_IN_ARM64_BED,
    ),
    windowed(
        name="an invalid version: the whole message in the box",
        why="The box shows the message of every fatal error whole, its line ends included.",
        files={SCRIPT: "#!python3.x\n"},
        child=None, exit_code=102,
        windows=box("Invalid version specification: '3.x'.\n"
                    "In the first line of the script, 'python' needs to be followed by a valid version "
                    "specifier.\n"
                    "Please check the documentation."),
        arm64_skip=NO_WINDOWS_IN_ARM64_BED,
    ),

    # ---- the caller's show state
    *[Case(
        name=f"the {kind} kind started {'with show state 7' if shown else 'without a show state'}: the child "
             f"gets {'7' if passed else 'none'}",
        why="A shortcut set to \"Run: Minimized\" starts the windowed launcher with show state 7, which is meant "
            "for the GUI script's window: dropping it opens that window normal. The console kind hands on only "
            "the standard handles, and neither kind makes up a show state of its own.",
        launcher_program=program,
        files={script: f"#!C:\\py\\{interpreter}\n", f"C:\\py\\{interpreter}": STAND_IN},
        runner_options=[("show-window", "7")] if shown else [],
        child=f"C:\\py\\{interpreter} {script} ",
        child_report={"startup flags": "0x00000101" if passed else "0x00000100",
                      "show window": "7" if passed else "none"},
    ) for kind, program, script, interpreter in (("windowed", LAUNCHER_GUI, SCRIPT, "pythonw.exe"),
                                                 ("console", LAUNCHER, "C:\\work\\tool-script.py", "python.exe"))
      for shown in (True, False)
      for passed in [shown and kind == "windowed"]],
    windowed(
        name="a first line's missing interpreter: the box holds the whole message",
        why="The windowed kind's users see only the box: it must hold the reason and the two lines that say "
            "where the name came from and what mends it, as standard error does.",
        files={SCRIPT: "#!C:\\gone\\pythonw.exe\n"},
        child=None, exit_code=101,
        stderr=[start_failed(f"C:\\gone\\pythonw.exe {SCRIPT} "),
                *missing_from_first_line("C:\\gone\\pythonw.exe", SCRIPT)],
        windows=box("\n".join([start_failed(f"C:\\gone\\pythonw.exe {SCRIPT} "),
                               *missing_from_first_line("C:\\gone\\pythonw.exe", SCRIPT)])),
        wine_note=SYSTEM_TEXT_NOTE,
        arm64_skip=NO_WINDOWS_IN_ARM64_BED,
    ),
]
