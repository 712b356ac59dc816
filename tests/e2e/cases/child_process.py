# SPDX-License-Identifier: MIT
"""The child process: its life tied to the launcher's through the job object,
the processes it starts left alone, a launcher without standard input, and
the handles it inherits.

The stand-in writes its own pid to C:\\winetest\\child.pid once it has
started the process of STAND_IN_SPAWN (whose pid goes to grandchild.pid) and
written its report; the runner then terminates the launcher from outside
and looks at both processes."""

from harness import *

VENV = {"C:\\venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""}
PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
CHILD_PID = "C:\\winetest\\child.pid"
GRANDCHILD_PID = "C:\\winetest\\grandchild.pid"
INHERITED = "C:\\winetest\\inherited.txt"
# A second runner between the harness and the launcher, for handles of its own and those the harness's runner
# does not give.
INNER = "C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt "
CHILD_REPORT = "C:\\winetest\\child-report.txt"

CASES = [
    Case(
        name="terminating the launcher ends the child, not what the child started",
        why="The job object kills the child when the launcher's process ends (kill on close); the "
            "child's own processes broke away from the job silently and keep running.",
        files=VENV,
        env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_SLEEP_MS": "15000",
             "STAND_IN_SPAWN": PYTHON + " grandchild", "STAND_IN_PID_FILE": GRANDCHILD_PID,
             "STAND_IN_SELF_PID_FILE": CHILD_PID},
        kill_when_file=CHILD_PID, kill_after_ms=0,
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=None,  # the runner's TerminateProcess sets it
        terminated=True,
        pid_states={CHILD_PID: "ended", GRANDCHILD_PID: "running"},
    ),
    Case(
        name="the launcher waits for its child",
        why="The launcher ends only when the child has ended, with the child's code.",
        files=VENV,
        env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_SLEEP_MS": "300", "STAND_IN_EXIT": "9",
             "STAND_IN_SELF_PID_FILE": CHILD_PID},
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=9,
        pid_states={CHILD_PID: "ended"},
    ),
    Case(
        name="a user APC queued to the launcher's thread does not end its wait",
        why="The launcher's parent holds its main thread's handle and may queue an APC to it while the child runs: "
            "an alertable wait would end for it, and the launcher would exit with 259 (STILL_ACTIVE) and its job "
            "end the child. The wait must go on to the child's own exit code.",
        files=VENV,
        env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_SLEEP_MS": "1000", "STAND_IN_EXIT": "9",
             "STAND_IN_SELF_PID_FILE": CHILD_PID},
        runner_options=[("apc-when-file", CHILD_PID)],
        child=f"{PYTHON} {SCRIPT} ",
        exit_code=9,
        runner_report=["user APC: queued"],
        pid_states={CHILD_PID: "ended"},
    ),
    Case(
        name="launcher without standard input",
        why="A missing standard handle is traced and left out; the launcher still runs its child, "
            "which then has no standard input either.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1"}, no_stdin=True, args="a",
        child=f"{PYTHON} {SCRIPT} a",
        child_report={"stdin": "none"},
        trace=["DuplicateHandle returned ERROR_INVALID_HANDLE", "child process exit code: 0"],
    ),
    Case(
        name="the child gets the launcher's standard handles",
        why="With all three handles present nothing is traced about them and the child reads the same "
            "standard input (and writes its report to the same output) as the launcher.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1"},
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"stdin": "present"},
        absent=[Match("DuplicateHandle returned.*")],
    ),
    Case(
        name="an inheritable handle of the caller reaches the child",
        why="The child is created with handle inheritance on: a file handle that the caller made inheritable, "
            "none of the standard ones, is valid in the child and names the same file. A child created without "
            "inheritance has no handle of that value (or another one).",
        files={**VENV, INHERITED: b""}, env={"VIRTUAL_ENV": "C:\\venv"},
        command_line=INNER + f"--inherit-file {INHERITED} --command {{launcher}}",
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"inherited handle": INHERITED},
        wine_note="Wine hands a child the standard handles even when it is created without inheritance, so "
                  "only a handle of the caller's own shows whether inheritance is on",
    ),
    Case(
        name="standard handles of -1 are none: the child gets no handle to the launcher",
        why="DuplicateHandle reads INVALID_HANDLE_VALUE as the launcher's own process and would hand the child "
            "a full-access handle to it as each standard handle; the launcher must start it without them.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_EXIT": "7", "STAND_IN_REPORT_FILE": CHILD_REPORT,
                         "STAND_IN_FIND_PROCESS_HANDLES": "1"},
        command_line=INNER + "--invalid-std-handles --command {launcher}",
        trace_check_command_line=INNER + "--command {launcher}",
        child_report_file=CHILD_REPORT,
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"handles": "none none none", "process handles": "0"},
        exit_code=7,
        wine_note="a process started with standard handles of -1 sees none; the runner writes -1 into the "
                  "launcher's parameters at its entry point. A process handle given as a standard handle is "
                  "not shown either, so the stand-in counts the process handles it inherited",
        arm64_skip="the runner stops the launcher as its debugger at a breakpoint, which the ARM64 runner does "
                   "not set (and a child under a debugger dies in the arm64 Wine)",
    ),
    Case(
        name="the child is in the job from its first instruction",
        why="The launcher is held where it assigns the child to the job, long enough for a running child to "
            "report: created suspended, the child runs only once it is in the job; one that ran before the "
            "assignment would outlive a launcher ended in between.",
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv", "STAND_IN_SELF_PID_FILE": CHILD_PID, "PYLAUNCH_DEBUG": "1"},
        command_line=INNER + f"--hold-at-job-assignment {CHILD_PID} --command {{launcher}}",
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"in job": "yes"},
        absent=[Match("run_child: AssignProcessToJobObject returned .*")],
        pid_states={CHILD_PID: "ended"},
        arm64_skip="the runner stops the launcher as its debugger at a breakpoint, which the ARM64 runner does "
                   "not set (and a child under a debugger dies in the arm64 Wine)",
    ),
    *[Case(
        name=f"started {how}, the launcher starts the interpreter {what}",
        why=why,
        files=VENV, env={"VIRTUAL_ENV": "C:\\venv"}, runner_options=options,
        child=f"{PYTHON} {SCRIPT} ",
        child_report={"console": console},
    ) for how, what, options, console, why in [
        ("detached", "detached too", [("detached", None)], "none",
         "A background service starts a command with DETACHED_PROCESS: the launcher has no console, and its "
         "console child, started without that flag, got a console (a new window on Windows) of its own."),
        ("with a console", "in that console", [("new-console", None)], "attached",
         "A launcher with a console shares it with the interpreter, as before."),
    ]],
]
