# SPDX-License-Identifier: MIT
"""Console control events: Ctrl+C and Ctrl+Break must not end the launcher,
and its exit code stays the child's.

The harness's runs have no console, so a second runner (INNER) makes one,
starts the launcher on it and sends the event once the child has written its
pid file. The stand-in catches the event (STAND_IN_CATCH_EVENTS), reports
it as "console event: <type>", lives on for another half second and then
ends with STAND_IN_EXIT. A launcher that the event ended would be gone by
then, with the code of the default handler (0 under Wine, 0xC000013A on
Windows), and its job object would take the child with it."""

from harness import *

PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
CHILD_PID = "C:\\winetest\\child.pid"
FILES = {PYTHON: STAND_IN, SCRIPT: b"", CHILD_PID: b""}
INNER = ("C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt --new-console "
         f"--event-when-file {CHILD_PID} ")
CATCHING_CHILD = {"VIRTUAL_ENV": "C:\\venv", "STAND_IN_CATCH_EVENTS": "500", "STAND_IN_SELF_PID_FILE": CHILD_PID,
                  "STAND_IN_EXIT": "7"}

CASES = [
    Case(
        name="standard input and error are the console",
        why="The usual interactive start: console handles are duplicated for the child like any other, and the "
            "trace is written to the console; neither may fail or change the exit code.",
        files=FILES,
        env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1", "STAND_IN_EXIT": "9"},
        command_line="C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt "
                     "--new-console --stdin-console --stderr-console --command {launcher}",
        trace_check_command_line="C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt "
                                 "--new-console --stdin-console --command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"stdin": "present"},
        exit_code=9,
        stderr=[],
        wine_note="a console that Wine makes without a display takes no output (WriteConsoleW fails with "
                  "ERROR_INVALID_HANDLE), so the trace written to it cannot be read back and checked",
    ),
    Case(
        name="Ctrl+C reaches the child and leaves the launcher waiting for it",
        why="The event goes to every process of the console's group: the launcher must ignore it (its handler "
            "counts every event as handled) and exit with the code the child then ends with.",
        files=FILES,
        env={**CATCHING_CHILD, "STAND_IN_SLEEP_MS": "10000"},
        command_line=INNER + "--console-event c --command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"console event": "0"},
        exit_code=7,
    ),
    Case(
        name="Ctrl+Break leaves the launcher waiting for its child",
        why="The launcher is started in a process group of its own, which the child shares, and the group gets "
            "CTRL_BREAK_EVENT: the launcher must not end and must exit with the child's code.",
        files=FILES,
        env={**CATCHING_CHILD, "STAND_IN_SLEEP_MS": "1500"},
        command_line=INNER + "--console-event break --command {launcher}",
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=7,
        wine_note="skipped in effect: Wine 8 delivers only CTRL_C_EVENT (GenerateConsoleCtrlEvent with "
                  "CTRL_BREAK_EVENT fails with ERROR_INVALID_HANDLE for any group), so no Ctrl+Break arrives and "
                  "this run shows only that the attempt leaves the launcher alone; the handler that ignores "
                  "Ctrl+Break is the one that the Ctrl+C case shows installed. On Windows the child would "
                  "report console event 1",
    ),
]
