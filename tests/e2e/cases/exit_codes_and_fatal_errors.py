# SPDX-License-Identifier: MIT
"""How a run ends: the child's exit code passed back unchanged, or one fatal
message on standard error with the code of the failure.

The trace is off in these cases (PYLAUNCH_DEBUG is not set), so the fatal
message must be the whole of standard error: one line, one line end."""

from harness import *

VENV = {"C:\\venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""}
PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"


def exit_code_case(code, why):
    return Case(
        name=f"exit code {code}",
        why=why,
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_EXIT": str(code)}, args="a",
        child=f"{PYTHON} {SCRIPT} a",
        exit_code=code,
        stderr=[],
    )


def long_launcher(length, why):
    """A launcher path of exactly `length` characters, in folders of at most
    60 characters (a Unix file name may have no more than 255 bytes)."""
    folders = "C:"
    while len(folders) + 1 + 60 + 1 + 9 <= length:
        folders += "\\" + "d" * 60
    path = folders + "\\" + "t" * (length - len(folders) - 5) + ".exe"
    assert len(path) == length and len(path.rsplit("\\", 1)[1]) <= 70
    return Case(
        name=f"launcher path of {length} characters",
        why=why,
        files={**VENV, path[:-4] + "-script.py": b""},
        launcher=path, native_start=True, env={"VIRTUAL_ENV": "C:\\venv"}, args="a",
        child=None,
        exit_code=104,
        stderr=["Failed to copy module name"],
        wine_note="Wine's CreateProcessW refuses program paths of 260 characters or more, "
                  "so the runner starts this launcher with RtlCreateUserProcess",
    )


LONG_ARGUMENTS = " ".join(["a" * 99] * 10)

CASES = [
    exit_code_case(0, "Success stays success."),
    exit_code_case(1, "A small failure code comes back as it is."),
    exit_code_case(255, "The largest code that a Unix status could carry."),
    exit_code_case(256, "A code that an 8-bit status would turn into 0, i.e. into success."),
    exit_code_case(3221225477, "0xC0000005, a crash: the full unsigned 32 bits come back, "
                               "not a negative or cut value."),
    Case(
        name="the trace shows a large exit code as a signed number",
        why="'child process exit code: %d' shows 0xC0000005 as -1073741819 while the exit code itself "
            "stays 3221225477.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_EXIT": "0xC0000005", "PYLAUNCH_DEBUG": "1"},
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=3221225477,
        trace=["child process exit code: -1073741819"],
    ),
    Case(
        name="missing script",
        why="A launcher without its script must say which file it looked for and end with 105.",
        files={"C:\\venv\\Scripts\\python.exe": STAND_IN},
        env={"VIRTUAL_ENV": "C:\\venv"}, args="a",
        child=None,
        exit_code=105,
        stderr=["Script file 'C:\\work\\tool-script.py' is not present."],
    ),
    Case(
        name="missing script, non-ASCII name",
        why="The message carries the wide path intact.",
        files={"C:\\venv\\Scripts\\python.exe": STAND_IN},
        launcher="C:\\wörk 工\\tool.exe", env={"VIRTUAL_ENV": "C:\\venv"},
        child=None,
        exit_code=105,
        stderr=["Script file 'C:\\wörk 工\\tool-script.py' is not present."],
    ),
    Case(
        name="a folder named like the script is taken for it",
        why="Existence is tested with GetFileAttributesW, so a directory of that name counts as the "
            "script: the run goes on instead of ending with 105.",
        files={**VENV, "C:\\work\\tool-script.py": None},
        env={"VIRTUAL_ENV": "C:\\venv"}, args="a",
        child=f"{PYTHON} {SCRIPT} a",
    ),
    Case(
        name="launcher path without any '.'",
        why="With no '.' there is no extension to replace: 105 and the launcher's path in the message.",
        files={**VENV, "C:\\work\\tool-script.py": b""},
        launcher="C:\\work\\tool", env={"VIRTUAL_ENV": "C:\\venv"}, args="a",
        child=None,
        exit_code=105,
        stderr=["Wrapper name 'C:\\work\\tool' is not valid."],
    ),
    long_launcher(260, "One character more than the path buffers hold: the path is not copied cut, "
                       "the run ends with 104 (reading the path needs one growth of its buffer)."),
    long_launcher(600, "A path that needs the path buffer grown twice (260, 520, 1040) still ends with 104."),
    Case(
        name="interpreter that cannot be started",
        why="When CreateProcessW fails, the message names the whole child command line and the system's reason, "
            "exit code 101; a program that is there gets no line saying that it is missing.",
        files={"C:\\bad venv\\Scripts\\python.exe": b"this is not a program\r\n", "C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": "C:\\bad venv"}, args='a "b c"',
        child=None,
        exit_code=101,
        stderr=[start_failed("\"C:\\bad venv\\Scripts\\python.exe\" C:\\work\\tool-script.py a \"b c\"",
                             BAD_EXE_FORMAT)],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    Case(
        name="a missing interpreter and 1000 characters of arguments: the reason and both lines still show",
        why="The message holds at most 1023 characters: the command line is shown cut, never the reason or the "
            "lines that say what is missing and what mends it.",
        files={"C:\\work\\tool-script.py": "#!C:\\gone\\python.exe -E\n"},
        args=LONG_ARGUMENTS,
        child=None,
        exit_code=101,
        stderr=[start_failed(f"C:\\gone\\python.exe -E C:\\work\\tool-script.py {LONG_ARGUMENTS}",
                             lines=missing_from_first_line("C:\\gone\\python.exe", "C:\\work\\tool-script.py")),
                *missing_from_first_line("C:\\gone\\python.exe", "C:\\work\\tool-script.py")],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    Case(
        name="no interpreter anywhere",
        why="No first line, no virtual environment and nothing registered: 103 and its message.",
        files={"C:\\work\\tool-script.py": b""},
        unset=["VIRTUAL_ENV"], args="a",
        child=None,
        exit_code=103,
        stderr=["Can't find a default Python."],
    ),
    Case(
        name="virtual environment without its interpreter",
        why="A VIRTUAL_ENV folder without Scripts\\python.exe is traced and passed over; with nothing "
            "registered the run ends with 103.",
        files={"C:\\empty venv\\Scripts\\other.exe": STAND_IN, "C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": "C:\\empty venv", "PYLAUNCH_DEBUG": "1"},
        child=None,
        exit_code=103,
        trace=["Checking for Python executable in virtual env 'C:\\empty venv'",
               "Python executable C:\\empty venv\\Scripts\\python.exe missing from virtual env",
               "Can't find a default Python."],
    ),
    Case(
        name="empty VIRTUAL_ENV is no virtual environment",
        why="An empty value is treated as unset: no virtual environment is checked.",
        files={"C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": "", "PYLAUNCH_DEBUG": "1"},
        child=None,
        exit_code=103,
        absent=[Match("Checking for Python executable in virtual env.*")],
        trace=["Can't find a default Python."],
    ),
]
