# SPDX-License-Identifier: MIT
"""Where the launcher looks for a program: its own folder, the system folders
and PATH, in that order, folder by folder with every PATHEXT extension in
each, as a console looks for a command; never the current directory unless a
PATH entry names it; and a relative program path below the script's folder.

The user stands in C:\\here, a folder just downloaded, which holds python.exe,
pip.exe, node.exe and nodejs.exe (PLANTED, each a stand-in); the launcher
lies in C:\\work. A planted program that ran would show as the child's
module. Programs that the user did install lie in C:\\bin, on PATH only when
a case says so, and a registered 3.9 lies in C:\\py39.
"""

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
REST = SCRIPT + " "  # what follows the command on the child's command line
HERE = "C:\\here"
PLANTED = {f"{HERE}\\{name}": STAND_IN for name in ("python.exe", "pip.exe", "node.exe", "nodejs.exe")}
SYSTEM_PATH = "C:\\windows\\system32;C:\\windows"
PATH_WITHOUT_BIN = {"PATH": SYSTEM_PATH, "PATHEXT": ".COM;.EXE"}
PATH_WITH_BIN = {"PATH": "C:\\bin;" + SYSTEM_PATH, "PATHEXT": ".COM;.EXE"}
TRACE = {"PYLAUNCH_DEBUG": "1"}
PY39 = [Reg("HKLM\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39", view=64)]
REGISTERED = {"C:\\py39\\python.exe": STAND_IN_64}


def planted_case(name, why, line, child, *, installed=(), env=PATH_WITHOUT_BIN, files=None, **fields):
    """A run from C:\\here with the planted programs there; installed names
    the programs in C:\\bin, files any others."""
    files = {SCRIPT: line + "\n", **PLANTED, **REGISTERED, **{f"C:\\bin\\{p}": STAND_IN for p in installed},
             **(files or {})}
    return Case(name=name, why=why, files=files, cwd=HERE, env={**env, **TRACE}, registry=PY39, child=child,
                **fields)


def not_started(command_line, program, origin=None):
    """The message of a program that is found nowhere (named by the first
    line, unless origin gives the lines): nothing starts."""
    return [start_failed(command_line), *(origin or missing_from_first_line(program, SCRIPT))]


# PATH at its longest: folders that do not exist, then C:\\bin at the very end
# (and an empty entry after it, which Wine cuts off; see the case).
LONG_PATH = ";".join(f"C:\\missing{k:03}\\" + "f" * 240 for k in range(130))
LONG_PATH = LONG_PATH[:32767 - len(";C:\\bin;")] + ";C:\\bin;"
assert len(LONG_PATH) == 32767

# A virtual environment: the launcher and its script in Scripts, python.exe above it.
VENV = "C:\\envs\\tool"
VENV_SCRIPT = VENV + "\\Scripts\\tool-script.py"


CASES = [
    # ---- the search for a named program
    planted_case(
        "#!/usr/bin/env python: the registered interpreter, not the planted python.exe",
        "The search for python.exe used the system's order, whose second place is the current directory: "
        "the planted file ran ahead of the registry.",
        "#!/usr/bin/env python",
        f"C:\\py39\\python.exe {REST}",
        child_report={"module": "C:\\py39\\python.exe"},
        trace=["Python on path: <not found>"],
    ),
    planted_case(
        "#!/usr/bin/env python: the python.exe on PATH, not the planted one",
        "PATH still serves, ahead of the registry.",
        "#!/usr/bin/env python",
        f"C:\\bin\\python.exe {REST}",
        installed=["python.exe"], env=PATH_WITH_BIN,
        child_report={"module": "C:\\bin\\python.exe"},
    ),
    planted_case(
        "#!/usr/bin/env pip -q without pip on PATH fails; the planted pip.exe does not run",
        "pip is found nowhere the user installed it, so the command runs as written, and its program part "
        "/usr/bin/env names no file: a failed start, code 101.",
        "#!/usr/bin/env pip -q",
        None,
        exit_code=101,
        trace=not_started(f"/usr/bin/env pip -q {REST}", "/usr/bin/env"),
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "#!/usr/bin/env pip -q runs the pip.exe on PATH",
        "The PATHEXT search along PATH still finds the installed pip, which gets -q.",
        "#!/usr/bin/env pip -q",
        f"C:\\bin\\pip.EXE -q {REST}",
        installed=["pip.exe"], env=PATH_WITH_BIN,
        child_report={"module": "C:\\bin\\pip.exe"},
    ),
    planted_case(
        "#!node.exe --x: the planted node.exe does not run",
        "node.exe is not found along the search folders, so the line runs as written; its bare program name "
        "is looked up along the same folders, not by CreateProcessW, which would look in the current "
        "directory, so the start fails.",
        "#!node.exe --x",
        None,
        exit_code=101,
        trace=["run_child: program 'node.exe' not found", *not_started(f"node.exe --x {REST}", "node.exe")],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "#!node.exe --x runs the node.exe on PATH",
        "A command name with a '.' is found on PATH as before and runs by its full path.",
        "#!node.exe --x",
        f"C:\\bin\\node.exe --x {REST}",
        installed=["node.exe"], env=PATH_WITH_BIN,
        child_report={"module": "C:\\bin\\node.exe"},
    ),
    planted_case(
        "#!nodejs, run as written, fails rather than start the planted nodejs.exe",
        "Without PATHEXT the name is not found, so the line runs as written; CreateProcessW, given no "
        "application name, would add .exe and find the planted file in the current directory.",
        "#!nodejs",
        None,
        unset=["PATHEXT"], env={"PATH": SYSTEM_PATH},
        exit_code=101,
        trace=["run_child: program 'nodejs' not found", *not_started(f"nodejs {REST}", "nodejs")],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "#!nodejs, run as written, starts the nodejs.exe on PATH by its full path",
        "A bare program name run as written is found along the search folders, .exe added, and started by "
        "that path as the application name, with the command line unchanged.",
        "#!nodejs",
        f"nodejs {REST}",
        installed=["nodejs.exe"], unset=["PATHEXT"], env={"PATH": "C:\\bin;" + SYSTEM_PATH},
        child_report={"module": "C:\\bin\\nodejs.exe"},
        trace=["run_child: program 'nodejs' is 'C:\\bin\\nodejs.exe'", f"run_child: about to run 'nodejs {REST}'"],
    ),
    planted_case(
        "a py.ini command that names a bare program does not run the planted one",
        "A configured command is used as written, but its bare program name is looked up along the search "
        "folders like any other, never in the current directory.",
        "#!mytool",
        None,
        local_ini="[commands]\r\nmytool=node.exe --configured\r\n",
        exit_code=101,
        trace=["run_child: program 'node.exe' not found",
               *not_started(f"node.exe --configured {REST}", "node.exe",
                            missing_from_py_ini("node.exe", "mytool", "{local_appdata}\\py.ini"))],
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "a py.ini command that names a bare program runs the one on PATH",
        "The configured text stays the command line; the application name is the program found on PATH.",
        "#!mytool",
        f"node.exe --configured {REST}",
        installed=["node.exe"], env=PATH_WITH_BIN,
        local_ini="[commands]\r\nmytool=node.exe --configured\r\n",
        child_report={"module": "C:\\bin\\node.exe"},
    ),

    # ---- folder by folder, as a console searches
    planted_case(
        "PATHEXT is tried folder by folder: pip.exe beside the launcher beats pip.com at the end of PATH",
        "Each extension was searched along the whole list before the next one, so the .com in the last folder "
        "ran; a console tries every extension in each folder before the next folder.",
        "#!/usr/bin/env pip -q",
        f"C:\\work\\pip.EXE -q {REST}",
        installed=["pip.com"], env={"PATH": SYSTEM_PATH + ";C:\\bin", "PATHEXT": ".COM;.EXE"},
        files={"C:\\work\\pip.exe": STAND_IN},
        child_report={"module": "C:\\work\\pip.exe"},
    ),
    planted_case(
        "a dotted name is tried with each PATHEXT extension: #!/usr/bin/env pypy3.10 runs pypy3.10.exe",
        "A name holding a '.' was searched only as written, so the run ended with 101; a console adds each "
        "PATHEXT extension to a name whose own extension is none of them.",
        "#!/usr/bin/env pypy3.10 -q",
        f"C:\\bin\\pypy3.10.EXE -q {REST}",
        installed=["pypy3.10.EXE"], env=PATH_WITH_BIN,
        child_report={"module": "C:\\bin\\pypy3.10.EXE"},
    ),
    *[planted_case(
        f"a quoted PATH entry is searched without its quotes: {entry}",
        "Installers and users write PATH entries in double quotes; they were searched with their quotes, so "
        "nothing was found there. A ';' between the quotes is part of the folder, not a separator.",
        "#!node.exe --x",
        f"{quote_if_blank(folder + chr(92) + 'node.exe')} --x {REST}",
        env={"PATH": f"{entry};{SYSTEM_PATH}", "PATHEXT": ".COM;.EXE"},
        files={folder + "\\node.exe": STAND_IN},
        child_report={"module": folder + "\\node.exe"},
    ) for entry, folder in [('"C:\\Tools dir"', "C:\\Tools dir"), ('"C:\\a;b"', "C:\\a;b")]],
    planted_case(
        "a PATH folder whose name has '.' second is searched: C:\\a.b\\bin",
        "A folder name such as a.b is no \"..\": read as one when the full form of the entry is made, it takes "
        "the folder before it away, and C:\\bin is searched instead of C:\\a.b\\bin.",
        "#!node.exe --x",
        f"C:\\a.b\\bin\\node.exe --x {REST}",
        env={"PATH": f"C:\\a.b\\bin;{SYSTEM_PATH}", "PATHEXT": ".COM;.EXE"},
        files={"C:\\a.b\\bin\\node.exe": STAND_IN},
        child_report={"module": "C:\\a.b\\bin\\node.exe"},
    ),
    Case(
        name="a ';' in the launcher's folder never splits it into a folder below the current directory",
        why="The launcher's folder C:\\a;b went unescaped into the ';'-separated list, which made the relative "
            "folder b\\: the b\\python.exe under the current directory ran ahead of the registered Python.",
        files={"C:\\a;b\\tool-script.py": "#!/usr/bin/env python\n", **PLANTED, f"{HERE}\\b\\python.exe": STAND_IN,
               **REGISTERED},
        launcher="C:\\a;b\\tool.exe", cwd=HERE, env={**PATH_WITHOUT_BIN, **TRACE}, registry=PY39,
        child="C:\\py39\\python.exe C:\\a;b\\tool-script.py ",
        child_report={"module": "C:\\py39\\python.exe"},
        trace=["Python on path: <not found>"],
    ),
    planted_case(
        "a PATH of 32,767 characters is searched to its last folder",
        "PATH is read whole, of any length, once; the folder at its very end still serves.",
        "#!/usr/bin/env python",
        f"C:\\bin\\python.exe {REST}",
        installed=["python.exe"], env={"PATH": LONG_PATH, "PATHEXT": ".COM;.EXE"},
        child_report={"module": "C:\\bin\\python.exe"},
        wine_note="a variable keeps at most 32,766 characters: the last, the final ';', is lost before the "
                  "launcher starts",
    ),

    # ---- a relative program path: below the script's folder, never the current directory
    *[Case(
        name=f"{line}: {label}",
        why=why,
        files={VENV_SCRIPT: line + "\n", **PLANTED, "C:\\python.exe": STAND_IN, f"{HERE}\\sub\\tool.exe": STAND_IN,
               **{path: STAND_IN for path in installed}},
        launcher=VENV + "\\Scripts\\tool.exe", cwd=HERE, env={**PATH_WITHOUT_BIN, **TRACE},
        local_ini=local_ini,
        child=child and child + " " + VENV_SCRIPT + " ",
        child_report={"module": installed[0]} if installed else {},
        exit_code=0 if child else 101,
        trace=trace,
    ) for line, label, installed, local_ini, child, trace, why in [
        ("#!..\\python.exe", "the python.exe above the script's folder", [VENV + "\\python.exe"], None, VENV + "\\python.exe", [],
         "The relative path went to the search and to CreateProcessW as written and was taken below the current "
         "directory, where ..\\python.exe is C:\\python.exe: the base install's Scripts form must run the "
         "python.exe above the script's folder, from wherever the user stands."),
        ("#!.\\python.exe -E", "the python.exe beside the script", [VENV + "\\Scripts\\python.exe"], None, VENV + "\\Scripts\\python.exe -E", [],
         "A virtual environment's Scripts form: the python.exe beside the script, not the one in the current "
         "directory; found, it runs by its full path like any program the launcher finds."),
        ("#!..\\a.b\\python.exe", "a folder beside the script's folder whose name has '.' second",
         [VENV + "\\a.b\\python.exe"], None, VENV + "\\a.b\\python.exe", [],
         "A folder name such as a.b is no \"..\": read as one, it takes the folder tool away as well, and the "
         "program is looked for as C:\\envs\\python.exe, which is not there: the start fails with 101."),
        ("#!\"..\\a b\\python.exe\" -E", "a quoted path with a blank, above the script's folder",
         [VENV + "\\a b\\python.exe"], None, f'"{VENV}\\a b\\python.exe" -E',
         [f"run_child: program '..\\a b\\python.exe' is '{VENV}\\a b\\python.exe'"],
         "A program in double quotes is found by the path inside them, and the trace names it without them; "
         "found, it runs by its full path, in quotes again for its blank."),
        ("#!sub\\tool.exe -x", "not there, 101, not the one below the current directory", [], None, None,
         ["run_child: program 'sub\\tool.exe' not found",
          *not_started(f"sub\\tool.exe -x {VENV_SCRIPT} ", "sub\\tool.exe",
                       missing_from_first_line("sub\\tool.exe", VENV_SCRIPT))],
         "A path below a folder without a leading .\\ is relative too. Not there, the command runs as written, "
         "and CreateProcessW took its program below the current directory; it is looked for below the script's "
         "folder again, and the start fails with 101."),
        ("#!mytool", "a py.ini command whose program lies above the script's folder", [VENV + "\\python.exe"], "[commands]\r\nmytool=..\\python.exe -x\r\n", "..\\python.exe -x",
         [f"run_child: program '..\\python.exe' is '{VENV}\\python.exe'"],
         "A py.ini command with a relative program runs as configured, and its program is the one below the "
         "script's folder: CreateProcessW took it below the current directory."),
    ]],

    # ---- the launcher's own folder, PATH entries that name the current directory
    Case(
        name="the launcher's own folder comes first, before PATH and the current directory",
        why="A python.exe beside tool.exe serves #!/usr/bin/env python, ahead of the one on PATH and of the "
            "planted one: the search list begins with the launcher's folder.",
        files={SCRIPT: "#!/usr/bin/env python\n", **PLANTED, "C:\\work\\python.exe": STAND_IN,
               "C:\\bin\\python.exe": STAND_IN},
        cwd=HERE, env=PATH_WITH_BIN,
        child=f"C:\\work\\python.exe {REST}",
        child_report={"module": "C:\\work\\python.exe"},
    ),
    planted_case(
        "a PATH entry \".\" makes the current directory's programs found again",
        "The current directory is left out only because the system put it there; a user who names it on "
        "PATH gets it, in PATH's order.",
        "#!/usr/bin/env python",
        f"{HERE}\\python.exe {REST}",
        env={"PATH": ".;" + SYSTEM_PATH, "PATHEXT": ".COM;.EXE"},
        child_report={"module": f"{HERE}\\python.exe"},
    ),
    planted_case(
        "a PATH entry that is the current directory's full path finds its programs too",
        "The same for an absolute entry, and for a bare name run as written (#!nodejs without PATHEXT).",
        "#!nodejs",
        f"nodejs {REST}",
        unset=["PATHEXT"], env={"PATH": f"{SYSTEM_PATH};{HERE}"},
        child_report={"module": f"{HERE}\\nodejs.exe"},
    ),

    # ---- no program guessed at a blank, none from a drive's current directory
    planted_case(
        "a quoted py.ini path that is missing is not run as a shorter path",
        "The INI reader drops the quotes, and a missing file kept them off: CreateProcessW, given the text alone, "
        "tried C:\\p.exe at the blank and ran it.",
        "#!t1",
        None,
        files={"C:\\p.exe": STAND_IN},
        local_ini='[commands]\r\nt1="C:\\p z\\python.exe"\r\n',
        exit_code=101,
        trace=not_started(f"C:\\p z\\python.exe {REST}", None,
                          missing_from_py_ini("C:\\p z\\python.exe", "t1", "{local_appdata}\\py.ini")),
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "a deleted environment's first line does not run a program at its blank",
        "C:\\old env\\Scripts\\python.exe is gone; CreateProcessW tried C:\\old.exe first and ran it.",
        "#!C:\\old env\\Scripts\\python.exe",
        None,
        files={"C:\\old.exe": STAND_IN},
        exit_code=101,
        trace=not_started(f"C:\\old env\\Scripts\\python.exe {REST}", "C:\\old env\\Scripts\\python.exe"),
        wine_note=SYSTEM_TEXT_NOTE,
    ),
    planted_case(
        "#!C:python.exe is refused: it names drive C's current directory",
        "A drive without a '\\' after it is relative to that drive's current directory, here the folder the "
        "user stands in, whose planted python.exe ran.",
        "#!C:python.exe -x",
        None,
        exit_code=101,
        trace=["Refusing to start 'C:python.exe': a program name with a drive but no backslash after it, or with any "
               "other ':', is looked for in a current directory."],
    ),
]
