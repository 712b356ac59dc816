# SPDX-License-Identifier: MIT
"""End-to-end cases: the real launcher (dist/launcher-x86.exe, and its
windowed twin dist/launcher-gui-x86.exe) under Wine.

    python3 tests/e2e/harness.py tests/e2e/cases/<topic>.py [-k TEXT] [--list]

The same cases run against the 64-bit launchers too (see
tests/wine/winetest.py): with WINETEST_ARCH=x64 against dist/launcher-x64.exe
(and launcher-gui-x64.exe) natively in the same kind of 64-bit prefix, where
STAND_IN and STAND_IN_64 are what they are here; with WINETEST_ARCH=arm64
against dist/launcher-arm64.exe in the ARM64 bed, where both are the ARM64
stand-in. A case states what a launcher does otherwise by design in its x64
or arm64 field, or why it cannot run in that bed in x64_skip or arm64_skip.
The differences by design, for a case to mark: a 64-bit launcher's trace
reads the views as "locating Pythons in native registry" (its 64-bit view)
then "locating Pythons in 32bit registry", where the x86 one reads "64bit"
then "native"; the x64 launcher's first trace line is "launcher build:
64bit"; the ARM64 launcher takes a key tagged "-arm64" first. A case file
whose PREFIX_KIND is not "win64" runs in the x86 bed only.

A case file is a Python module in tests/e2e/cases/ that starts with
`from harness import *` and defines CASES, a list of Case(...). Each file is
one CTest test and one test group: it runs in a private Wine prefix of its
own (its own registry), in parallel with the other files; its cases run one
after the other, and whatever a case laid out (files, py.ini, registry keys)
is removed before the next one starts. To add a topic, add a file; CMake
picks it up (re-run script/test). The prefix is a 64-bit Windows, unless the
file sets PREFIX_KIND = "win32": a 32-bit Windows without WOW64, where only
the 32-bit programs (LAUNCHER, STAND_IN) run. A file that sets LOCAL_APPDATA
(a Windows path) gets that per-user local application data folder for all
its cases instead of the prefix's own.

A case is data. The fixture:
  name          short and unique in its file
  why           the fault that the case would catch (one or two sentences)
  files         {Windows path: content}; content is bytes, str (written as
                UTF-8), hex_bytes("ef bb bf ..."), None (a folder), or a
                program: LAUNCHER (the launcher under test), LAUNCHER_GUI (its
                windowed twin), STAND_IN, STAND_IN_64
                (the stand-in interpreter, 32- and 64-bit; see
                tests/support/stand_in.cpp), STAND_IN_X86 (the 32-bit x86
                stand-in in every bed: the same as STAND_IN but in the ARM64
                bed, where it is a 32-bit program that the launcher finds
                and that cannot run)
  launcher      where a copy of the launcher is put (default C:\\work\\tool.exe);
                None when the case places none (or places it through files)
  launcher_program
                the program copied there: LAUNCHER (default) or LAUNCHER_GUI,
                or a one-file command made of one of them: one_file(...)
  args          the raw text typed after the program name. The command line is
                the launcher path (in double quotes when it holds a blank), a
                blank and args; with args=None it is the launcher path alone
  command_line  instead of args: the whole raw command line, "{launcher}"
                standing for the launcher path
  cwd           the current directory (default C:\\work, which then exists)
  env           {name: value} set for the launcher ("" sets an empty value)
  unset         [names] removed from the launcher's environment
  drives        {drive: Windows folder on C}: drive letters ("E:") that stand
                for those folders during the run (links in the prefix's
                dosdevices); a file of files lies on such a drive when its
                path is in the folder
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
  runner_options
                [(name, value)]: more options of the runner for this run (see
                tests/support/runner.cpp; value None for a flag)
  trace_check_command_line
                for a case whose own run hides the launcher's standard error
                from the harness (a pipe nobody reads, none, a console): the
                raw command line ("{launcher}" as above) of the run with the
                trace on in which the launcher's own child command line is
                checked (see below)
  child_report_file
                read the stand-in's report from this file (it writes one
                when STAND_IN_REPORT_FILE names it) instead of the launcher's
                standard output, for a child whose standard output is not one

What must come out (each check is skipped when its field is left out, except
child, which every case states):
  child         the child's command line exactly, or None: no interpreter may
                have run at all. It is checked twice: as the stand-in received
                it (GetCommandLineW()), and as the launcher built it, in its
                trace line "run_child: about to run '...'". The second check
                matters because Wine puts double quotes around an unquoted
                program path with a blank before the child sees it, which
                Windows does not do: only the launcher's own line shows such a
                command line as Windows passes it. A case with the trace off
                gets PYLAUNCH_DEBUG=1 for its run; a case whose checks the
                trace would change (stderr, stderr_begins, absent) or that sets
                or unsets PYLAUNCH_DEBUG itself runs as written and then once
                more with the trace on, for this check alone
                ANY_CHILD: some interpreter ran, its command line is told by
                started and child_args instead (a child behind a batch file,
                whose command line the batch file wrote)
  child_args    [arguments]: the child's arguments, split from its command line
                after its program name by the C runtime's rules (the UCRT's,
                ucrt_arguments below)
  started       the command line as the launcher starts it, in its trace line
                "run_child: about to run '...'", where that is not the child's
                own: a batch file runs through cmd.exe
  child_report  {item: value} of the stand-in's other report items: "module",
                "current directory", "bitness", "stdin" ("present" / "none"),
                "inherited handle", "startup flags", "show window" (see
                tests/support/stand_in.cpp)
  child_env     {name: value or None}: the variable as the child saw it (None:
                not set); the names are reported by the stand-in on their own
  exit_code     the launcher's exit code, full 32 bits (default 0)
  stderr        [lines]: the launcher's whole standard error, line by line,
                each line ending in "\\n"
  stderr_begins [lines]: the first lines of standard error
  trace         [lines]: lines that appear in this order (others may lie between)
  absent        [lines]: lines that must not appear on standard error
  stdout_absent [lines]: lines that must not appear on standard output (what
                a command that should never have run would write there)
  absent_files  [Windows paths] that must not exist after the run
  terminated    whether the runner had to terminate the launcher
  runner_report [lines] that the runner's report must hold (e.g. "first read: 2048 bytes")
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

For the 64-bit launchers (WINETEST_ARCH x64 or arm64):
  x64, arm64    {field: value} that replace the case's own fields in that bed
                (what that launcher does otherwise by design);
                **both_64_bit(field=value, ...) gives both the same ones
  x64_skip, arm64_skip
                why the case cannot run in that bed (it is then skipped)

A one-file command is composed when it is laid out: one_file(parts...,
program=LAUNCHER) is the program's bytes followed by the parts in order: a
str (written as UTF-8) or bytes as they are, an Archive(...) (a zip archive
made with Python's zipfile, holding __main__.py, with offsets counted from
its own start or, like zipfile's append mode, from the file's), a
CertificateTable(...) (a table that the program's security directory names,
as a signing tool adds one), Signed() (all bytes so far signed by
osslsigncode with a key and certificate made for the run), or Cut(n) (the
last n bytes so far dropped).

In expected texts and in paths, "{local_appdata}" stands for the prefix's
per-user local application data folder, "{system}" for the system folder
and "{launcher}" for the launcher path. A line in stderr, stderr_begins, trace or absent may be Match(regex)
instead of a text; it must then match the whole line.
"""

import dataclasses
import functools
import importlib.util
import io
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine"))

import winetest  # noqa: E402
from winetest import Program, Reg, quote_if_blank  # noqa: E402,F401

LAUNCHER = Program("launcher")
LAUNCHER_GUI = Program("launcher_gui")
STAND_IN = Program("stand_in")
STAND_IN_64 = Program("stand_in_64")
STAND_IN_X86 = Program("stand_in_x86")


@dataclasses.dataclass(frozen=True)
class Archive:
    """A zip archive that holds the script as __main__.py, made by zipfile.

    from_file_start: its offsets count from the file's start, as zipfile in
    append mode and `zip -A` write them; else from the archive's own start,
    as an archive made apart and appended."""
    compression: int = zipfile.ZIP_STORED
    comment: bytes = b""
    from_file_start: bool = False
    main: str = "import sys\nsys.exit(0)\n"

    def compose(self, data):
        buffer = io.BytesIO(data if self.from_file_start else b"")
        buffer.seek(0, io.SEEK_END)
        with zipfile.ZipFile(buffer, "a" if self.from_file_start else "w", self.compression) as archive:
            archive.comment = self.comment
            archive.writestr("__main__.py", self.main)
            archive.writestr("tool/__init__.py", "")
        return buffer.getvalue() if self.from_file_start else data + buffer.getvalue()


@dataclasses.dataclass(frozen=True)
class CertificateTable:
    """A certificate table as a signing tool appends one: the file padded with
    zeros to a multiple of 8 bytes, then the table (a WIN_CERTIFICATE header
    and filler, no real signature), named by the security directory in the
    program's optional header."""
    size: int = 1024

    def compose(self, data):
        data = bytearray(data + b"\0" * (-len(data) % 8))
        headers = struct.unpack_from("<I", data, 0x3C)[0]
        optional = headers + 24
        directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
        struct.pack_into("<II", data, directories + 8 * 4, len(data), self.size)
        return bytes(data) + struct.pack("<IHH", self.size, 0x0200, 0x0002) + b"\x30" * (self.size - 8)


@functools.cache
def _signing_key():
    """A key and a self-signed certificate made once per run, in a temporary
    folder: (key file, certificate file)."""
    folder = tempfile.mkdtemp(prefix="launcher-signing-")
    key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "certificate.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "2", "-subj", "/CN=launcher test signer"], check=True, capture_output=True)
    return key, certificate


@dataclasses.dataclass(frozen=True)
class Signed:
    """The bytes so far, signed as a vendor or a packager signs a program:
    osslsigncode pads the file to 8 bytes, appends a certificate table and
    names it in the security directory. Data after an earlier table is kept,
    and that table with it ("Ignoring PE signature not at the end of the
    file")."""

    def compose(self, data):
        key, certificate = _signing_key()
        with tempfile.TemporaryDirectory(prefix="launcher-sign-") as folder:
            unsigned, signed = os.path.join(folder, "in.exe"), os.path.join(folder, "out.exe")
            with open(unsigned, "wb") as f:
                f.write(data)
            subprocess.run(["osslsigncode", "sign", "-certs", certificate, "-key", key, "-h", "sha256",
                            "-in", unsigned, "-out", signed], check=True, capture_output=True)
            with open(signed, "rb") as f:
                return f.read()


@dataclasses.dataclass(frozen=True)
class Cut:
    """The last count bytes of what comes before it, dropped."""
    count: int

    def compose(self, data):
        return data[:-self.count]


def one_file(*parts, program=LAUNCHER):
    """A one-file command: the program's bytes, then the parts in order."""
    return dataclasses.replace(program, parts=tuple(p.encode() if isinstance(p, str) else p for p in parts))


# A child whose command line a case does not give (see Case.child).
ANY_CHILD = "<any child>"


def ucrt_arguments(command_line):
    """The arguments of a command line after its program name, as the C
    runtime (UCRT) splits them: blanks and tabs separate outside quotes; 2n
    backslashes and a quote give n backslashes and open or close quotes, 2n+1
    give n and a quote; "" inside quotes is a quote; other backslashes stand."""
    text = command_line
    if text.startswith('"'):
        end = text.find('"', 1)
        text = text[end + 1:] if end >= 0 else ""
    else:
        ends = [i for i in (text.find(" "), text.find("\t")) if i >= 0]
        text = text[min(ends):] if ends else ""
    arguments, i, n = [], 0, len(text)
    while True:
        while i < n and text[i] in " \t":
            i += 1
        if i >= n:
            return arguments
        argument, quoted = [], False
        while i < n:
            backslashes = 0
            while i < n and text[i] == "\\":
                backslashes += 1
                i += 1
            if i < n and text[i] == '"':
                argument.append("\\" * (backslashes // 2))
                if backslashes % 2:
                    argument.append('"')
                    i += 1
                elif quoted and i + 1 < n and text[i + 1] == '"':
                    argument.append('"')
                    i += 2
                else:
                    quoted = not quoted
                    i += 1
                continue
            argument.append("\\" * backslashes)
            if i >= n or (not quoted and text[i] in " \t"):
                break
            argument.append(text[i])
            i += 1
        arguments.append("".join(argument))


# Why a case cannot run in the ARM64 bed, for arm64_skip.
NO_32_BIT_CHILD = "no 32-bit interpreter: the arm64 Wine runs only ARM64 programs, so both stand-ins are 64-bit"
_UNSET = object()


def both_64_bit(**fields):
    """The same differences for both 64-bit launchers: Case(..., **both_64_bit(trace=[...]))."""
    return {"x64": fields, "arm64": fields}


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


# The system's texts for the errors that cases meet, as Wine words them;
# Windows says "The system cannot find the file specified.", "The system
# cannot find the path specified." and "%1 is not a valid Win32 application.".
FILE_NOT_FOUND = "File not found."
PATH_NOT_FOUND = "Path not found."
BAD_EXE_FORMAT = "Bad EXE format for %1."
INVALID_NAME = "Invalid name."
SYSTEM_TEXT_NOTE = "the system's text for the error is Wine's wording; Windows words it otherwise"


def start_failed(command_line, reason=FILE_NOT_FOUND, lines=()):
    """The first line of a start that failed: the child's command line and the
    system's reason. The message holds at most 1023 characters, the lines
    that follow it included, so a long command line is shown cut."""
    whole = f"Unable to create process using '{command_line}': {reason}"
    rest = sum(len(line) + 1 for line in lines)
    if len(whole) + rest <= 1023:
        return whole
    room = 1023 - rest - len(f"Unable to create process using '... (cut)': {reason}")
    return f"Unable to create process using '{command_line[:room]}...' (cut): {reason}"


def missing_from_first_line(program, script):
    """What follows start_failed for a program named in a first line that does not exist."""
    return [f"The program '{program}', named in the first line of '{script}', does not exist.",
            "The interpreter may have been moved or removed; reinstalling the command, or correcting that first "
            "line, mends it."]


def missing_from_py_ini(program, command, ini):
    """The same for a program named by a py.ini command."""
    return [f"The program '{program}', named by the command '{command}' in '{ini}', does not exist.",
            "The interpreter may have been moved or removed; reinstalling the command, or correcting that command, "
            "mends it."]


def missing_from_made_up_line(folder, program="python.exe"):
    """The same for the line made up for a script without one."""
    return [f"The script has no first line that names its interpreter, and the folder above its own, '{folder}', "
            f"holds no '{program}'.",
            "The interpreter may have been moved or removed; reinstalling the command, or giving the script a "
            "first line that names its interpreter, mends it."]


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
    drives: dict = dataclasses.field(default_factory=dict)
    registry: list = dataclasses.field(default_factory=list)
    no_stdin: bool = False
    no_stderr: bool = False
    native_start: bool = False
    kill_when_file: object = None
    kill_after_ms: object = None
    timeout_ms: int = 20000
    runner_options: list = dataclasses.field(default_factory=list)
    child_report_file: object = None
    child_args: object = None
    started: object = None
    child_report: dict = dataclasses.field(default_factory=dict)
    child_env: dict = dataclasses.field(default_factory=dict)
    exit_code: object = 0
    stderr: object = None
    stderr_begins: object = None
    trace: object = None
    absent: list = dataclasses.field(default_factory=list)
    stdout_absent: list = dataclasses.field(default_factory=list)
    absent_files: list = dataclasses.field(default_factory=list)
    terminated: object = None
    runner_report: list = dataclasses.field(default_factory=list)
    pid_states: dict = dataclasses.field(default_factory=dict)
    windows: object = None
    wine_note: str = ""
    trace_check_command_line: object = None
    x64: dict = dataclasses.field(default_factory=dict)
    x64_skip: str = ""
    arm64: dict = dataclasses.field(default_factory=dict)
    arm64_skip: str = ""

    @property
    def expected_windows(self):
        """The windows to check, or None when the case watches none."""
        if self.windows is None and self.launcher_program.name == LAUNCHER_GUI.name:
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
        if case.child is not ANY_CHILD and child.command_line != fill(case.child):
            problems.append(f"child command line\n    got      {child.command_line!r}\n"
                            f"    expected {fill(case.child)!r}")
        if case.child_args is not None:
            expected_args = [fill(a) for a in case.child_args]
            got_args = ucrt_arguments(child.command_line or "")
            if got_args != expected_args:
                problems.append(f"child arguments\n    got      {got_args!r}\n    expected {expected_args!r}")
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
    for path in getattr(result, "present_files", []):
        problems.append(f"{path} exists, and must not")
    stdout_lines = result.stdout.replace("\r\n", "\n").split("\n")
    for unwanted in (fill(line) for line in case.stdout_absent):
        if any(_line_matches(unwanted, line) for line in stdout_lines):
            problems.append(f"stdout holds {unwanted!r}")
    if case.expected_windows is not None:
        expected = [(fill(title), fill(text)) for title, text in case.expected_windows]
        if result.windows != expected:
            problems.append(f"windows {result.windows}, expected {expected}")
    if case.terminated is not None and result.terminated != case.terminated:
        problems.append(f"terminated: {result.terminated}, expected {case.terminated}")
    for line in case.runner_report:
        if fill(line) not in result.report:
            problems.append(f"the runner's report lacks {fill(line)!r}")
    if case.pid_states:
        expected = list(case.pid_states.values())
        if result.pid_states != expected:
            problems.append(f"process states {result.pid_states}, expected {expected} "
                            f"(for {list(case.pid_states)})")
    return problems


LAUNCHER_LINE = "run_child: about to run '"


def check_launcher_line(case, result, places):
    """The child's command line as the launcher built it, from its trace."""
    if case.started is None and case.child is ANY_CHILD:
        return []
    expected = _fill(case.started if case.started is not None else case.child, places)
    text = result.stderr.replace("\r\n", "\n")
    at = ("\n" + text).find("\n" + LAUNCHER_LINE)
    if at < 0:
        return [f"no trace line {LAUNCHER_LINE}...': the launcher's own child command line is not seen"]
    at += len(LAUNCHER_LINE)
    if text.startswith(expected + "'\n", at):
        return []
    shown = text[at:].split("\n", 1)[0]
    shown = shown[:-1] if shown.endswith("'") else shown
    return [f"the launcher's child command line (its trace)\n    got      {shown!r}\n"
            f"    expected {expected!r}"]


def _trace_on(env):
    return dict(env, PYLAUNCH_DEBUG="1")


def run_case(prefix, case):
    """Runs the case and checks it. A case that expects a child and has the
    trace off gets it switched on, or, when that would change what it checks,
    a second run with the trace on for the launcher's child command line."""
    places = {"{local_appdata}": prefix.local_appdata, "{system}": prefix.system_folder}
    if case.launcher:
        places["{launcher}"] = case.launcher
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

    trace_run = None  # (command line, environment) of the run whose trace shows the child command line
    if case.child is not None:
        trace_on = bool(env.get("PYLAUNCH_DEBUG"))
        own_switch = "PYLAUNCH_DEBUG" in case.env or "PYLAUNCH_DEBUG" in case.unset
        trace_changes_checks = case.stderr is not None or case.stderr_begins is not None or bool(case.absent)
        if case.trace_check_command_line is not None:
            trace_run = (_fill(case.trace_check_command_line, places), _trace_on(env))
        elif trace_on:
            trace_run = (command_line, env)
        elif own_switch or trace_changes_checks:
            trace_run = (command_line, _trace_on(env))
        else:
            env = _trace_on(env)
            trace_run = (command_line, env)

    result = run_once(prefix, case, places, command_line, env)
    problems = check(case, result, places)
    if trace_run is not None:
        if trace_run == (command_line, env):
            trace_result = result
        else:
            trace_result = run_once(prefix, case, places, *trace_run)
            result.repeated = result.repeated + trace_result.repeated
        problems += check_launcher_line(case, trace_result, places)
    return result, problems


def run_once(prefix, case, places, command_line, env):
    """One run of the launcher in the case's fixture, laid out afresh."""
    files = dict(case.files)
    if case.launcher:
        files.setdefault(case.launcher, case.launcher_program)
    try:
        for path, content in files.items():
            prefix.write(_fill(path, places), content)
        if case.local_ini is not None:
            prefix.write_local_ini(case.local_ini)
        for drive, folder in case.drives.items():
            prefix.link_drive(drive, folder)
        if case.cwd and not os.path.isdir(prefix.unix(case.cwd)):
            prefix.write(case.cwd + "\\.keep", b"")
        result = prefix.run(command_line, env=env, unset=case.unset, cwd=case.cwd, no_stdin=case.no_stdin,
                            no_stderr=case.no_stderr, watch_windows=case.expected_windows is not None,
                            registry=case.registry, native=case.native_start,
                            application=case.launcher if case.native_start else None,
                            kill_when_file=case.kill_when_file,
                            kill_after_ms=case.kill_after_ms, check_pid_files=list(case.pid_states),
                            timeout_ms=case.timeout_ms,
                            more_options=[(name, _fill(value, places)) for name, value in case.runner_options])
        present_files = [path for path in case.absent_files if os.path.exists(prefix.unix(_fill(path, places)))]
        if case.child_report_file:
            try:
                with open(prefix.unix(case.child_report_file), "rb") as f:
                    report = f.read().decode("utf-8", errors="surrogateescape")
            except FileNotFoundError:
                report = ""
            result = dataclasses.replace(result, stdout=report)
        result.present_files = present_files
        return result
    finally:
        prefix.clean()


def load_cases(path):
    """The file's cases and the kind of prefix they run in."""
    sys.modules.setdefault("harness", sys.modules[__name__])
    found = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    cases = module.CASES
    names = [case.name for case in cases]
    duplicates = {name for name in names if names.count(name) > 1}
    if duplicates:
        raise SystemExit(f"{path}: case names used twice: {sorted(duplicates)}")
    return cases, getattr(module, "PREFIX_KIND", "win64"), getattr(module, "LOCAL_APPDATA", None)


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
    cases, kind, local_appdata = load_cases(path)
    cases = [c for c in cases if selected is None or selected in c.name]
    skipped = []
    skip_field = winetest.ARCH + "_skip"  # in a 64-bit launcher's bed, beside its field x64 or arm64
    if winetest.ARCH != "x86":
        if kind != "win64":
            # The 64-bit launchers run in 64-bit prefixes only.
            cases = [dataclasses.replace(c, **{skip_field: f"needs a {kind} prefix"}) for c in cases]
        skipped = [c for c in cases if getattr(c, skip_field)]
        cases = [dataclasses.replace(c, **getattr(c, winetest.ARCH)) for c in cases if not getattr(c, skip_field)]
    if listing:
        for case in cases:
            print(case.name)
        return 0
    group = os.path.splitext(os.path.basename(path))[0]
    failed = 0
    started = time.monotonic()
    for case in skipped:
        print(f"skip {case.name} [{winetest.ARCH}: {getattr(case, skip_field)}]")
    if not cases:
        print(f"{group} ({winetest.ARCH}): no case to run, {len(skipped)} skipped")
        return 0
    display = any(case.expected_windows is not None for case in cases)
    with winetest.Prefix(group, kind=kind, display=display) as prefix:
        if local_appdata:
            prefix.set_local_appdata(local_appdata)
        ready = time.monotonic()
        for case in cases:
            case_started = time.monotonic()
            result, problems = run_case(prefix, case)
            took = time.monotonic() - case_started
            note = f"  [Wine: {case.wine_note}]" if case.wine_note else ""
            note += "".join(f"  [Wine: {why}; the run was made again]" for why in result.repeated)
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
    print(f"{group} ({winetest.ARCH}): {len(cases)} cases, {failed} failed, {len(skipped)} skipped; {total:.1f} s "
          f"({ready - started:.1f} s prefix set-up)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
