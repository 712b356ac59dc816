# SPDX-License-Identifier: MIT
"""Batch files as the interpreter: a shim that a version manager or a package
manager puts on PATH (found for #!/usr/bin/env mytool), a py.ini command, an
absolute first line. CreateProcessW runs a .bat or .cmd through cmd.exe,
which reads the whole command line again: the launcher runs cmd.exe itself,
with every argument quoted so that cmd.exe acts on none of it, and the batch
file hands its %* to the program behind it, whose C runtime gets the
caller's arguments back.

The shims forward to C:\\bin\\real.exe, the stand-in; its arguments, split by
the C runtime's rules (ucrt_arguments), must be what the caller meant. The
launcher's own command line for cmd.exe is checked on its "run_child: about
to run" line.
"""

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
REAL = "C:\\bin\\real.exe"
SHIM = f'@"{REAL}" %*\r\n'
SEARCH = {"PATH": "C:\\bin;C:\\windows\\system32;C:\\windows", "PATHEXT": ".COM;.EXE;.BAT;.CMD"}
CMD = "{system}\\cmd.exe /d /e:on /v:off /s /c "
SHIMS = {REAL: STAND_IN, "C:\\bin\\mytool.bat": SHIM, "C:\\bin\\helper.bat": SHIM, "C:\\bin\\helper.cmd": SHIM}
# Wine's cmd.exe started without a console runs no batch file, and a launcher
# without a console starts cmd.exe detached (as Windows runs it well): these
# cases give the launcher a console of its own.
CONSOLE = {"runner_options": [("new-console", None)],
           "wine_note": "Wine's cmd.exe runs no batch file without a console, so the launcher gets one here"}
# cmd.exe's %VAR% on Wine: see the case.
PROBE = {"LAUNCHER_PROBE": "expanded"}
PERCENT_NOTE = ("Wine's cmd.exe expands %...% again in the text that %* gives a batch file, where Windows does "
                "not: the stand-in gets 'expanded' there, and Windows passes %LAUNCHER_PROBE% on; the launcher's "
                "own command line shows the '%' made inert (%%cd:~,%).")


def through_path_shim(name, args, arguments, why, **fields):
    """#!/usr/bin/env mytool, found on PATH as mytool.BAT, run with args typed after the command."""
    return Case(
        name=name, why=why,
        files={SCRIPT: "#!/usr/bin/env mytool\n", **SHIMS},
        env={**SEARCH, **PROBE, **fields.pop("env", {})}, args=args,
        child=ANY_CHILD, child_args=[SCRIPT, *arguments], child_report={"module": REAL},
        **{**CONSOLE, **fields})


# The caller's arguments, as typed (a program such as Python's subprocess quotes
# only blanks and tabs, and escapes quotes as the C runtime reads them).
CALLER_ARGUMENTS = [
    ("foo>=1.0", ["foo>=1.0"], "Unquoted, cmd.exe sends the batch file's output into a file named =1.0.",
     {"absent_files": ["C:\\work\\=1.0"]}),
    ('"\\"&echo INJECTED"', ['"&echo INJECTED'],
     "A quote that cmd.exe reads as closing leaves & outside quotes: echo INJECTED runs as a second command.",
     {"stdout_absent": ["INJECTED"]}),
    ("a^b (x) p|q", ["a^b", "(x)", "p|q"], "cmd.exe acts on ^, parentheses and | outside quotes.", {}),
    ('"say \\"hi\\" & go"', ['say "hi" & go'], "Quotes inside an argument must stay paired for cmd.exe.", {}),
    ("C:\\some\\path\\ --flag=1", ["C:\\some\\path\\", "--flag=1"],
     "A trailing backslash and '=' arrive as typed.", {}),
    ('install "foo>=1.0" -r "C:\\My Files\\req.txt"', ["install", "foo>=1.0", "-r", "C:\\My Files\\req.txt"],
     "An ordinary command line keeps its arguments.", {}),
]

CASES = [
    *[through_path_shim(f"a PATH shim gets {args}", args, arguments, why, **extra)
      for args, arguments, why, extra in CALLER_ARGUMENTS],
    through_path_shim(
        "a PATH shim: the command line that cmd.exe is given",
        'foo>=1.0 "\\"&echo INJECTED" -q', ["foo>=1.0", '"&echo INJECTED', "-q"],
        "cmd.exe from the system folder by its full path, AutoRun off, extensions on, delayed expansion off, "
        "/s so that it takes off only the outer quotes; the batch file and the script always quoted, an "
        "argument that holds nothing cmd.exe acts on as it came.",
        started=CMD + '""C:\\bin\\mytool.BAT" "C:\\work\\tool-script.py" "foo>=1.0" """&echo INJECTED" -q"'),
    through_path_shim(
        "a % in an argument is made inert", "%LAUNCHER_PROBE% 100%", ["expanded", "100"],
        "cmd.exe expands %VAR% inside quotes too; each '%' goes as %%cd:~,%, which cmd.exe turns into a lone '%'.",
        started=CMD + '""C:\\bin\\mytool.BAT" "C:\\work\\tool-script.py" "%%cd:~,%LAUNCHER_PROBE%%cd:~,%" '
                      '"100%%cd:~,%""',
        wine_note=PERCENT_NOTE + " " + CONSOLE["wine_note"]),
    Case(
        name="a py.ini command that is a batch file",
        why="A configured .bat gets the configured arguments, the script and the caller's, each as meant.",
        files={SCRIPT: "#!mytool -y\n", **SHIMS},
        local_ini="[commands]\r\nmytool=C:\\bin\\helper.bat --configured\r\n",
        env=SEARCH, args='foo>=1.0 "\\"&echo INJECTED"',
        **CONSOLE, child=ANY_CHILD, child_args=["--configured", "-y", SCRIPT, "foo>=1.0", '"&echo INJECTED'],
        child_report={"module": REAL}, stdout_absent=["INJECTED"], absent_files=["C:\\work\\=1.0"],
        started=CMD + '""C:\\bin\\helper.bat" --configured -y "C:\\work\\tool-script.py" "foo>=1.0" '
                      '"""&echo INJECTED""',
    ),
    Case(
        name="an absolute first line that names a .cmd, in any letter case",
        why="A first line's own batch file goes through cmd.exe the same way.",
        files={SCRIPT: "#!C:\\bin\\HELPER.CMD -f\n", **SHIMS},
        env=SEARCH, args='foo>=1.0 "\\"&echo INJECTED"',
        child=ANY_CHILD, child_args=["-f", SCRIPT, "foo>=1.0", '"&echo INJECTED'], child_report={"module": REAL},
        **CONSOLE, stdout_absent=["INJECTED"], absent_files=["C:\\work\\=1.0"],
    ),
    Case(
        name="a script in a folder named R&D",
        why="The script's path is always quoted for cmd.exe: unquoted, R&D splits the command line and the run "
            "ends with 9009.",
        files={"C:\\R&D\\tool-script.py": "#!/usr/bin/env mytool\n", **SHIMS},
        launcher="C:\\R&D\\tool.exe", env=SEARCH, args="a",
        **CONSOLE, child=ANY_CHILD, child_args=["C:\\R&D\\tool-script.py", "a"], child_report={"module": REAL},
    ),
    Case(
        name="an argument with a line feed is refused before anything starts",
        why="cmd.exe ends a command at a line break and runs the rest as another one; no quoting prevents it.",
        files={SCRIPT: "#!/usr/bin/env mytool\n", **SHIMS},
        env=SEARCH, command_line='{launcher} "a\nb"',
        child=None, exit_code=101,
        stderr=["Unable to run the batch file 'C:\\bin\\mytool.BAT': an argument holds a line break, where cmd.exe "
                "would end the command and run the rest as another one."],
    ),
    Case(
        name="a command line longer than cmd.exe reads is refused before anything starts",
        why="cmd.exe reads 8191 characters and would run what it cut.",
        files={SCRIPT: "#!/usr/bin/env mytool\n", **SHIMS},
        env=SEARCH, args="x" * 8200,
        child=None, exit_code=101,
        stderr=[Match(r"Unable to run the batch file 'C:\\bin\\mytool\.BAT': its command line would be \d+ "
                      r"characters long, more than the 8191 that cmd\.exe reads\.")],
    ),
    Case(
        name='a shim\'s if "%1"=="--version" still holds',
        why="An argument that holds nothing cmd.exe acts on is passed as it came: quoted, %1 would be "
            '"--version" and the shim\'s test fail. (The script comes first: the shim shifts it away.)',
        files={SCRIPT: "#!/usr/bin/env vtool\n", REAL: STAND_IN,
               "C:\\bin\\vtool.cmd": f'@shift\r\n@if "%1"=="--version" set STAND_IN_EXIT=7\r\n{SHIM}'},
        env=SEARCH, args="--version",
        **CONSOLE, child=ANY_CHILD, child_args=[SCRIPT, "--version"], exit_code=7,
    ),

    # ---- bare batch names in py.ini
    Case(
        name="a py.ini command of a bare batch name runs that batch file",
        why="helper.bat was looked for as helper.bat.exe and the run ended with 101; a console finds helper.bat.",
        files={SCRIPT: "#!t6\n", **SHIMS},
        local_ini="[commands]\r\nt6=helper.bat\r\n",
        env=SEARCH, args="a",
        **CONSOLE, child=ANY_CHILD, child_args=[SCRIPT, "a"], child_report={"module": REAL},
        started=CMD + '""C:\\bin\\helper.bat" "C:\\work\\tool-script.py" a"',
    ),
    Case(
        name="a bare batch name with arguments",
        why="The configured arguments go to the batch file before the script.",
        files={SCRIPT: "#!t7\n", **SHIMS},
        local_ini="[commands]\r\nt7=helper.cmd -x\r\n",
        env=SEARCH, args="a",
        **CONSOLE, child=ANY_CHILD, child_args=["-x", SCRIPT, "a"], child_report={"module": REAL},
    ),
    Case(
        name="a dotted bare name still runs its .exe",
        why="python3.12 is looked for as written, then with .exe added, so py312=python3.12 -u runs "
            "python3.12.exe as before; its command line stays as configured.",
        files={SCRIPT: "#!py312\n", "C:\\bin\\python3.12.exe": STAND_IN},
        local_ini="[commands]\r\npy312=python3.12 -u\r\n",
        env=SEARCH, args="a",
        child=f"python3.12 -u {SCRIPT} a", child_report={"module": "C:\\bin\\python3.12.exe"},
    ),
]
