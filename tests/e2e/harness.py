"""End-to-end cases: the real launcher (dist/launcher-x86.exe, and its
windowed twin dist/launcher-gui-x86.exe) under Wine.

    python3 tests/e2e/harness.py tests/e2e/cases/<topic>.py [-k TEXT] [--list]

A case file is a Python module in tests/e2e/cases/ that starts with
`from harness import *` and defines CASES, a list of Case(...). Each file is
one CTest test and one test group: it runs in a private Wine prefix of its
own (its own registry), in parallel with the other files; its cases run one
after the other, and whatever a case laid out (files, py.ini, registry keys)
is removed before the next one starts. To add a topic, add a file; CMake
picks it up (re-run script/test).

A case is data. The fixture:
  name          short and unique in its file
  why           the fault that the case would catch (one or two sentences)
  files         {Windows path: content}; content is bytes, str (written as
                UTF-8), hex_bytes("ef bb bf ..."), None (a folder), or a
                program: LAUNCHER (the x86 launcher), LAUNCHER_GUI (the windowed
                x86 launcher), STAND_IN, STAND_IN_64
                (the stand-in interpreter, 32- and 64-bit; see
                tests/support/stand_in.cpp)
  launcher      where a copy of the launcher is put (default C:\\work\\tool.exe);
                None when the case places none (or places it through files)
  launcher_program
                the program copied there: LAUNCHER (default) or LAUNCHER_GUI
  args          the raw text typed after the program name. The command line is
                the launcher path (in double quotes when it holds a blank), a
                blank and args; with args=None it is the launcher path alone
  command_line  instead of args: the whole raw command line, "{launcher}"
                standing for the launcher path
  cwd           the current directory (default C:\\work, which then exists)
  env           {name: value} set for the launcher ("" sets an empty value)
  unset         [names] removed from the launcher's environment
  local_ini     text or bytes of the py.ini in the per-user local application
                data folder (the py.ini beside the launcher is just a file)
  registry      [Reg(key, name, value, view)], see tests/wine/winetest.py; the
                tree below "Software\\<first part>" of each key is removed
                before and after the run
  no_stdin      start the launcher without a standard input handle
  no_stderr     start the launcher without a standard error handle
  native_start  start the launcher with RtlCreateUserProcess instead of
                CreateProcessW, which under Wine refuses program paths of 260
                characters or more (see tests/support/runner.cpp)
  kill_when_file, kill_after_ms
                terminate the launcher from outside: after the file exists
                (the stand-in writes it, see STAND_IN_SELF_PID_FILE) and then
                kill_after_ms more milliseconds
  timeout_ms    limit of the whole run (default 20000)

What must come out (each check is skipped when its field is left out, except
child, which every case states):
  child         the child's command line exactly (GetCommandLineW() of the
                stand-in), or None: no interpreter may have run at all
  child_report  {item: value} of the stand-in's other report items: "module",
                "current directory", "bitness", "stdin" ("present" / "none")
  child_env     {name: value or None}: the variable as the child saw it (None:
                not set); the names are reported by the stand-in on their own
  exit_code     the launcher's exit code, full 32 bits (default 0)
  stderr        [lines]: the launcher's whole standard error, line by line,
                each line ending in "\\n"
  stderr_begins [lines]: the first lines of standard error
  trace         [lines]: lines that appear in this order (others may lie between)
  absent        [lines]: lines that must not appear on standard error
  terminated    whether the runner had to terminate the launcher
  pid_states    {pid file: "ended" | "running"}: the processes whose pids the
                stand-in wrote, checked after the launcher ended (a process
                gets a second to end; a running one is terminated afterwards)
  windows       [(title, text)]: the windows that the launcher's process shows,
                in order, each found, read and closed by the runner (the
                text is a message box's). Checked for every case with
                LAUNCHER_GUI, where it defaults to [] (no window may appear),
                and for any case that sets it; the case file's group then
                runs on a virtual display of its own
  wine_note     a known difference between Wine and Windows that the case
                reflects (printed with the result)

In expected texts and in paths, "{local_appdata}" stands for the prefix's
per-user local application data folder and "{launcher}" for the launcher
path. A line in stderr, stderr_begins, trace or absent may be Match(regex)
instead of a text; it must then match the whole line.
"""

import dataclasses
import importlib.util
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine"))

import winetest  # noqa: E402
from winetest import Program, Reg, quote_if_blank  # noqa: E402,F401

LAUNCHER = Program("launcher")
LAUNCHER_GUI = Program("launcher_gui")
STAND_IN = Program("stand_in")
STAND_IN_64 = Program("stand_in_64")
_UNSET = object()


def hex_bytes(text):
    """Bytes written as hex digits, blanks allowed: hex_bytes("ef bb bf")."""
    return bytes.fromhex(text)


@dataclasses.dataclass(frozen=True)
class Match:
    """An expected line given as a regular expression (the whole line must match)."""
    pattern: str

    def matches(self, line):
        import re
        return re.fullmatch(self.pattern, line) is not None


@dataclasses.dataclass(kw_only=True)
class Case:
    name: str
    why: str
    child: object
    files: dict = dataclasses.field(default_factory=dict)
    launcher: object = "C:\\work\\tool.exe"
    launcher_program: object = LAUNCHER
    args: object = None
    command_line: object = None
    cwd: str = "C:\\work"
    env: dict = dataclasses.field(default_factory=dict)
    unset: list = dataclasses.field(default_factory=list)
    local_ini: object = None
    registry: list = dataclasses.field(default_factory=list)
    no_stdin: bool = False
    no_stderr: bool = False
    native_start: bool = False
    kill_when_file: object = None
    kill_after_ms: object = None
    timeout_ms: int = 20000
    child_report: dict = dataclasses.field(default_factory=dict)
    child_env: dict = dataclasses.field(default_factory=dict)
    exit_code: object = 0
    stderr: object = None
    stderr_begins: object = None
    trace: object = None
    absent: list = dataclasses.field(default_factory=list)
    terminated: object = None
    pid_states: dict = dataclasses.field(default_factory=dict)
    windows: object = None
    wine_note: str = ""

    @property
    def expected_windows(self):
        """The windows to check, or None when the case watches none."""
        if self.windows is None and self.launcher_program == LAUNCHER_GUI:
            return []
        return self.windows


def _fill(value, places):
    if isinstance(value, str):
        for key, text in places.items():
            value = value.replace(key, text)
    return value


def _line_matches(expected, line):
    return expected.matches(line) if isinstance(expected, Match) else expected == line


def _show(lines):
    return "\n".join(f"    {line!r}" for line in lines) or "    (none)"


def check(case, result, places):
    """The differences between what the case expects and what came out."""
    problems = []
    fill = lambda v: _fill(v, places)  # noqa: E731
    lines = result.stderr_lines
    child = result.child

    if case.exit_code is not None and result.exit_code != case.exit_code:
        problems.append(f"exit code {result.exit_code}, expected {case.exit_code}")
    if case.child is None:
        if result.stdout:
            problems.append("an interpreter ran, but none should have")
    elif child is None:
        problems.append("no interpreter ran")
    else:
        if child.command_line != fill(case.child):
            problems.append(f"child command line\n    got      {child.command_line!r}\n"
                            f"    expected {fill(case.child)!r}")
        for item, value in case.child_report.items():
            if child.items.get(item) != fill(value):
                problems.append(f"child {item}: {child.items.get(item)!r}, expected {fill(value)!r}")
        for name, value in case.child_env.items():
            seen = child.env.get(name, _UNSET)
            if seen is _UNSET:
                problems.append(f"the child did not report {name}")
            elif seen != fill(value):
                problems.append(f"child variable {name}: {seen!r}, expected {fill(value)!r}")

    if case.stderr is not None:
        expected = [fill(line) for line in case.stderr]
        if len(expected) != len(lines) or not all(map(_line_matches, expected, lines)):
            problems.append(f"stderr\n  got:\n{_show(lines)}\n  expected:\n{_show(expected)}")
    if case.stderr_begins is not None:
        expected = [fill(line) for line in case.stderr_begins]
        head = lines[:len(expected)]
        if len(head) != len(expected) or not all(map(_line_matches, expected, head)):
            problems.append(f"stderr begins\n  got:\n{_show(head)}\n  expected:\n{_show(expected)}")
    if case.trace is not None:
        at = 0
        for want in (fill(line) for line in case.trace):
            while at < len(lines) and not _line_matches(want, lines[at]):
                at += 1
            if at == len(lines):
                problems.append(f"trace line missing (or out of order): {want!r}\n  stderr:\n{_show(lines)}")
                break
            at += 1
    for unwanted in (fill(line) for line in case.absent):
        if any(_line_matches(unwanted, line) for line in lines):
            problems.append(f"stderr holds {unwanted!r}")
    if case.expected_windows is not None:
        expected = [(fill(title), fill(text)) for title, text in case.expected_windows]
        if result.windows != expected:
            problems.append(f"windows {result.windows}, expected {expected}")
    if case.terminated is not None and result.terminated != case.terminated:
        problems.append(f"terminated: {result.terminated}, expected {case.terminated}")
    if case.pid_states:
        expected = list(case.pid_states.values())
        if result.pid_states != expected:
            problems.append(f"process states {result.pid_states}, expected {expected} "
                            f"(for {list(case.pid_states)})")
    return problems


def run_case(prefix, case):
    places = {"{local_appdata}": prefix.local_appdata}
    if case.launcher:
        places["{launcher}"] = case.launcher
    files = dict(case.files)
    if case.launcher:
        files.setdefault(case.launcher, case.launcher_program)
    try:
        for path, content in files.items():
            prefix.write(_fill(path, places), content)
        if case.local_ini is not None:
            prefix.write_local_ini(case.local_ini)
        if case.cwd and not os.path.isdir(prefix.unix(case.cwd)):
            prefix.write(case.cwd + "\\.keep", b"")
        if case.command_line is not None:
            command_line = _fill(case.command_line, places)
        else:
            command_line = quote_if_blank(case.launcher)
            if case.args is not None:
                command_line += " " + case.args
        env = {name: _fill(value, places) for name, value in case.env.items()}
        reported = list(case.child_env) + [n for n in env.get("STAND_IN_REPORT", "").split(";") if n]
        if reported:
            env["STAND_IN_REPORT"] = ";".join(dict.fromkeys(reported))
        result = prefix.run(command_line, env=env, unset=case.unset, cwd=case.cwd, no_stdin=case.no_stdin,
                            no_stderr=case.no_stderr, watch_windows=case.expected_windows is not None,
                            registry=case.registry, native=case.native_start,
                            application=case.launcher if case.native_start else None,
                            kill_when_file=case.kill_when_file,
                            kill_after_ms=case.kill_after_ms, check_pid_files=list(case.pid_states),
                            timeout_ms=case.timeout_ms)
        return result, check(case, result, places)
    finally:
        prefix.clean()


def load_cases(path):
    sys.modules.setdefault("harness", sys.modules[__name__])
    found = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    cases = module.CASES
    names = [case.name for case in cases]
    duplicates = {name for name in names if names.count(name) > 1}
    if duplicates:
        raise SystemExit(f"{path}: case names used twice: {sorted(duplicates)}")
    return cases


def main(argv):
    args = argv[1:]
    selected = None
    if "-k" in args:
        at = args.index("-k")
        selected = args[at + 1]
        del args[at:at + 2]
    listing = "--list" in args
    args = [a for a in args if a != "--list"]
    if len(args) != 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    path = args[0]
    cases = [c for c in load_cases(path) if selected is None or selected in c.name]
    if listing:
        for case in cases:
            print(case.name)
        return 0
    group = os.path.splitext(os.path.basename(path))[0]
    failed = 0
    started = time.monotonic()
    display = any(case.expected_windows is not None for case in cases)
    with winetest.Prefix(group, display=display) as prefix:
        ready = time.monotonic()
        for case in cases:
            case_started = time.monotonic()
            result, problems = run_case(prefix, case)
            took = time.monotonic() - case_started
            note = f"  [Wine: {case.wine_note}]" if case.wine_note else ""
            if problems:
                failed += 1
                prefix.failed = True
                print(f"FAIL {case.name} ({took:.2f} s){note}\n  why: {case.why}")
                for problem in problems:
                    print("  - " + problem.replace("\n", "\n    "))
                print("  " + result.describe().replace("\n", "\n  "))
            else:
                print(f"ok   {case.name} ({took:.2f} s){note}")
    total = time.monotonic() - started
    print(f"{group}: {len(cases)} cases, {failed} failed; {total:.1f} s "
          f"({ready - started:.1f} s prefix set-up)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
