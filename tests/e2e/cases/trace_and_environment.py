# SPDX-License-Identifier: MIT
"""The trace switch (PYLAUNCH_DEBUG), the spine's trace lines, and the
environment that the child inherits."""

from harness import *

VENV = {"C:\\venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""}
PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
FIRST_LINES = ["launcher build: 32bit", "launcher executable: Console"]
FIRST_LINES_X64 = ["launcher build: 64bit", "launcher executable: Console"]
LONG_VENV = "C:\\" + "v" * 200 + "\\" + "w" * 60  # 264 characters
CALLED_WITH = "Called with command line: "


def trace_switch(value, on, why):
    env = {"VIRTUAL_ENV": "C:\\venv"}
    unset = []
    if value is None:
        unset = ["PYLAUNCH_DEBUG"]
    else:
        env["PYLAUNCH_DEBUG"] = value
    shown = "unset" if value is None else repr(value) if len(value) < 20 else f"of {len(value)} characters"
    return Case(
        name=f"PYLAUNCH_DEBUG {shown}: trace {'on' if on else 'off'}",
        why=why,
        files=VENV, env=env, unset=unset, args="a",
        child=f"{PYTHON} {SCRIPT} a",
        **({"stderr_begins": FIRST_LINES, "x64": {"stderr_begins": FIRST_LINES_X64}} if on else {"stderr": []}),
    )


def straddling_pair(character, why, before="", ending_there=False):
    """Arguments that put the two UTF-16 halves of character at units 4095 and
    4096 of the line "Called with command line: ...": either side of the
    boundary between the first two 4096-unit pieces in which a trace line is
    converted to UTF-8 for a file or pipe, with the characters of before
    right ahead of it (or, ending_there, at units 4094 and 4095, the last two
    of the first piece). Split there, each half becomes a replacement
    character (EF BF BD) and the line loses the character."""
    before_units = len(before.encode("utf-16-le")) // 2
    args = "a" * (4095 - len(CALLED_WITH) - before_units - ending_there) + before + character + " z"
    shown = "".join(f"U+{ord(c):X} " for c in before)
    where = "ending at" if ending_there else "across"
    return Case(
        name=f"a surrogate pair {where} the 4096-unit boundary of a trace line: {shown}U+{ord(character):X}",
        why="Standard error is a file: the trace line goes out as UTF-8 in pieces of 4096 UTF-16 units, and a "
            "piece must not end between the two halves of a pair. " + why,
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1"}, args=args,
        child=f"{PYTHON} {SCRIPT} {args}",
        trace=[CALLED_WITH + args],
        absent=[Match(".*\ufffd.*")],
    )


CASES = [
    trace_switch(None, False, "Without PYLAUNCH_DEBUG the launcher writes nothing at all on a good run."),
    trace_switch("", False, "An empty value is the same as none."),
    trace_switch("0", True, "Any non-empty value switches the trace on, \"0\" too: it is not read as a number."),
    trace_switch("1", True, "The usual value."),
    trace_switch("off", True, "Not a boolean either: any text switches it on."),
    trace_switch("x" * 300, True, "A value longer than the 255 characters of the look-up buffer "
                                  "(the heap path of the look-up) still switches the trace on."),
    Case(
        name="the spine's decisions, in order",
        why="Each step of a run leaves its line: configuration files, arguments, script, command line, "
            "virtual environment, the child's command line and its exit code.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1", "STAND_IN_EXIT": "7"},
        args='a "b c"',
        child=f'{PYTHON} {SCRIPT} a "b c"',
        exit_code=7,
        stderr_begins=FIRST_LINES,
        x64={"stderr_begins": FIRST_LINES_X64},
        trace=["File '{local_appdata}\\py.ini' non-existent",
               "File 'C:\\work\\py.ini' non-existent",
               'Called with command line: a "b c"',
               "Using wrapped script file 'C:\\work\\tool-script.py'",
               "Running wrapped script with command line 'C:\\work\\tool-script.py a \"b c\"'",
               "Checking for Python executable in virtual env 'C:\\venv'",
               f"run_child: about to run '{PYTHON} {SCRIPT} a \"b c\"'",
               "child process exit code: 7"],
    ),
    Case(
        name="both configuration files are found",
        why="The per-user py.ini (in the prefix's local application data folder) and the one beside "
            "the launcher are each reported as used.",
        files={**VENV, "C:\\work\\py.ini": ""}, local_ini="",
        env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1"},
        child=f"{PYTHON} {SCRIPT} ",
        trace=["Using local configuration file '{local_appdata}\\py.ini'",
               "Using global configuration file 'C:\\work\\py.ini'"],
    ),
    Case(
        name="a VIRTUAL_ENV value longer than 255 characters",
        why="The value comes back whole from the heap look-up, not cut to the 255 characters of the static "
            "buffer; the interpreter path made from it is cut to 259 characters and then not found.",
        files={"C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": LONG_VENV, "PYLAUNCH_DEBUG": "1"},
        child=None,
        exit_code=103,
        trace=[f"Checking for Python executable in virtual env '{LONG_VENV}'",
               f"Python executable {(LONG_VENV + chr(92) + 'Scripts' + chr(92) + 'python.exe')[:259]} "
               "missing from virtual env",
               "Can't find a default Python."],
    ),
    *[Case(
        name=f"VIRTUAL_ENV={value}: {outcome}",
        why=why,
        files={SCRIPT: b"", "C:\\here\\venv\\Scripts\\python.exe": STAND_IN, PYTHON: STAND_IN,
               "C:\\py39\\python.exe": STAND_IN_64},
        registry=[Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39")],
        cwd="C:\\here",
        env={"VIRTUAL_ENV": value, "PYLAUNCH_DEBUG": "1"},
        child=f"{child} {SCRIPT} ",
        trace=trace,
    ) for value, outcome, child, trace, why in (
        ("venv", "a relative folder is passed over, the registered default runs", "C:\\py39\\python.exe",
         ["Checking for Python executable in virtual env 'venv'", "Virtual env 'venv' is not a full path",
          "search for default Python found version 3.9 at 'C:\\py39\\python.exe'"],
         "An activated environment names a full path. A relative one was tested below the current directory, "
         "where venv\\Scripts\\python.exe lies, and then started as a relative program, below another "
         "folder: the run ended with 101 instead of passing over the environment."),
        ("C:/venv", "a full path with '/' as a POSIX shell writes it runs", PYTHON.replace("\\", "/", 1),
         ["Checking for Python executable in virtual env 'C:/venv'"],
         "'/' separates folders as '\\' does: a full path written so is an activated environment, not a "
         "relative one to pass over."),
    )],
    # The high half's range is D800 to DBFF: both its ends and a unit inside.
    straddling_pair("\U00010000", "Its high half D800 is the lowest: a range that begins one unit later splits it."),
    straddling_pair("\U0001F600", "Its high half D83D lies well inside the range."),
    straddling_pair("\U0010FFFD", "Its high half DBFF is the highest: a range that ends one unit sooner splits it."),
    straddling_pair("\U00010000", "Its low half DC00, the piece's last unit, is the lowest low half: a range of high "
                                   "halves that ends one unit later takes it for one and cuts the piece before it.",
                    ending_there=True),
    straddling_pair("\U0001F600", "A pair right before it puts a low half ahead of the high half at the boundary: a "
                                   "test of that unit instead of the piece's last lets the piece end between the two "
                                   "halves.", before="\U0001F600"),
    Case(
        name="__PYVENV_LAUNCHER__ is removed for the child",
        why="A launcher started from inside another interpreter must not pass that interpreter's "
            "__PYVENV_LAUNCHER__ on; the rest of the environment is inherited.",
        files=VENV,
        env={"VIRTUAL_ENV": "C:\\venv", "__PYVENV_LAUNCHER__": "C:\\other\\python.exe", "KEPT": "kept"},
        child=f"{PYTHON} {SCRIPT} ",
        child_env={"__PYVENV_LAUNCHER__": None, "KEPT": "kept", "VIRTUAL_ENV": "C:\\venv"},
    ),
    Case(
        name="the child starts in the launcher's current directory",
        why="No current directory is given to the child: it is the launcher's, not the script's folder.",
        files={**VENV, "C:\\elsewhere\\x": b""}, env={"VIRTUAL_ENV": "C:\\venv"}, cwd="C:\\elsewhere",
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"current directory": "C:\\elsewhere"},
    ),
]
