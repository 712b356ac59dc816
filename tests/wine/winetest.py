# SPDX-License-Identifier: MIT
"""The Wine test bed: private Wine prefixes and runs of Windows programs in them.

A template prefix is made for the whole suite (wineboot, once per build
tree and Wine version): a 64-bit Windows, where the 32-bit programs run
under WOW64, and a 32-bit Windows without WOW64 (WINEARCH=win32), where
only 32-bit programs run. Each test group gets a copy of one of them (hard links for the
read-only bulk, real copies of the registry and the user folders), its own
persistent wineserver and so its own registry; groups run in parallel. A group
ends with `wineserver -k`, so nothing is left running.

Every run goes through the runner (tests/support/runner.cpp), which starts the
command line exactly as given, with the environment, current directory,
standard handles and registry keys that the run asks for, and reports the full
32-bit exit code. The child's standard output and error go to files, never to
pipes that a stray process could hold open.

Configuration comes from the environment (tests/CMakeLists.txt sets it):
  LAUNCHER_DIST_DIR  the folder with launcher-x86.exe and launcher-gui-x86.exe
                                                               (default: dist/)
  SUPPORT_DIR        the folder with stand_in-x86.exe, stand_in-x64.exe and
                     runner-x86.exe                            (default: build/support)
  WINETEST_ROOT      where the template and the group prefixes live
                                                               (default: build/winetest)
  WINETEST_ARCH      x86 (the default), x64 or arm64. x64 runs launcher-x64.exe
                     and launcher-gui-x64.exe natively in the x86 bed's 64-bit
                     prefixes (the same template, group prefixes of their own in
                     WINETEST_ROOT/groups-x64), through runner-x64.exe, which can
                     debug a 64-bit program; the stand-ins stay 32- and 64-bit.
                     arm64 is the ARM64 bed, which runs
                     launcher-arm64.exe, stand_in-arm64.exe and runner-arm64.exe
                     in Debian's arm64 Wine under qemu (script/arm64-wine puts it
                     in the cache); its prefixes live in WINETEST_ROOT/arm64
  WINETEST_KEEP      when set, a group's prefix is kept after it ends (a
                     failed group's always is, until the group runs again)

Command line: `winetest.py template` makes the templates (the CTest fixture);
`winetest.py cleanup` stops every group's wineserver that is still running.
"""

import concurrent.futures
import contextlib
import dataclasses
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _setting(name, default):
    return os.path.abspath(os.environ.get(name) or os.path.join(REPO, default))


DIST_DIR = _setting("LAUNCHER_DIST_DIR", "dist")
SUPPORT_DIR = _setting("SUPPORT_DIR", "build/support")
ARCH = os.environ.get("WINETEST_ARCH") or "x86"
if ARCH not in ("x86", "x64", "arm64"):
    raise SystemExit(f"WINETEST_ARCH is x86, x64 or arm64, not {ARCH!r}")
ROOT = _setting("WINETEST_ROOT", "build/winetest")
if ARCH == "arm64":
    ROOT = os.path.join(ROOT, "arm64")
TEMPLATE = os.path.join(ROOT, "template")
# The template of each kind of prefix, by the WINEARCH that makes it.
TEMPLATES = {"win64": TEMPLATE, "win32": os.path.join(ROOT, "template-win32")}
if ARCH != "x86":
    # The arm64 Wine makes 64-bit prefixes only, and a 32-bit Windows runs no x64 program.
    del TEMPLATES["win32"]
GROUPS = os.path.join(ROOT, "groups-x64" if ARCH == "x64" else "groups")

# Where the test bed keeps its own files inside a prefix.
BED = "C:\\winetest"

# The programs a test can place in its fixture, by the name cases use.
PROGRAMS = {
    "launcher": os.path.join(DIST_DIR, "launcher-x86.exe"),
    "launcher_gui": os.path.join(DIST_DIR, "launcher-gui-x86.exe"),
    "stand_in": os.path.join(SUPPORT_DIR, "stand_in-x86.exe"),
    "stand_in_64": os.path.join(SUPPORT_DIR, "stand_in-x64.exe"),
    # The 32-bit stand-in in every bed, also where it cannot run (arm64).
    "stand_in_x86": os.path.join(SUPPORT_DIR, "stand_in-x86.exe"),
    "runner": os.path.join(SUPPORT_DIR, "runner-x86.exe"),
}

if ARCH == "x64":
    PROGRAMS.update(launcher=os.path.join(DIST_DIR, "launcher-x64.exe"),
                    launcher_gui=os.path.join(DIST_DIR, "launcher-gui-x64.exe"),
                    runner=os.path.join(SUPPORT_DIR, "runner-x64.exe"))

# The Wine commands, and the time limits of a first boot (wineboot --init)
# and of a group's boot, in seconds.
WINE, WINESERVER, WINEBOOT = "wine", "wineserver", ["wineboot"]
BOOT_LIMITS = (300, 120)
if ARCH == "arm64":
    # The arm64 Wine runs no x86 code at all: both stand-ins are the ARM64
    # one, and the runner is ARM64 too.
    PROGRAMS = {
        "launcher": os.path.join(DIST_DIR, "launcher-arm64.exe"),
        "launcher_gui": os.path.join(DIST_DIR, "launcher-gui-arm64.exe"),
        "stand_in": os.path.join(SUPPORT_DIR, "stand_in-arm64.exe"),
        "stand_in_64": os.path.join(SUPPORT_DIR, "stand_in-arm64.exe"),
        "stand_in_x86": PROGRAMS["stand_in_x86"],
        "runner": os.path.join(SUPPORT_DIR, "runner-arm64.exe"),
    }
    ARM64_WINE = os.path.join(os.environ.get("LAUNCHER_CACHE_DIR") or os.path.join(REPO, ".cache"),
                              "arm64-wine")
    WINE, WINESERVER = os.path.join(ARM64_WINE, "bin", "wine"), os.path.join(ARM64_WINE, "bin", "wineserver")
    WINEBOOT = [WINE, "wineboot"]
    # A first boot takes 10 to 30 s under qemu, a group's a few; about one
    # cold boot in ten hangs in services.exe for minutes instead.
    BOOT_LIMITS = (150, 90)


def wine_environment(prefix):
    """The Unix environment for every wine command: only what Wine needs.

    Everything here also reaches the Windows programs as variables; tests add
    their own through the runner, never through this environment."""
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": os.environ.get("HOME", "/root"),
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        # No Mono or Gecko install dialogs during wineboot.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        # Wine takes file names and the environment in the Unix locale's
        # code page: UTF-8 keeps non-ASCII names and values intact.
        "LC_ALL": "C.UTF-8",
    }
    if ARCH == "arm64":
        env["WINEARCH"] = "win64"
    for name in ("USER", "LOGNAME", "TMPDIR"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def _quiet(command, env, timeout):
    """Runs a wine set-up command with every stream on /dev/null, in its own
    session: the background services that it starts then hold nothing of
    ours open."""
    return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout, start_new_session=True).returncode


def wine_version():
    if ARCH == "arm64":
        # What script/arm64-wine made it from (the Wine version and the script).
        with open(os.path.join(ARM64_WINE, ".complete")) as f:
            return f.read().strip()
    return subprocess.run([WINE, "--version"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL).stdout.strip()


def _boot(env, start, what):
    """Runs start() (which boots the prefix of env) with the time limit it
    is given; a boot that hangs is stopped with its wineserver and tried once
    more."""
    for attempt in (1, 2):
        try:
            return start()
        except subprocess.TimeoutExpired:
            _quiet([WINESERVER, "--kill"], env, 60)
            print(f"{what} hung (attempt {attempt} of 2)", file=sys.stderr)
    raise RuntimeError(f"{what} hung twice")


# ---- the template prefix

def make_template(kind="win64"):
    """Makes the template prefix of a kind (a key of TEMPLATES) unless one for
    this Wine version exists. Safe to call from several processes at once."""
    template = TEMPLATES[kind]
    os.makedirs(ROOT, exist_ok=True)
    stamp = os.path.join(template, "winetest-stamp")
    version = wine_version()
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp) and open(stamp).read() == version:
            return template
        fresh = template + ".new"
        # WINEARCH counts only when a prefix is made; Wine reads it from the
        # prefix afterwards.
        env = {**wine_environment(fresh), "WINEARCH": kind}
        started = time.monotonic()

        def first_boot():
            shutil.rmtree(fresh, ignore_errors=True)
            status = _quiet(WINEBOOT + ["--init"], env, BOOT_LIMITS[0])
            # Wait until the prefix's wineserver has ended, so that the
            # registry is on disk before the prefix is copied.
            _quiet([WINESERVER, "--wait"], env, BOOT_LIMITS[0])
            return status

        if _boot(env, first_boot, f"wineboot --init of the {kind} template prefix") != 0:
            raise RuntimeError(f"wineboot --init failed for the {kind} template prefix")
        with open(os.path.join(fresh, "winetest-stamp"), "w") as f:
            f.write(version)
        shutil.rmtree(template, ignore_errors=True)
        os.rename(fresh, template)
        print(f"{kind} template prefix made in {time.monotonic() - started:.1f} s: {template}")
    return template


def _registry_string(reg_file, key, name):
    """A string value from a Wine registry file, or None."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    inside = False
    with open(reg_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("["):
                inside = line.startswith(header + " ") or line.rstrip() == header
            elif inside and line.startswith(f'"{name}"="'):
                return line.rstrip()[len(name) + 4:-1].replace("\\\\", "\\")
    return None


# ---- text helpers shared with the Windows programs

_ESCAPED = re.compile(r"%u([0-9A-Fa-f]{4})|%([0-9A-Fa-f]{2})")


def escape(text):
    """The escaping of tests/support/support.h: '%', control characters and
    unpaired surrogates as %XX or %uXXXX."""
    out = []
    for c in text:
        code = ord(c)
        if 0xD800 <= code <= 0xDFFF:
            out.append("%%u%04X" % code)
        elif code < 0x20 or code == 0x7F or c == "%":
            out.append("%%%02X" % code)
        else:
            out.append(c)
    return "".join(out)


def unescape(text):
    return _ESCAPED.sub(lambda m: chr(int(m.group(1) or m.group(2), 16)), text)


def quote_if_blank(path):
    """A path as the launcher passes one it found: in double quotes when it
    holds a blank."""
    return f'"{path}"' if " " in path else path


# ---- registry fixtures

@dataclasses.dataclass(frozen=True)
class Reg:
    """One registry key or value of a fixture.

    key    "HKCU\\..." or "HKLM\\..." (or the long root names), without '|'
    name   the value's name; "" is the key's default value
    value  None: only the key; str: REG_SZ; int: REG_DWORD;
           ("expand_sz", str): REG_EXPAND_SZ; (type number, bytes): that type
           with exactly these bytes, e.g. (1, b"") for a REG_SZ without data
    view   64 or 32: the registry view the key is written in
    """
    key: str
    name: str = ""
    value: object = None
    view: int = 64

    def runner_option(self):
        place = f"{self.view}|{self.key}"
        if self.value is None:
            return "registry-key", place
        if isinstance(self.value, str):
            kind, data = "sz", self.value
        elif isinstance(self.value, int):
            kind, data = "dword", str(self.value)
        elif isinstance(self.value[1], str):
            kind, data = self.value
        else:
            kind, data = str(self.value[0]), self.value[1].hex()
        return "registry-value", f"{place}|{self.name}|{kind}|{data}"

    def scratch(self):
        """The key tree that this entry's run owns and removes: the key
        right below "Software" (so HKCU\\Software\\Python), or below the root."""
        root, _, rest = self.key.partition("\\")
        parts = rest.split("\\")
        depth = 2 if parts[0].lower() == "software" and len(parts) > 1 else 1
        return f"{self.view}|{root}\\" + "\\".join(parts[:depth])


# ---- results

@dataclasses.dataclass
class ChildReport:
    """What a stand-in interpreter wrote: the report lines of stand_in.cpp."""
    items: dict  # "module", "command line", "current directory", "bitness", "pid", "stdin", "spawned"
    env: dict    # name -> value, or None when reported unset

    @classmethod
    def parse(cls, text):
        """The first stand-in report in the text, or None when there is none."""
        items, env = {}, {}
        for line in text.split("\n"):
            key, sep, value = line.partition(": ")
            if not sep:
                continue
            if key == "module" and "module" in items:
                break  # a second report: not the child's
            if key == "env":
                name, _, value = value.partition("=")
                env[unescape(name)] = unescape(value)
            elif key == "env-unset":
                env[unescape(value)] = None
            else:
                items[key] = unescape(value)
        return cls(items, env) if "module" in items else None

    @property
    def command_line(self):
        return self.items.get("command line")


@dataclasses.dataclass
class Result:
    exit_code: object       # the 32-bit exit code, None when the run did not end on its own
    stdout: str
    stderr: str
    report: list            # the runner's report lines
    wine_log: str           # what wine itself wrote (normally nothing)
    runner_started: bool = True
    repeated: list = dataclasses.field(default_factory=list)  # why the run was made again, once per repeat

    @property
    def child(self):
        return ChildReport.parse(self.stdout)

    @property
    def stderr_lines(self):
        """stderr split into lines. A Windows program's standard error is in
        text mode, which writes each "\\n" as "\\r\\n"; that is undone first,
        so a "\\r" that remains was written as such. A last line without its
        line end keeps a trailing marker so that it never compares equal to a
        whole line."""
        lines = self.stderr.replace("\r\n", "\n").split("\n")
        if lines[-1] == "":
            lines.pop()
        else:
            lines[-1] += "<no line end>"
        return lines

    @property
    def windows(self):
        """(title, text) of each window that --watch-windows found and closed."""
        titles = [unescape(line[len("window: "):]) for line in self.report if line.startswith("window: ")]
        texts = [unescape(line[len("window text: "):]) for line in self.report if line.startswith("window text: ")]
        return list(zip(titles, texts))

    @property
    def terminated(self):
        return "terminated: yes" in self.report

    @property
    def pid_states(self):
        """The states of --check-pid-file, in the order the files were given."""
        return [line.rpartition(": ")[2] for line in self.report if line.startswith("pid ")]

    def describe(self):
        return (f"exit code: {self.exit_code}\nrunner report: {self.report}\n"
                f"--- stdout\n{self.stdout}--- stderr\n{self.stderr}--- end"
                + (f"\n--- wine\n{self.wine_log}" if self.wine_log.strip() else ""))


# Wine's text for ERROR_INTERNAL_ERROR, after the launcher's "Unable to
# create process using '...'" (its first line, or its box's text).
_INTERNAL_ERROR = ": Internal error."


def _wine_start_flake(result):
    """Why Wine's start failed though Windows would have made it, or None."""
    if not result.runner_started and "Application could not be started" in result.wine_log:
        return "Wine did not start the runner"
    if "start failed: error 1359" in result.report:
        return "Wine's CreateProcessW failed with 1359 (ERROR_INTERNAL_ERROR) to start the program under test"
    texts = result.stderr_lines + [text for _, text in result.windows]
    if result.exit_code == 101 and any(text.startswith("Unable to create process using '") and
                                       text.split("\n")[0].endswith(_INTERNAL_ERROR) for text in texts):
        return "Wine's CreateProcessW failed with 1359 (ERROR_INTERNAL_ERROR) to start the launcher's child"
    return None


# ---- a group's prefix

class Prefix:
    """A private copy of the template prefix with its own wineserver.

    Use as a context manager: the wineserver is started on entry and killed
    on exit. Paths given to its methods are Windows paths on drive C.

    With display=True the group gets a virtual X display of its own (Xvfb),
    on which its programs' windows are really made and shown; without, Wine
    has no display and a program that makes a window fails to."""

    # Parts of the prefix that Wine or the tests change: real copies, never
    # hard links into the template.
    _MUTABLE = ("system.reg", "user.reg", "userdef.reg", ".update-timestamp",
                "drive_c/users", "drive_c/ProgramData", "drive_c/windows/win.ini",
                "drive_c/windows/system.ini", "drive_c/windows/temp")

    def __init__(self, name, keep=False, kind="win64", display=False):
        self.name = name
        self.display = display
        self.display_server = None
        self.keep = keep  # leave the prefix in place when the group ends
        self.kind = kind  # the template it is copied from, a key of TEMPLATES
        self.path = os.path.join(GROUPS, name)
        self.env = wine_environment(self.path)
        self.created = []  # Unix paths made by write(), removed by clean()
        self.failed = False

    # -- lifetime

    def __enter__(self):
        template = make_template(self.kind)
        os.makedirs(GROUPS, exist_ok=True)
        self._stop_server()
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run(["cp", "-al", template, self.path], check=True)
        for part in self._MUTABLE:
            target = os.path.join(self.path, part)
            if os.path.isdir(target):
                shutil.rmtree(target)
                shutil.copytree(os.path.join(template, part), target, symlinks=True)
            elif os.path.lexists(target):
                os.unlink(target)
                shutil.copy2(os.path.join(template, part), target)
        # A SIGTERM (a CTest time-out) must still stop the wineserver.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(124))
        if self.display:
            self._start_display()

        def boot():
            _quiet([WINESERVER, "--persistent"], self.env, 60)
            return _quiet(WINEBOOT, self.env, BOOT_LIMITS[1])

        _boot(self.env, boot, f"wineboot of the prefix {self.name}")
        self.local_appdata = _registry_string(
            os.path.join(self.path, "user.reg"),
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Local AppData")
        if not self.local_appdata:
            raise RuntimeError("the prefix names no local application data folder")
        os.makedirs(self.unix(self.local_appdata), exist_ok=True)
        # The system folder as GetSystemDirectoryW names it, for a 32-bit
        # program in a 64-bit Windows too (the system redirects it).
        self.system_folder = "C:\\windows\\system32"
        os.makedirs(self.unix(BED), exist_ok=True)
        shutil.copyfile(PROGRAMS["runner"], self.unix(BED + "\\runner.exe"))
        return self

    def __exit__(self, *exc):
        self._stop_server()
        self._stop_display()
        if not (self.keep or self.failed or exc[0] or os.environ.get("WINETEST_KEEP")):
            shutil.rmtree(self.path, ignore_errors=True)
        return False

    def _start_display(self):
        """Starts Xvfb on a free display number, which it writes to a pipe
        once it accepts connections; gives up after 30 seconds."""
        read_end, write_end = os.pipe()
        self.display_server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
                chunk = pipe.read(16) if ready else b""
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self._stop_display()
            raise RuntimeError("Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + number.strip().decode()

    def _stop_display(self):
        if self.display_server:
            self.display_server.kill()
            self.display_server.wait(30)
            self.display_server = None

    def _stop_server(self):
        if os.path.isdir(self.path):
            _quiet([WINESERVER, "--kill"], self.env, 60)

    # -- paths and files

    def unix(self, win_path):
        """The Unix path of a Windows path on drive C (or Z)."""
        drive, rest = win_path[:2].upper(), win_path[2:].replace("\\", "/").lstrip("/")
        if drive == "C:":
            return os.path.join(self.path, "drive_c", rest)
        if drive == "Z:":
            return "/" + rest
        raise ValueError(f"not a path on drive C or Z: {win_path!r}")

    def windows(self, unix_path):
        """The Windows path of a Unix path (drive C inside the prefix, else Z)."""
        unix_path = os.path.abspath(unix_path)
        drive_c = os.path.join(self.path, "drive_c")
        if unix_path == drive_c or unix_path.startswith(drive_c + "/"):
            return "C:\\" + os.path.relpath(unix_path, drive_c).replace("/", "\\").lstrip(".")
        return "Z:" + unix_path.replace("/", "\\")

    def write(self, win_path, content):
        """Lays out a file: content is bytes, str (written as UTF-8), a
        Program (a copy of one in PROGRAMS), or None for a folder. The file
        and any folder made for it are removed by clean()."""
        target = self.unix(win_path)
        if content is None:
            self.write(win_path + "\\.keep", b"")
            os.unlink(os.path.join(target, ".keep"))
            return
        folder = os.path.dirname(target)
        first_new = folder
        while not os.path.exists(os.path.dirname(first_new)):
            first_new = os.path.dirname(first_new)
        if not os.path.exists(folder):
            self.created.append(first_new)
            os.makedirs(folder)
        if os.path.lexists(target):
            os.unlink(target)  # never write through a hard link into the template
        else:
            self.created.append(target)
        if isinstance(content, Program) and content.parts:
            with open(target, "wb") as f:
                f.write(content.composed())
        elif isinstance(content, Program):
            shutil.copyfile(PROGRAMS[content.name], target)
        else:
            with open(target, "wb") as f:
                f.write(content.encode("utf-8") if isinstance(content, str) else content)

    def set_local_appdata(self, folder):
        """Makes folder (a Windows path on drive C) the per-user local
        application data folder that the system gives for the rest of the
        prefix's life, as a user profile of that name would have it."""
        self.set_registry([Reg("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               "Local AppData", ("expand_sz", folder))])
        self.local_appdata = folder
        os.makedirs(self.unix(folder), exist_ok=True)

    def link_drive(self, letter, folder):
        """Makes the drive letter ("E:") stand for folder (a Windows path on
        drive C, made when missing), as a link in the prefix's dosdevices;
        clean() removes the link."""
        if not os.path.isdir(self.unix(folder)):
            self.write(folder, None)
        devices = os.path.join(self.path, "dosdevices")
        link = os.path.join(devices, letter.lower())
        os.symlink(os.path.relpath(self.unix(folder), devices), link)
        self.created.append(link)

    def write_local_ini(self, content):
        """The py.ini in the per-user local application data folder."""
        self.write(self.local_appdata + "\\py.ini", content)

    def clean(self):
        """Removes what write() laid out, newest first."""
        for path in reversed(self.created):
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.lexists(path):
                os.unlink(path)
        self.created = []

    # -- running

    def run(self, command_line, *, env=None, unset=(), cwd="C:\\", application=None, native=False,
            no_stdin=False, no_stderr=False, watch_windows=False, registry=(), kill_when_file=None,
            kill_after_ms=None, check_pid_files=(), pid_grace_ms=None, timeout_ms=20000, more_options=()):
        """Runs a raw command line through the runner and returns a Result.

        env sets variables and unset removes them (both for the started
        program only); registry (Reg entries) is made before the start and
        the trees they belong to (Reg.scratch) are removed before and after.
        native starts the program with RtlCreateUserProcess (application
        then names it), for paths that Wine's CreateProcessW refuses. The
        other options are the runner's, see tests/support/runner.cpp;
        more_options are further (name, value) pairs of its options."""
        out, err, report = BED + "\\stdout.txt", BED + "\\stderr.txt", BED + "\\report.txt"
        # Files of an earlier run would answer for this one.
        for path in (out, err, report, kill_when_file, *check_pid_files):
            if not path:
                continue
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.unix(path))
        options = [("command", command_line), ("cwd", cwd), ("stdout", out), ("stderr", err),
                   ("report", report), ("timeout", str(timeout_ms))]
        if application:
            options.append(("application", application))
        options += [("unset", name) for name in unset]
        options += [("set", f"{name}={value}") for name, value in (env or {}).items()]
        if no_stdin:
            options.append(("no-stdin", None))
        if no_stderr:
            options = [option for option in options if option[0] != "stderr"] + [("no-stderr", None)]
        if watch_windows:
            options.append(("watch-windows", None))
        if native:
            options.append(("native-start", None))
        for scratch in dict.fromkeys(r.scratch() for r in registry):
            options.append(("registry-scratch", scratch))
        options += [r.runner_option() for r in registry]
        if kill_when_file:
            options.append(("kill-when-file", kill_when_file))
        if kill_after_ms is not None:
            options.append(("kill-after", str(kill_after_ms)))
        if pid_grace_ms is not None:
            options.append(("pid-grace", str(pid_grace_ms)))
        options += [("check-pid-file", path) for path in check_pid_files]
        options += list(more_options)
        with open(self.unix(BED + "\\job.txt"), "w", encoding="utf-8", newline="\n") as f:
            for name, value in options:
                f.write(name if value is None else f"{name} {escape(value)}")
                f.write("\n")

        # Under heavy load Wine now and then fails a start that Windows makes:
        # it cannot start the runner itself ("Application could not be
        # started"), or its CreateProcessW refuses the program under test or
        # the launcher's child with ERROR_INTERNAL_ERROR (1359). Either way the program under test never
        # ran, and the whole run is made once more; the result says so.
        repeated = []
        for attempt in range(3):
            for path in (out, err, report):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(self.unix(path))
            result = self._run_job(timeout_ms, out, err, report)
            flake = _wine_start_flake(result)
            if flake is None or attempt == 2:
                break
            repeated.append(flake)
        result.repeated = repeated
        return result

    def _run_job(self, timeout_ms, out, err, report):
        """One start of the runner on the job file, and what it reported."""
        log_path = os.path.join(self.path, "wine-output.txt")
        with open(log_path, "wb") as log:
            try:
                wine_status = subprocess.run([WINE, self.unix(BED + "\\runner.exe"), "--job", BED + "\\job.txt"],
                                             env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                             timeout=timeout_ms / 1000 + 30).returncode
            except subprocess.TimeoutExpired:
                wine_status = "none: the wine command was stopped after the time limit"

        def read(path):
            try:
                with open(self.unix(path), "rb") as f:
                    return f.read().decode("utf-8", errors="surrogateescape")
            except FileNotFoundError:
                return ""

        report_lines = read(report).splitlines()
        exit_code = None
        for line in report_lines:
            if line.startswith("exit code: "):
                exit_code = int(line[len("exit code: "):])
        with open(log_path, "rb") as f:
            wine_log = f.read().decode("utf-8", errors="replace")
        runner_started = os.path.exists(self.unix(report))
        if not runner_started:
            wine_log += f"(the runner wrote no report; the wine command's exit status: {wine_status})\n"
        return Result(exit_code, read(out), read(err), report_lines, wine_log, runner_started=runner_started)

    def set_registry(self, entries):
        """Writes registry keys that stay until the group ends (one wine call)."""
        options = [r.runner_option() for r in entries]
        with open(self.unix(BED + "\\registry.txt"), "w", encoding="utf-8", newline="\n") as f:
            for name, value in options:
                f.write(f"{name} {escape(value)}\n")
        subprocess.run([WINE, self.unix(BED + "\\runner.exe"), "--job", BED + "\\registry.txt"],
                       env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)


@dataclasses.dataclass(frozen=True)
class Program:
    """A file whose bytes are one of the built programs (see PROGRAMS).

    parts are written after the program's bytes, in order: bytes as they
    are, or an object whose compose(data) returns the whole file that data
    (the bytes so far) becomes, for a part that depends on what precedes it
    or changes it (an archive with offsets from the file's start, a
    certificate table named in the program's headers)."""
    name: str
    parts: tuple = ()

    def composed(self):
        with open(PROGRAMS[self.name], "rb") as f:
            data = f.read()
        for part in self.parts:
            data = data + part if isinstance(part, bytes) else part.compose(data)
        return data


def cleanup_groups():
    """Stops the wineserver of every group prefix that is still there."""
    if not os.path.isdir(GROUPS):
        return
    for name in os.listdir(GROUPS):
        _quiet([WINESERVER, "--kill"], wine_environment(os.path.join(GROUPS, name)), 60)


def main(argv):
    if argv[1:] == ["template"]:
        if ARCH == "arm64" and not os.path.exists(os.path.join(ARM64_WINE, ".complete")):
            print(f"no arm64 Wine in {ARM64_WINE}: run script/arm64-wine", file=sys.stderr)
            return 1
        for name, path in PROGRAMS.items():
            if not os.path.exists(path):
                print(f"missing {name}: {path}", file=sys.stderr)
                return 1
        # Both kinds at once: each wineboot waits mostly on its own services.
        with concurrent.futures.ThreadPoolExecutor(len(TEMPLATES)) as pool:
            list(pool.map(make_template, TEMPLATES))
        return 0
    if argv[1:] == ["cleanup"]:
        cleanup_groups()
        return 0
    print("usage: winetest.py template | cleanup", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
