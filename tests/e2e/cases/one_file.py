# SPDX-License-Identifier: MIT
"""One-file commands: tool.exe is the launcher's bytes, then a head line, then
a zip archive that holds the script as __main__.py. The head line goes
through the shebang rules as a script's first line does, and the interpreter
runs the launcher's own path, which Python runs as a zip archive with bytes
in front of it.

The archives are made with Python's zipfile as each case is laid out (see
Archive in harness.py), in both kinds that packaging tools write: offsets
counted from the archive's own start and from the file's start. The stand-in
reads the path it got as Python reads such a file and reports whether it is
a zip archive holding __main__.py.

Beside every launcher lies a tool-script.py whose first line names another
interpreter: a launcher that looks at it, or falls back on it when the
appended data is damaged, runs that one instead.
"""

import zipfile

from harness import *

PYTHON = "C:\\bin\\python.exe"
HEAD = f"#!{PYTHON}\n"
TRACE = {"PYLAUNCH_DEBUG": "1"}


def beside(folder="C:\\work", suffix="-script.py"):
    """A script beside the launcher that would run C:\\other\\python.exe, and
    the interpreters either may run."""
    return {f"{folder}\\tool{suffix}": "#!C:\\other\\python.exe\n", "C:\\other\\python.exe": STAND_IN,
            PYTHON: STAND_IN}


PY39 = Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39")
ARGS = 'one "two words" C:\\x\\ --flag=1'

# Head line end and archive, in the shapes that packaging tools write.
SHAPES = [
    ("stored, LF, offsets from the archive's start", "\n", Archive()),
    ("deflated, CRLF, a comment, offsets from the archive's start", "\r\n",
     Archive(zipfile.ZIP_DEFLATED, comment=b"made apart, then appended")),
    ("stored, CRLF, a comment, offsets from the file's start", "\r\n",
     Archive(comment=b"appended in place", from_file_start=True)),
    ("deflated, LF, offsets from the file's start", "\n", Archive(zipfile.ZIP_DEFLATED, from_file_start=True)),
]

# Appended data that makes no one-file command, and what the message says.
DAMAGED = [
    ("a truncated archive", one_file(HEAD, Archive(), Cut(10)), "no zip end record at its end"),
    ("an archive without a head line", one_file(Archive()), "no head line before the archive"),
    ("a head line without #!", one_file(f"{PYTHON}\n", Archive()), "the head line does not begin with '#!'"),
    ("a head line without its line end", one_file(f"#!{PYTHON}", Archive()),
     "the head line does not end right before the archive"),
    ("a head line and a second line", one_file(HEAD, "import sys\n", Archive()),
     "the head line does not end right before the archive"),
    ("junk", one_file(HEAD, "print('no archive')\n" * 20), "no zip end record at its end"),
    # The head line is checked to its end: a second line beyond its first 2048 bytes is damage too.
    ("a head line of 2049 bytes and a second line", one_file("#!" + "x" * 2046 + "\n", "import sys\n", Archive()),
     "the head line does not end right before the archive"),
    # Its length alone decides: 2049 bytes are too long whatever its line end.
    ("a head line of 2049 bytes ending in LF", one_file(f"#!{PYTHON} -X{'x' * 2026}\n", Archive()),
     "the head line is longer than 2048 bytes"),
    ("a head line of 2049 bytes ending in CR LF", one_file(f"#!{PYTHON} -X{'x' * 2025}\r\n", Archive()),
     "the head line is longer than 2048 bytes"),
]

CASES = [
    Case(
        name=f"{shape}: the interpreter runs the launcher's own path",
        why="The archive's first byte is found from its end record in either kind of offsets, the line right "
            "before it is the head, and the child gets the launcher's path and the arguments untouched; its "
            "exit code comes back. The script beside the launcher is not looked at.",
        launcher_program=one_file("#!" + PYTHON + line_end, archive),
        files=beside(),
        args=ARGS,
        env={**TRACE, "STAND_IN_EXIT": "7"},
        exit_code=7,
        child=f"{PYTHON} C:\\work\\tool.exe {ARGS}",
        child_report={"archive": "holds __main__.py"},
        trace=["Using the archive appended to 'C:\\work\\tool.exe'", f"parse_shebang: found command: {PYTHON}"],
        absent=["Using wrapped script file 'C:\\work\\tool-script.py'",
                "File 'C:\\work\\tool-script.py' non-existent"],
    )
    for shape, line_end, archive in SHAPES
] + [
    Case(
        name="#!/usr/bin/env python3 picks the registered interpreter",
        why="A virtual command in the head line is resolved as in a script's first line: through the registry.",
        launcher_program=one_file("#!/usr/bin/env python3\n", Archive()),
        files={**beside(), "C:\\py39\\python.exe": STAND_IN_64},
        registry=[PY39],
        args="x",
        child="C:\\py39\\python.exe C:\\work\\tool.exe x",
        child_report={"archive": "holds __main__.py"},
    ),
    Case(
        name="a launcher path with a blank reaches the child quoted",
        why="The launcher's path stands where the script's path stood, in double quotes when it holds a blank; "
            "unquoted, the interpreter gets C:\\My as its script.",
        launcher="C:\\My Tools\\tool.exe",
        launcher_program=one_file(HEAD, Archive()),
        files=beside("C:\\My Tools"),
        cwd="C:\\My Tools",
        args="x",
        child=f'{PYTHON} "C:\\My Tools\\tool.exe" x',
        child_report={"archive": "holds __main__.py"},
    ),
    Case(
        name="a py.ini command in the head line",
        why="The head line's command is looked up in the commands of py.ini like a script's.",
        launcher_program=one_file("#!mytool -u\n", Archive()),
        files={**beside(), "C:\\work\\py.ini": f"[commands]\nmytool={PYTHON} -E\n"},
        child=f"{PYTHON} -E -u C:\\work\\tool.exe ",
    ),
    Case(
        name="the windowed kind runs the registered pythonw.exe",
        why="A windowed one-file command looks for pythonw.exe wherever the windowed kind does, and shows no "
            "window; no tool-script.pyw is looked at.",
        launcher_program=one_file("#!/usr/bin/env python3\n", Archive(), program=LAUNCHER_GUI),
        files={**beside(suffix="-script.pyw"), "C:\\py39\\pythonw.exe": STAND_IN_64,
               "C:\\py39\\python.exe": STAND_IN},
        registry=[PY39],
        child="C:\\py39\\pythonw.exe C:\\work\\tool.exe ",
        child_report={"archive": "holds __main__.py"},
    ),
    Case(
        name="a head line of 2048 bytes runs whole",
        why="The head line is handed on whole as a script's first line, however many characters it has: up to "
            "2048 bytes with its line end, CR LF included.",
        launcher_program=one_file(f"#!{PYTHON} -X{'x' * 2024}\r\n", Archive()),
        files=beside(),
        child=f"{PYTHON} -X{'x' * 2024} C:\\work\\tool.exe ",
    ),
    Case(
        name="a head line longer than 2048 bytes: 105, even with an active virtual environment",
        why="A head line too long to be read names an interpreter all the same: running the virtual "
            "environment's instead would run what the file does not say.",
        launcher_program=one_file(f"#!{PYTHON} {'x' * 3000}\n", Archive()),
        files={**beside(), "C:\\venv\\Scripts\\python.exe": STAND_IN},
        env={"VIRTUAL_ENV": "C:\\venv"},
        child=None,
        exit_code=105,
        stderr=["Invalid data appended to 'C:\\work\\tool.exe': the head line is longer than 2048 bytes."],
    ),
    # ---- certificate tables
    Case(
        name="a launcher with a certificate table and nothing else appended runs its -script.py",
        why="A table that the security directory names is no appended data: a signed launcher must wrap its "
            "script as before, with the same trace.",
        launcher_program=one_file(CertificateTable()),
        files={"C:\\work\\tool-script.py": HEAD, PYTHON: STAND_IN},
        env=TRACE,
        child=f"{PYTHON} C:\\work\\tool-script.py ",
        trace=["Using wrapped script file 'C:\\work\\tool-script.py'"],
        absent=[Match(".*(appended|archive).*")],
    ),
    Case(
        name="a launcher signed before the archive was appended",
        why="The head line follows the certificate table that follows the image.",
        launcher_program=one_file(CertificateTable(), HEAD, Archive()),
        files=beside(),
        child=f"{PYTHON} C:\\work\\tool.exe ",
        child_report={"archive": "holds __main__.py"},
    ),
    Case(
        name="a one-file command signed after the archive was appended",
        why="The archive ends where the certificate table begins, behind the zero bytes that align the table; "
            "its end record is looked for there, not at the file's end.",
        launcher_program=one_file(HEAD, Archive(comment=b"signed"), CertificateTable()),
        files=beside(),
        child=f"{PYTHON} C:\\work\\tool.exe ",
        child_report={"archive": "holds __main__.py"},
    ),
] + [
    # Signed by osslsigncode, with a key and certificate made for the run.
    Case(
        name=f"signed by osslsigncode {when}: the archive runs",
        why=why,
        launcher_program=program,
        files=beside(),
        env=TRACE,
        child=f"{PYTHON} C:\\work\\tool.exe ",
        child_report={"archive": "holds __main__.py"},
    )
    for when, program, why in (
        ("before the archive was appended", one_file(Signed(), HEAD, Archive()),
         "A vendor's signed launcher, appended to: its certificate table lies between the image and the head "
         "line, named by the security directory."),
        ("after the archive was appended", one_file(HEAD, Archive(), Signed()),
         "A packager's signature on the command: the table at the file's end, behind its padding, is no part of "
         "the archive."),
        ("before the archive was appended and again after", one_file(Signed(), HEAD, Archive(), Signed()),
         "A vendor's signature, then a packager's: the directory names only the second table, at the end, and "
         "the first still lies before the head line; taken for the head line, it ended the run with 105."),
    )
] + [
    Case(
        name=f"{what}: 105, no child, no fallback on the -script.py",
        why="Appended data that is no head line followed by an archive ends the run before anything starts, "
            "naming the launcher and the fault; running the script beside it would run what the file does not "
            "say.",
        launcher_program=program,
        files=beside(),
        child=None,
        exit_code=105,
        stderr=[f"Invalid data appended to 'C:\\work\\tool.exe': {fault}."],
    )
    for what, program, fault in DAMAGED
] + [
    Case(
        name="a head line's missing interpreter names the one-file command",
        why="The most common failure of an installed command: its interpreter was moved. The message names the "
            "program and the command's own file, whose head line names it, and says what mends it.",
        files={"C:\\other\\python.exe": STAND_IN},
        launcher_program=one_file("#!C:\\moved\\python.exe\r\n", Archive()), args="a1",
        child=None, exit_code=101,
        stderr=[start_failed("C:\\moved\\python.exe C:\\work\\tool.exe a1"),
                *missing_from_first_line("C:\\moved\\python.exe", "C:\\work\\tool.exe")],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
]
