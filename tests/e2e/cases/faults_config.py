# SPDX-License-Identifier: MIT
"""py.ini files that are not what they should be: folders, binary garbage,
files of a megabyte. The launcher must read what the profile functions give
it, bounded by its buffers, and go on; none of them may end or hang the run.

The script's head is "#!" alone, so the run asks the configured default
(both files are read for it) and then takes a registered interpreter. The
global py.ini lies beside the launcher, the local one in the per-user
local application data folder."""

import random

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
GLOBAL_INI = "C:\\work\\py.ini"
LOCAL_INI = "{local_appdata}\\py.ini"
RUN = " C:\\work\\tool-script.py "
TRACE = {"PYLAUNCH_DEBUG": "1"}
PYTHONS = {"C:\\py38\\python.exe": STAND_IN_64, "C:\\py39\\python.exe": STAND_IN_64, "C:\\bin\\x.exe": STAND_IN}
REGISTERED = [Reg(f"HKLM\\Software\\Python\\PythonCore\\{v}\\InstallPath", "", f"C:\\py{v.replace('.', '')}")
              for v in ("3.8", "3.9")]
BOTH_FILES_USED = ["Using local configuration file '{local_appdata}\\py.ini'",
                   "Using global configuration file 'C:\\work\\py.ini'"]
DEFAULT_RUN = ["found no configured value for 'python'",
               "search for default Python found version 3.9 at 'C:\\py39\\python.exe'"]


def garbage(kind, seed):
    """Junk, the same on every run: 64 KB of random bytes, or a commands
    section of 1500 lines "junk name=junk value" (short names, so that more
    than 100 of them fit the name list) as UTF-8 bytes or UTF-16 text."""
    rnd = random.Random(seed)
    if kind == "bytes":
        return bytes(rnd.randrange(256) for _ in range(65536))

    def junk(count):
        if kind == "utf-8 lines":
            return bytes(rnd.choice([b for b in range(256) if b not in b"\r\n[]="]) for _ in range(count))
        # UTF-16 code units of every kind but NUL (which would end a name early), unpaired surrogates included.
        units = [rnd.choice([rnd.randrange(1, 0x10000), rnd.randrange(0xD800, 0xE000)]) for _ in range(count)]
        return "".join(chr(u) for u in units if chr(u) not in "\r\n[]=").encode("utf-16-le", "surrogatepass")

    text = lambda t: t.encode("utf-16-le") if kind == "utf-16 lines" else t.encode()  # noqa: E731
    lines = [junk(rnd.randrange(1, 7)) + text("=") + junk(rnd.randrange(60)) for _ in range(1500)]
    return (b"\xff\xfe" if kind == "utf-16 lines" else b"") + text("[commands]\r\n") + text("\r\n").join(lines)


def garbage_case(kind, why):
    return Case(
        name=f"both py.ini files are binary garbage: {kind}",
        why=why,
        files={SCRIPT: "#!\n", **PYTHONS, GLOBAL_INI: garbage(kind, 1)},
        local_ini=garbage(kind, 2),
        registry=REGISTERED, env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=BOTH_FILES_USED + ([] if kind == "bytes" else [Match("can't add .*: no room")]) + DEFAULT_RUN,
    )


# 1 MB: 100 commands whose names of 120 characters (12,100 characters of
# names, far more than a buffer of 1024 would list), a megabyte of comment
# lines, and a defaults section at the very end. (Under Wine each look-up in a
# file this long costs about 10 ms, so the table is not filled past its 100
# entries.)
def long_name(i):
    return f"c{i:05}" + "n" * 114


MEGABYTE_INI = ("[commands]\r\n"
                + "".join(f"{long_name(i)}=C:\\bin\\x.exe {i:05}\r\n" for i in range(100))
                + "".join(f"; {i:05} {'-' * 60}\r\n" for i in range(16000))
                + "[defaults]\r\npython=3.8\r\n")
assert len(MEGABYTE_INI) > 1 << 20

CASES = [
    Case(
        name="both py.ini files are folders",
        why="A folder named py.ini counts as present, so both are handed to the profile reader, which finds "
            "neither commands nor defaults in them; the run goes on with the registered default.",
        files={SCRIPT: "#!\n", **PYTHONS, GLOBAL_INI: None, LOCAL_INI: None},
        registry=REGISTERED, env=TRACE,
        child="C:\\py39\\python.exe" + RUN,
        trace=BOTH_FILES_USED + DEFAULT_RUN,
    ),
    garbage_case("bytes", "Random bytes, NULs and line ends among them: nothing usable, nothing fatal."),
    garbage_case("utf-8 lines", "A commands section of 1500 junk lines: the table fills with junk names and "
                                "values and traces the names it has no room for; the run is unharmed."),
    garbage_case("utf-16 lines", "The same as UTF-16 text: unpaired surrogates reach the command table and the "
                                 "trace, which must write them without harm."),
    Case(
        name="a py.ini of 1 MB: the defaults section at its end is found",
        why="The defaults that follow a megabyte of text are still read: 3.8 is configured and runs, not the "
            "newer 3.9.",
        files={SCRIPT: "#!\n", **PYTHONS, GLOBAL_INI: MEGABYTE_INI},
        registry=REGISTERED, env=TRACE,
        child="C:\\py38\\python.exe" + RUN,
        trace=["found configured value 'python=3.8' in C:\\work\\py.ini"],
    ),
    Case(
        name="a py.ini of 1 MB: its last command runs",
        why="Every name of the section makes the table, the last of 100 long names too; a shebang naming it "
            "runs its command.",
        files={SCRIPT: f"#!{long_name(99)} -q\n", **PYTHONS, GLOBAL_INI: MEGABYTE_INI},
        env=TRACE,
        child="C:\\bin\\x.exe 00099 -q" + RUN,
        absent=[Match(".*not enough space.*")],
    ),
    Case(
        name="a command value of 1 MB does not hide the entries after it",
        why="A value far longer than its buffer is traced as too long; the next name of the file is still "
            "read and runs.",
        files={SCRIPT: "#!small\n", **PYTHONS,
               GLOBAL_INI: "[commands]\r\nbig=C:\\bin\\x.exe " + "y" * (1 << 20) + "\r\nsmall=C:\\bin\\x.exe s\r\n"},
        env=TRACE,
        child="C:\\bin\\x.exe s" + RUN,
        trace=["read_commands: C:\\work\\py.ini: not enough space for big"],
    ),
]
