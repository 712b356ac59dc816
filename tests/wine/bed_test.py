# SPDX-License-Identifier: MIT
"""Checks of the test bed itself: the runner and the stand-in interpreter do
what the end-to-end cases take for granted. When one of these fails, the
cases' verdicts about the launcher mean nothing.

    python3 tests/wine/bed_test.py
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import winetest  # noqa: E402
from winetest import Program, Reg  # noqa: E402

STAND_IN = "C:\\bed\\stand_in.exe"
STAND_IN_64 = "C:\\bed\\stand_in_64.exe"
REG = "C:\\windows\\system32\\reg.exe"
# In the ARM64 bed (WINETEST_ARCH=arm64) both stand-ins are the 64-bit ARM64 one.
STAND_IN_BITNESS = "64" if winetest.ARCH == "arm64" else "32"
ODD_TEXT = ' "q" \\" 100% a\tb\nc é 工 \U0001d11e \ud800 '  # quotes, %, tab, line feed, non-ASCII, a lone surrogate


def command_line_exact(prefix):
    result = prefix.run(STAND_IN + ODD_TEXT)
    assert result.child.command_line == STAND_IN + ODD_TEXT, result.describe()
    assert result.child.items["bitness"] == STAND_IN_BITNESS, result.describe()


def unquoted_program_path_with_blank(prefix):
    # Wine differs from Windows here: it puts double quotes around an unquoted
    # program path with a blank before the child sees its command line, where
    # Windows passes the line exactly as given (the child's first argument
    # would be dir\stand_in.exe). A stand-in's report cannot show such a
    # fault of the launcher, so the cases also check the launcher's own trace
    # of the command line it built (tests/e2e/harness.py).
    path = "C:\\bed dir\\stand_in.exe"
    prefix.write(path, Program("stand_in"))
    result = prefix.run(path + " x")
    assert result.child.command_line == f'"{path}" x', result.describe()


def stand_in_64(prefix):
    result = prefix.run(STAND_IN_64 + " x", cwd="C:\\bed")
    child = result.child
    assert child.items["bitness"] == "64" and child.items["module"] == STAND_IN_64, result.describe()
    assert child.items["current directory"] == "C:\\bed", result.describe()


def exit_codes(prefix):
    for code in (0, 255, 256, 3221225477, 4294967295):
        result = prefix.run(STAND_IN, env={"STAND_IN_EXIT": str(code)})
        assert result.exit_code == code, result.describe()
    result = prefix.run(STAND_IN, env={"STAND_IN_EXIT": "0xC0000005"})
    assert result.exit_code == 0xC0000005, result.describe()


def environment(prefix):
    result = prefix.run(STAND_IN, env={"STAND_IN_REPORT": "SET_ONE;EMPTY_ONE;NEVER_SET;PATHEXT",
                                       "SET_ONE": ODD_TEXT, "EMPTY_ONE": ""}, unset=["PATHEXT"])
    env = result.child.env
    assert env == {"SET_ONE": ODD_TEXT, "EMPTY_ONE": "", "NEVER_SET": None, "PATHEXT": None}, result.describe()


def standard_input(prefix):
    assert prefix.run(STAND_IN).child.items["stdin"] == "present"
    assert prefix.run(STAND_IN, no_stdin=True).child.items["stdin"] == "none"


def show_state(prefix):
    # What the launcher's cases take the stand-in's "none" for: the runner's
    # show state does reach a child, and without it there is none.
    result = prefix.run(STAND_IN, more_options=[("show-window", "3")])
    assert result.child.items["show window"] == "3", result.describe()
    result = prefix.run(STAND_IN)
    assert result.child.items["show window"] == "none", result.describe()


def registry_views(prefix):
    keys = [Reg("HKLM\\Software\\BedTest\\Only32", "", "thirty-two", view=32),
            Reg("HKLM\\Software\\BedTest\\Only64", "n", 7, view=64)]

    def query(key, view):
        return prefix.run(f"{REG} query {key} /reg:{view}", registry=keys).stdout

    assert "thirty-two" in query("HKLM\\Software\\BedTest\\Only32", 32)
    assert "Only32" not in query("HKLM\\Software\\BedTest", 64)
    assert "0x7" in query("HKLM\\Software\\BedTest\\Only64", 64)
    assert "Only64" not in query("HKLM\\Software\\BedTest", 32)
    # The run's keys are gone after it.
    assert prefix.run(f"{REG} query HKLM\\Software\\BedTest /reg:32").exit_code != 0
    assert prefix.run(f"{REG} query HKLM\\Software\\BedTest /reg:64").exit_code != 0


def terminate_and_pids(prefix):
    pid_file = "C:\\bed\\self.pid"
    result = prefix.run(STAND_IN, env={"STAND_IN_SLEEP_MS": "20000", "STAND_IN_SELF_PID_FILE": pid_file},
                        kill_when_file=pid_file, kill_after_ms=0, check_pid_files=[pid_file])
    assert result.terminated and result.pid_states == ["ended"], result.describe()
    result = prefix.run(STAND_IN, env={"STAND_IN_SLEEP_MS": "100"}, kill_after_ms=5000)
    assert not result.terminated and result.exit_code == 0, result.describe()


def time_limit(prefix):
    result = prefix.run(STAND_IN, env={"STAND_IN_SLEEP_MS": "20000"}, timeout_ms=300)
    assert result.exit_code is None and "timed out" in result.report, result.describe()


def template_untouched(prefix):
    for name in ("system.reg", "user.reg"):
        ours = os.stat(os.path.join(prefix.path, name))
        template = os.stat(os.path.join(winetest.TEMPLATE, name))
        assert ours.st_ino != template.st_ino, f"{name} is shared with the template"


def win32_prefix(_):
    """The prefix kind of the 32-bit Windows cases has no WOW64: no SysWOW64
    folder, and a 64-bit program does not start there."""
    if winetest.ARCH != "x86":
        return  # the 32-bit Windows prefix belongs to the x86 runs alone
    with winetest.Prefix("bed_win32", kind="win32") as prefix:
        assert not os.path.exists(prefix.unix("C:\\windows\\syswow64")), "the win32 prefix has a SysWOW64 folder"
        prefix.write(STAND_IN, Program("stand_in"))
        prefix.write(STAND_IN_64, Program("stand_in_64"))
        result = prefix.run(STAND_IN)
        assert result.child and result.child.items["bitness"] == "32", result.describe()
        result = prefix.run(STAND_IN_64)
        assert result.child is None and any(line.startswith("start failed") for line in result.report), \
            result.describe()


def repeats_only_wine_start_flakes(_):
    """A run is made again only for a start that Wine failed and Windows
    makes; a failure of the launcher's own stays the case's result."""
    refused = "Unable to create process using 'C:\\py\\python.exe t.py'"
    table = [  # (why, exit code, stderr, runner's report, runner started, wine's output, repeated)
        ("Wine's 1359 on the launcher's child", 101, refused + ": Internal error.\r\n", [], True, "", True),
        ("the same, the command line cut", 101, refused[:-1] + "...' (cut): Internal error.\r\n", [], True, "", True),
        ("a missing program is the launcher's answer", 101, refused + ": File not found.\r\n", [], True, "", False),
        ("the text alone, another exit code", 0, refused + ": Internal error.\r\n", [], True, "", False),
        ("Wine's 1359 on the runner's start", None, "", ["start failed: error 1359"], True, "", True),
        ("another error on the runner's start", None, "", ["start failed: error 193"], True, "", False),
        ("the runner not started", None, "", [], False, "Application could not be started", True),
        ("the runner started, its program not", 1, "", [], True, "Application could not be started", False),
    ]
    for why, exit_code, stderr, report, started, wine_log, repeated in table:
        result = winetest.Result(exit_code, "", stderr, report, wine_log, runner_started=started)
        assert (winetest._wine_start_flake(result) is not None) == repeated, why


CHECKS = [command_line_exact, unquoted_program_path_with_blank, stand_in_64, exit_codes, environment,
          standard_input, show_state, registry_views, terminate_and_pids, time_limit, template_untouched, win32_prefix,
          repeats_only_wine_start_flakes]


def main():
    failed = 0
    with winetest.Prefix("bed") as prefix:
        prefix.write(STAND_IN, Program("stand_in"))
        prefix.write(STAND_IN_64, Program("stand_in_64"))
        for check in CHECKS:
            try:
                check(prefix)
                print(f"ok   {check.__name__}")
            except AssertionError as error:
                failed += 1
                prefix.failed = True
                print(f"FAIL {check.__name__}: {error}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
