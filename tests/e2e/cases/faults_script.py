# SPDX-License-Identifier: MIT
"""A wrapped script that exists but cannot be read, how much of one is read,
and that neither the script nor the launcher's own file is held open while
the child runs.

The launcher tests that the script exists and, later, opens it for its head.
When the open fails, the head gives no answer, no trace line is written for
it, and the run goes on with the virtual environment. The script here
begins with a shebang line that names another interpreter, so a head that
was read after all would show in the child's command line.

A second runner (INNER) stands between the harness and the launcher: it
holds the script locked, or deletes it at the moment the launcher opens it,
and exits with the launcher's exit code. The case after them looks at how
the script is read instead.

In the last cases the child replaces the file that the launcher read the
head from while it runs, as a package manager does that upgrades the very
command it runs under: it renames the file aside and writes a new one in
its place (STAND_IN_REPLACE). A handle that the launcher still held,
without delete sharing, would make the rename fail.

Covered elsewhere: a folder named like the script counts as existing and the
run goes on (exit_codes_and_fatal_errors.py)."""

from harness import *

PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
FILES = {PYTHON: STAND_IN, "C:\\other\\python.exe": STAND_IN, SCRIPT: "#!C:\\other\\python.exe -x\n"}
INNER = "C:\\winetest\\runner.exe --exit-with-child --report C:\\winetest\\inner-report.txt "
ENV = {"VIRTUAL_ENV": "C:\\venv", "PYLAUNCH_DEBUG": "1", "STAND_IN_EXIT": "8"}
# A folder of its own, removed whole after each case with the file renamed aside in it.
UPGRADED = "C:\\upgraded"
UNREAD = ["Using wrapped script file 'C:\\work\\tool-script.py'",
          "Checking for Python executable in virtual env 'C:\\venv'",
          f"run_child: about to run '{PYTHON} {SCRIPT} a'",
          "child process exit code: 8"]

CASES = [
    Case(
        name="a script that another process holds open without sharing",
        why="The script exists, but opening it fails with a sharing violation: the launcher must go on without "
            "its head, not give up or report a missing script.",
        files=FILES, env=ENV,
        command_line=INNER + f'--lock {SCRIPT} --command "{{launcher}} a"',
        child=f"{PYTHON} {SCRIPT} a",
        exit_code=8,
        trace=UNREAD,
        absent=[Match("maybe_handle_shebang: .*")],
    ),
    Case(
        name="a script that vanishes between the existence test and the read",
        why="The script is deleted at the moment the launcher calls CreateFileW for it, after its existence was "
            "tested: the failed open must end the head step quietly, and the run goes on.",
        files=FILES, env=ENV,
        command_line=INNER + f'--delete-at-open {SCRIPT} --command "{{launcher}} a"',
        child=f"{PYTHON} {SCRIPT} a",
        exit_code=8,
        trace=UNREAD,
        absent=[Match("maybe_handle_shebang: .*")],
        arm64_skip="a child started under a debugger dies in the arm64 Wine (an assertion in ntdll), and the "
                   "runner has no ARM64 breakpoint",
    ),
    Case(
        name="the head is one read of at most 2048 bytes",
        why="The runner stops the launcher at its first ReadFile on the script and looks at the byte count: "
            "the head is read unbuffered, 2048 bytes straight into its buffer. A buffered stream asks for 4096 "
            "bytes (its own buffer) for the same result, so nothing else tells the two apart.",
        files={**FILES, SCRIPT: "#!C:\\other\\python.exe -x\n" + "#" * 6000 + "\n"},
        env={**ENV, "STAND_IN_EXIT": "0"}, args="a",
        runner_options=[("first-read-of", SCRIPT)],
        child=f"C:\\other\\python.exe -x {SCRIPT} a",
        runner_report=["first read: 2048 bytes"],
        trace=["maybe_handle_shebang: read 2048 bytes"],
        wine_note="Wine does not enforce byte-range locks on reads (a 4096-byte ReadFile across another "
                  "process's exclusive lock from byte 2048 on succeeds), so a lock cannot show the size of "
                  "the read here; the runner counts it instead",
        arm64_skip="a child started under a debugger dies in the arm64 Wine (an assertion in ntdll), and the "
                   "runner has no ARM64 breakpoint",
    ),
    *[Case(
        name=f"the child renames {what} aside and writes a new one while it runs",
        why="The launcher closes the file it read the head from before the child starts: left open (without "
            "delete sharing, as the runtime opens a file), the rename fails with a sharing violation, and an "
            "upgrade that replaces the running command fails.",
        launcher=UPGRADED + "\\tool.exe",
        launcher_program=program,
        files=files,
        env={"STAND_IN_REPLACE": replaced},
        child=f"C:\\other\\python.exe -x {replaced} ",
        child_report={"replaced": "done"},
    ) for what, program, files, replaced in [
        ("the script", LAUNCHER, {UPGRADED + "\\tool-script.py": "#!C:\\other\\python.exe -x\n",
                                  "C:\\other\\python.exe": STAND_IN},
         UPGRADED + "\\tool-script.py"),
        ("the running one-file command", one_file("#!C:\\other\\python.exe -x\n", Archive()),
         {"C:\\other\\python.exe": STAND_IN}, UPGRADED + "\\tool.exe"),
    ]],
]
