# SPDX-License-Identifier: MIT
"""Configuration: the commands and defaults of the two py.ini files, the
"py_" variables, and the search along the search path for a shebang command.

The global py.ini lies beside the launcher (C:\\work\\py.ini), the local one
in the per-user local application data folder. The global file is read
first and the local one second, so a local command replaces a global one of
the same name; for defaults the local file is asked first.
"""

import re

from harness import *

SCRIPT = "C:\\work\\tool-script.py"
GLOBAL_INI = "C:\\work\\py.ini"
RUN = " C:\\work\\tool-script.py "  # what follows the command on the child's command line
TRACE = {"PYLAUNCH_DEBUG": "1"}
# A search path of the test's own folder and the system's.
SEARCH = {"PATH": "C:\\bin;C:\\windows\\system32;C:\\windows", "PATHEXT": ".COM;.EXE;.BAT"}


def head(line):
    return {SCRIPT: line + "\n"}


def core(version, install_path, view=64):
    return Reg(f"HKLM\\Software\\Python\\PythonCore\\{version}\\InstallPath", "", install_path, view=view)


def commands(*lines):
    return "[commands]\r\n" + "".join(line + "\r\n" for line in lines)


# Three registered versions for the defaults, each its own stand-in.
VERSIONS = {"C:\\py37\\python.exe": STAND_IN_64, "C:\\py38\\python.exe": STAND_IN_64,
            "C:\\py39\\python.exe": STAND_IN_64}
VERSION_KEYS = [core("3.7", "C:\\py37"), core("3.8", "C:\\py38"), core("3.9", "C:\\py39")]

# A program with a blank in its path, for the values that the INI reader
# gives back without the quote at each end.
TOOL = "C:\\Program Files\\Tool\\tool.exe"


def configured(name, value, child, why):
    """#!mytool -x with mytool=value in the local py.ini: what the child's
    command line begins with (the script path and its argument follow)."""
    return Case(
        name=name,
        why=why,
        files={**head("#!mytool -x"), TOOL: STAND_IN, "C:\\bin\\run.exe": STAND_IN},
        local_ini=commands(f"mytool={value}"),
        args="a",
        child=f"{child} -x{RUN}a",
    )


def unusable_path(name, value, files, why):
    """A quoted value that names no program: nothing starts, and the message
    names the whole value as the missing program, never a shorter one."""
    return Case(
        name=name,
        why=why,
        files={**head("#!mytool"), **files},
        local_ini=commands(f'mytool="{value}"'),
        args="a",
        child=None,
        exit_code=101,
        stderr=[start_failed(f"{value}{RUN}a"), *missing_from_py_ini(value, "mytool", "{local_appdata}\\py.ini")],
        wine_note=SYSTEM_TEXT_NOTE,
    )


HUNDRED = commands(*(f"n{i:03}=C:\\bin\\global.exe {i:03}" for i in range(100)))
# 100 names of 20 characters: 2100 characters of names with their terminators.
MANY_NAMES = commands(*(f"command_name_{i:03}_pad=C:\\bin\\global.exe {i:03}" for i in range(100)))
LONG_COMMAND = "C:\\bin\\global.exe " + "x" * (1023 - len("C:\\bin\\global.exe "))
TOO_LONG_COMMAND = "C:\\bin\\local.exe " + "y" * (1300 - len("C:\\bin\\local.exe "))
# A program path of 1023 characters with a blank, the longest a command holds:
# in double quotes it takes 1025 characters and the terminator.
LONG_TOOL_FOLDER = "C:\\long dir" + "".join("\\" + "d" * 200 for _ in range(4))
LONG_TOOL = LONG_TOOL_FOLDER + "\\" + "t" * (1023 - len(LONG_TOOL_FOLDER) - len("\\.exe")) + ".exe"

# A launcher folder of 253 characters: the folder with "\\py.ini" (260) does
# not fit 259 characters. A script name formed beside it would not fit
# either, so the launcher has no extension and the folder's name holds the
# last '.': C:\\t.ddd...\\t runs C:\\t-script.py.
LONG_FOLDER = "C:\\t." + "d" * 248

CASES = [
    # ---- commands
    Case(
        name="a local command replaces the global one of the same name in other letter case",
        why="Names match ignoring ASCII case and the file read second wins; a case-sensitive match keeps "
            "both entries and runs the global command.",
        files={**head("#!mytool -x"), GLOBAL_INI: commands("MyTool=C:\\bin\\global.exe --global"),
               "C:\\bin\\global.exe": STAND_IN, "C:\\bin\\local.exe": STAND_IN},
        local_ini=commands("MYTOOL=C:\\bin\\local.exe --local"),
        child="C:\\bin\\local.exe --local -x" + RUN,
    ),
    Case(
        name="a blank local value keeps the global command",
        why="A blank value stores nothing; storing it replaces a working command with an empty one.",
        files={**head("#!mytool"), GLOBAL_INI: commands("mytool=C:\\bin\\global.exe --global"),
               "C:\\bin\\global.exe": STAND_IN},
        local_ini=commands("mytool=", "other=\" \""),
        child="C:\\bin\\global.exe --global" + RUN,
    ),
    Case(
        name="a name only the local file has is a command too",
        why="Names that the global file lacks are appended, not dropped.",
        files={**head("#!/usr/bin/env localonly arg"), GLOBAL_INI: commands("mytool=C:\\bin\\global.exe"),
               "C:\\bin\\local.exe": STAND_IN},
        local_ini=commands("localonly=C:\\bin\\local.exe"),
        child="C:\\bin\\local.exe arg" + RUN,
    ),
    Case(
        name="a configured command wins over a program of that name on the search path",
        why="The command table is asked before the search path.",
        files={**head("#!rtool"), GLOBAL_INI: commands("rtool=C:\\cfg\\configured.exe"),
               "C:\\bin\\rtool.exe": STAND_IN, "C:\\cfg\\configured.exe": STAND_IN},
        env=SEARCH,
        child="C:\\cfg\\configured.exe" + RUN,
    ),
    Case(
        name="a Windows path in the first line is a command name too: the configured command runs instead",
        why="The line's first word is looked up in the table before the program it names is looked for, drive "
            "and folders included, and even when that program exists; a table asked only for bare names would "
            "run the interpreter written in the line.",
        files={**head("#!C:\\py312\\python.exe -E"),
               GLOBAL_INI: commands("C:\\py312\\python.exe=C:\\py313\\python.exe -I"),
               "C:\\py312\\python.exe": STAND_IN, "C:\\py313\\python.exe": STAND_IN},
        child="C:\\py313\\python.exe -I -E" + RUN,
    ),
    Case(
        name="the 101st name is dropped; later known names still take their values",
        why="A full table drops new names with a trace but must go on reading: the local value of n050 "
            "still replaces the global one.",
        files={**head("#!n050"), GLOBAL_INI: HUNDRED, "C:\\bin\\global.exe": STAND_IN,
               "C:\\bin\\local.exe": STAND_IN},
        local_ini=commands("n100=C:\\bin\\local.exe new", "n050=C:\\bin\\local.exe changed"),
        env=TRACE,
        child="C:\\bin\\local.exe changed" + RUN,
        trace=["can't add n100 = 'C:\\bin\\local.exe new': no room"],
    ),
    Case(
        name="100 commands of 20-character names: the last one runs",
        why="Every name of the section is read, however long the list of names: read into a buffer of 1024 "
            "characters, the list is cut after 48 names, and the 49th and later end with 101.",
        files={**head("#!command_name_099_pad"), GLOBAL_INI: MANY_NAMES, "C:\\bin\\global.exe": STAND_IN},
        env=TRACE,
        child="C:\\bin\\global.exe 099" + RUN,
        absent=[Match(".*not enough space.*")],
    ),
    Case(
        name="a value of exactly 1023 characters runs whole and is not traced as not fitting",
        why="1023 characters are the longest value kept: read into a buffer one unit larger, it is told from a "
            "longer one cut to fit, and must not lose its last character.",
        files={**head("#!long"), GLOBAL_INI: commands("long=" + LONG_COMMAND), "C:\\bin\\global.exe": STAND_IN},
        env=TRACE,
        child=LONG_COMMAND + RUN,
        absent=[Match(".*not enough space.*")],
    ),
    Case(
        name="a command value of 1300 characters ends with 101 naming it; nothing runs in its place",
        why="A value cut to fit runs a command line that lost its end; the local value that does not fit must "
            "neither run cut nor leave the global command of that name, or the program of that name on the "
            "search path, to run instead.",
        files={**head("#!pip -q"), GLOBAL_INI: commands("pip=C:\\bin\\global.exe"), "C:\\bin\\global.exe": STAND_IN,
               "C:\\bin\\local.exe": STAND_IN, "C:\\bin\\pip.exe": STAND_IN},
        local_ini=commands("pip=" + TOO_LONG_COMMAND),
        env=SEARCH,
        child=None,
        exit_code=101,
        stderr=["The value of the command 'pip' in '{local_appdata}\\py.ini' is too long: it has more than 1023 "
                "characters."],
    ),
    # The INI reader takes a quote off each end of a value that begins and ends with one.
    configured("a quoted program path with a blank gets its quotes back", f'"{TOOL}"', f'"{TOOL}"',
               why="Passed on bare, the path would be split at its blank (on Windows C:\\Program.exe is tried "
                   "first and the child's first argument is Files\\Tool\\tool.exe). Wine quotes the program path "
                   "for the child itself, so only the launcher's own trace line shows the fault."),
    configured("a quoted program path without .exe gets its quotes back", f'"{TOOL[:-4]}"', f'"{TOOL[:-4]}"',
               why="A program path without its .exe names a program too, as the system adds .exe: without its "
                   "quotes it starts the same program, but on Windows with Files\\Tool\\tool as the child's "
                   "first argument."),
    configured("a program path in single quotes runs in double quotes", f"'{TOOL}'", f'"{TOOL}"',
               why="Single quotes are taken off as well; given back they would quote nothing for the system, so "
                   "the program path goes in double quotes."),
    configured("a value whose last argument is quoted gets both end quotes back", f'"{TOOL}" --out "C:\\a b"',
               f'"{TOOL}" --out "C:\\a b"',
               why="Quotes that do not enclose the whole value are still the first and the last character: "
                   "without them the command is 'tool.exe\" --out \"C:\\a b' and fails to start."),
    configured("a quoted command line runs as the reader gave it", '"C:\\bin\\run.exe -u"', "C:\\bin\\run.exe -u",
               why="A whole command line in quotes names no program file: it runs as the reader gave it, "
                   "program and argument apart, not as one quoted program name."),
    configured("a program path with a blank written without quotes runs quoted", TOOL, f'"{TOOL}"',
               why="Bare, the system would try C:\\Program.exe first, a program nobody configured; as a whole "
                   "the value names the program file, so it goes in double quotes."),
    *[Case(
        name=f"an unquoted configured path with blanks: {value}",
        why=why,
        files={**head("#!mytool -y"), TOOL: STAND_IN, "C:\\Tools\\tool.exe": STAND_IN,
               "C:\\Tools\\my tool.exe": STAND_IN, "C:\\Tools\\my.exe": STAND_IN_64, "C:\\Program.exe": STAND_IN_64},
        local_ini=commands(f"mytool={value}"),
        child=f"{command} -y{RUN}",
        child_report={"module": module},
    ) for value, command, module, why in [
        (f"{TOOL} --flag", f'"{TOOL}" --flag', TOOL,
         "The blank inside the folder goes on with the path, the one before --flag does not: the program is "
         "tool.exe, never C:\\Program.exe, and it goes in double quotes for the child's own runtime."),
        ("C:\\Tools\\tool.exe conf\\x.ini", "C:\\Tools\\tool.exe conf\\x.ini", "C:\\Tools\\tool.exe",
         "A relative path after the program's .exe is its argument."),
        ("C:\\Tools\\my tool.exe -x", '"C:\\Tools\\my tool.exe" -x', "C:\\Tools\\my tool.exe",
         "Longest first: my tool.exe, never the planted C:\\Tools\\my.exe that a cut at the first blank finds."),
    ]],
    Case(
        name="a program path of 1023 characters with a blank runs quoted whole",
        why="The quoted form of the longest command a table entry holds needs 1026 units with its terminator; a "
            "buffer one unit shorter leaves it empty, and the child's command line then begins with the "
            "shebang's arguments.",
        files={**head("#!mytool -x"), LONG_TOOL: STAND_IN},
        local_ini=commands(f"mytool={LONG_TOOL}"),
        env=TRACE,
        args="a",
        child=None,
        exit_code=101,
        trace=[f'parse_shebang: found command: "{LONG_TOOL}"',
               f"run_child: about to run '\"{LONG_TOOL}\" -x{RUN}a'",
               # The message keeps within 1023 characters by cutting the command line, not the reason.
               Match(re.escape(start_failed(f'"{LONG_TOOL}" -x{RUN}a', "x" * 15)[:800]) + r".*\.\.\.' \(cut\): "
                     r"(Path not found|File not found|Invalid name)\.")],
        absent=[Match("The program .*"), Match("Unable to create process.{1000,}")],
        wine_note="Wine's CreateProcessW refuses a program path this long, with one error or another of a path it "
                  "cannot find: the start fails with 101, so the case checks the command line in the launcher's own "
                  "trace lines; the file is there, so no line calls it missing.",
    ),
    configured("a quoted program path followed by arguments runs as written", f'"{TOOL}" --flag',
               f'"{TOOL}" --flag',
               why="A value that does not end in a quote comes back as written, and must run exactly so, not "
                   "quoted a second time."),
    Case(
        name="a quoted relative program path with a blank gets its quotes back from any current directory",
        why="Whether the path names a program is decided below the script's folder, where the program is then "
            "looked for, not in the current directory: tested there, the quotes stay off, the command is split "
            "at its blank and 'sub' is not found.",
        files={**head("#!mytool -x"), "C:\\work\\sub dir\\tool.exe": STAND_IN, "C:\\here": None},
        local_ini=commands('mytool="sub dir\\tool.exe"'),
        cwd="C:\\here",
        args="a",
        child='"sub dir\\tool.exe" -x' + RUN + "a",
    ),
    unusable_path("a quoted folder with a blank is no program", "C:\\Program Files\\Tool",
                  {TOOL: STAND_IN},
                  "Only a file is a program path: quoting a folder's name would hide that the command names no "
                  "program."),
    unusable_path("a quoted path with a blank that does not exist is no program, nor a shorter one", TOOL,
                  {"C:\\Program.exe": STAND_IN},
                  "Nothing is there: the command names that one program, and C:\\Program.exe, which the system "
                  "would try at the blank, must not run."),

    Case(
        name="a launcher folder too long for \\py.ini: no global file, its commands unused",
        why="The folder and \\py.ini do not fit 259 characters, so the global path is passed over, not cut to "
            "'...\\py.in' or read past its buffer: the trace names the whole path as too long, and the py.ini "
            "lying there gives no command, so the shebang's command comes from the search path.",
        files={"C:\\t-script.py": "#!/usr/bin/env mytool\n",
               LONG_FOLDER + "\\py.ini": commands("mytool=C:\\bin\\global.exe --global"),
               "C:\\bin\\global.exe": STAND_IN, "C:\\bin\\mytool.exe": STAND_IN},
        launcher=LONG_FOLDER + "\\t",
        env={**SEARCH, **TRACE},
        child="C:\\bin\\mytool.EXE C:\\t-script.py ",
        trace=[f"File '{LONG_FOLDER}\\py.ini' is too long for a path", "Using wrapped script file 'C:\\t-script.py'"],
        absent=[Match("Using global configuration file .*")],
    ),

    # ---- the search path
    Case(
        name="PATHEXT order: .COM before .EXE",
        why="Each extension is tried in the order of PATHEXT; trying .EXE first runs the wrong program.",
        files={**head("#!rtool"), "C:\\bin\\rtool.com": STAND_IN, "C:\\bin\\rtool.exe": STAND_IN_64},
        env={**SEARCH, **TRACE},
        child="C:\\bin\\rtool.COM" + RUN,
        child_report={"bitness": "32"},
        # Both stand-ins are one program in the ARM64 bed: the module tells which file ran.
        arm64={"child_report": {"module": "C:\\bin\\rtool.com"}},
        trace=["parse_shebang: found command: C:\\bin\\rtool.COM"],
    ),
    Case(
        name="PATHEXT unset: a name without '.' is not found",
        why="A name without '.' is searched only with the extensions of PATHEXT, never bare, so without "
            "PATHEXT the command stays as written.",
        files={**head("#!rtool"), "C:\\bin\\rtool.exe": STAND_IN, "C:\\bin\\rtool": STAND_IN},
        env={"PATH": SEARCH["PATH"], **TRACE},
        unset=["PATHEXT"],
        # Run as written: CreateProcessW itself then finds rtool.exe.
        child="rtool" + RUN,
        trace=["parse_shebang: found command: rtool"],
        absent=["parse_shebang: found command: C:\\bin\\rtool",
                "parse_shebang: found command: C:\\bin\\rtool.exe"],
    ),
    Case(
        name="a name with '.' is searched as written",
        why="No PATHEXT extension is added to a name that holds a '.'.",
        files={**head("#!rtool.exe -q"), "C:\\bin\\rtool.exe": STAND_IN, "C:\\bin\\rtool.exe.com": STAND_IN_64},
        env={**SEARCH, **TRACE},
        child="C:\\bin\\rtool.exe -q" + RUN,
        trace=["parse_shebang: found command: C:\\bin\\rtool.exe"],
    ),
    Case(
        name="a program found in a folder with a blank runs quoted",
        why="A search result with a blank heads the child's command line and must be in double quotes.",
        files={**head("#!/usr/bin/env rtool -q"), "C:\\my bin\\rtool.exe": STAND_IN},
        env={"PATH": "C:\\my bin;C:\\windows\\system32;C:\\windows", "PATHEXT": ".EXE"},
        child='"C:\\my bin\\rtool.EXE" -q' + RUN,
    ),

    # ---- defaults
    Case(
        name="py_python3 beats both files",
        why="The environment is asked before the files; the trace names it as the source.",
        files={**head("#!python3"), **VERSIONS, GLOBAL_INI: "[defaults]\r\npython3=3.9\r\n"},
        registry=VERSION_KEYS,
        local_ini="[defaults]\r\npython3=3.8\r\n",
        env={**TRACE, "py_python3": "3.7"},
        child="C:\\py37\\python.exe" + RUN,
        trace=["found configured value 'python3=3.7' in environment"],
    ),
    Case(
        name="an empty py_python3 is not seen: the local file is asked",
        why="An empty variable counts as none; taking it as a value skips the files.",
        files={**head("#!python3"), **VERSIONS, GLOBAL_INI: "[defaults]\r\npython3=3.9\r\n"},
        registry=VERSION_KEYS,
        local_ini="[defaults]\r\npython3=3.8\r\n",
        env={**TRACE, "py_python3": ""},
        child="C:\\py38\\python.exe" + RUN,
        trace=["found configured value 'python3=3.8' in {local_appdata}\\py.ini"],
    ),
    Case(
        name="the global file answers when the local one has no value",
        why="The global file is the last place asked, with its path as the source.",
        files={**head("#!python3"), **VERSIONS, GLOBAL_INI: "[Defaults]\r\nPYTHON3=3.7\r\n"},
        registry=VERSION_KEYS,
        local_ini="[defaults]\r\npython=3.8\r\npython3=\r\n",
        env=TRACE,
        child="C:\\py37\\python.exe" + RUN,
        trace=["found configured value 'python3=3.7' in C:\\work\\py.ini"],
    ),
    Case(
        name="the default path reads the key python, not python3",
        why="The default choice looks up 'python'; a major version's key does not answer it.",
        files={SCRIPT: "#!\n", **VERSIONS, GLOBAL_INI: "[defaults]\r\npython3=3.7\r\npython=3.8\r\n"},
        registry=VERSION_KEYS,
        env=TRACE,
        child="C:\\py38\\python.exe" + RUN,
        trace=["found configured value 'python=3.8' in C:\\work\\py.ini"],
    ),
]
