# SPDX-License-Identifier: MIT
"""Faults around the child: exit codes at the edges of 32 bits, a child
killed from outside, and standard handles that are pipes, broken pipes or
missing.

The harness's runner always gives the launcher files as standard output and
error. For a pipe, a broken pipe, a missing standard error or a child killed
by another process, a second runner stands between the harness and the
launcher (INNER below): it starts the launcher with those handles, does what
its options say, and exits with the launcher's exit code, which the outer
runner then reports. Its own report goes to C:\\winetest\\inner-report.txt.

Covered elsewhere: the launcher terminated from outside (its child ends within
a second, what the child started keeps running) and the launcher without
standard input are in child_process.py."""

from harness import *

VENV = {"C:\\venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""}
PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
ON_VENV = {"VIRTUAL_ENV": "C:\\venv"}
TRACE = {"PYLAUNCH_DEBUG": "1"}
CHILD_PID = "C:\\winetest\\child.pid"
INNER = "C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt "


def exit_code_case(code, why):
    return Case(
        name=f"exit code 0x{code:08X}",
        why=why,
        files=VENV, env={**ON_VENV, **TRACE, "STAND_IN_EXIT": hex(code)}, args="a",
        child=f"{PYTHON} {SCRIPT} a",
        exit_code=code,
        trace=[f"child process exit code: {code - (1 << 32) if code >= 1 << 31 else code}"],
    )


CASES = [
    exit_code_case(0x7FFFFFFF, "The largest positive signed code: an off-by-one in a signed conversion shows here."),
    exit_code_case(0x80000000, "The smallest negative signed code: negating or widening it as a signed number "
                               "overflows."),
    exit_code_case(0xFFFFFFFF, "-1 as a signed number: a launcher that mistakes it for its own failure value, "
                               "or keeps 8 bits of it, returns something else."),
    exit_code_case(0x103, "259 is STILL_ACTIVE: a launcher that polls GetExitCodeProcess instead of waiting "
                          "would take this ended child for a running one and never end."),
    Case(
        name="a child killed by another process: its exit code comes back",
        why="A process other than the launcher terminates the child with 0x0BADC0DE while the launcher waits: the "
            "wait must end and the launcher must exit with exactly that code.",
        files={**VENV, CHILD_PID: b""},
        env={**ON_VENV, **TRACE, "STAND_IN_SLEEP_MS": "15000", "STAND_IN_SELF_PID_FILE": CHILD_PID},
        command_line=INNER + f"--kill-when-file {CHILD_PID} --kill-pid-from-file --kill-code 0x0BADC0DE "
                             "--command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=0x0BADC0DE,
        trace=["child process exit code: 195936478"],
    ),
    Case(
        name="standard output is a pipe",
        why="The child gets the pipe as its standard output (its report arrives through it) and the exit code "
            "comes back.",
        files=VENV, env={**ON_VENV, "STAND_IN_EXIT": "3"}, args="a",
        command_line=INNER + '--stdout-pipe --command "{launcher} a"',
        child=f"{PYTHON} {SCRIPT} a",
        exit_code=3,
        stderr=[],
    ),
    Case(
        name="standard error is a pipe, trace on",
        why="The trace lines go through the pipe whole and in order, and the child runs with its exit code.",
        files=VENV, env={**ON_VENV, **TRACE, "STAND_IN_EXIT": "4"},
        command_line=INNER + "--stderr-pipe --command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=4,
        stderr_begins=["launcher build: 32bit", "launcher executable: Console"],
        x64={"stderr_begins": ["launcher build: 64bit", "launcher executable: Console"]},
        trace=[f"run_child: about to run '{PYTHON} {SCRIPT} '", "child process exit code: 4"],
    ),
    Case(
        name="standard error is a pipe nobody reads any more, trace on",
        why="Every trace line fails to be written; that must neither end the launcher nor change the child's "
            "exit code.",
        files=VENV, env={**ON_VENV, **TRACE, "STAND_IN_EXIT": "5"},
        command_line=INNER + "--stderr-closed-pipe --command {launcher}",
        trace_check_command_line=INNER + "--command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=5,
        stderr=[],
    ),
    Case(
        name="standard error is a pipe nobody reads any more, fatal error",
        why="The fatal message cannot be written, yet the exit code still tells what failed.",
        files={SCRIPT: b""}, unset=["VIRTUAL_ENV"], env=TRACE,
        command_line=INNER + "--stderr-closed-pipe --command {launcher}",
        child=None,
        exit_code=103,
        stderr=[],
    ),
    Case(
        name="no standard error at all, trace on",
        why="A launcher without a standard error handle writes its trace nowhere, hands the child none, and still "
            "runs it with its exit code.",
        files=VENV, env={**ON_VENV, **TRACE, "STAND_IN_EXIT": "6"},
        command_line=INNER + "--no-stderr --command {launcher}",
        trace_check_command_line=INNER + "--command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=6,
        stderr=[],
    ),
    Case(
        name="no standard error at all, fatal error",
        why="The message has nowhere to go; the exit code is still the failure's.",
        files={SCRIPT: b""}, unset=["VIRTUAL_ENV"],
        command_line=INNER + "--no-stderr --command {launcher}",
        child=None,
        exit_code=103,
        stderr=[],
    ),
]
