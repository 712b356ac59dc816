# SPDX-License-Identifier: MIT
# Shebang lines: virtual commands ("/usr/bin/env python3", "python2.7"),
# commands configured in py.ini or found on the search path behind a Unix
# directory, Windows paths, and lines with nothing after "#!".
#
# 3.9 (64-bit) and 2.7 (32-bit) are registered in folders of their own. A
# virtual command without a version prefers major version 2, so 2.7 answers
# it, while the launcher's own default (no usable shebang) is 3.9. Programs
# on the search path sit in C:\bin or "C:\with blank\bin", which the cases
# that need them put on PATH.
from harness import *

SCRIPT = "C:\\work\\tool-script.py"
PY39 = "C:\\py39\\python.exe"
PY27 = "C:\\py27\\python.exe"
REST = f"{SCRIPT} a1"  # what follows the interpreter and its shebang arguments
BIN = "C:\\bin"
BLANK_BIN = "C:\\with blank\\bin"
SYSTEM_PATH = "C:\\windows\\system32;C:\\windows"


def on_path(folder):
    return {"PATH": f"{folder};{SYSTEM_PATH}"}


def case(name, why, script, child, **fields):
    files = {SCRIPT: script, PY39: STAND_IN_64, PY27: STAND_IN, **fields.pop("files", {})}
    registry = [Reg("HKCU\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39"),
                Reg("HKCU\\Software\\Python\\PythonCore\\2.7\\InstallPath", "", "C:\\py27")]
    env = {"PYLAUNCH_DEBUG": "1", **fields.pop("env", {})}
    fields.setdefault("args", "a1")
    return Case(name=name, why=why, files=files, registry=registry, env=env, child=child, **fields)


def found(command):
    return f"parse_shebang: found command: {command}"


NOT_VIRTUAL = Match("found in builtin_virtual_paths: .*")
PATH_SEARCH = "searching PATH for python executable"
ANY_VALIDATION = Match("validate_version: .*")
ANY_INVENTED = Match("invented shebang: .*")

CASES = [
    # ---- the typical run: a script with "#!/usr/bin/env python3", 3.9 registered, arguments as typed
    Case(name="typical_run",
         why="The everyday case end to end: the virtual command asks for 3, the registry gives 3.9, the "
             "child gets exactly the interpreter, the script and the arguments with their quotes and blanks, "
             "and its exit code comes back.",
         launcher="C:\\Tools\\tool.exe", args='hello "two words" C:\\some\\path\\ --flag=1',
         files={"C:\\Tools\\tool-script.py": b"#!/usr/bin/env python3\nimport sys\n",
                "C:\\Python39\\python.exe": STAND_IN_64},
         registry=[Reg("HKCU\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\Python39")],
         env={"STAND_IN_EXIT": "3"},
         child='C:\\Python39\\python.exe C:\\Tools\\tool-script.py hello "two words" C:\\some\\path\\ --flag=1',
         exit_code=3,
         stderr=[]),

    # ---- virtual commands
    case("env_python3_with_argument",
         "The blank after '#!' is skipped, the command splits at its first blank, and a version means no "
         "search of PATH even for the /usr/bin/env form.",
         b"#! /usr/bin/env python3 -u\n", f"{PY39} -u {REST}",
         env=on_path(BIN), files={BIN + "\\python.exe": STAND_IN},
         trace=["found in builtin_virtual_paths: /usr/bin/env python, command: python3 -u",
                found("python3 -u"), "validate_version: in: 3"],
         absent=[PATH_SEARCH]),
    case("env_python_found_on_path",
         "'/usr/bin/env python' without a version runs python.exe from the search path, quoted for its "
         "blank, and the registry is not read.",
         b"#!/usr/bin/env python\n", f'"{BLANK_BIN}\\python.exe" {REST}',
         env=on_path(BLANK_BIN), files={BLANK_BIN + "\\python.exe": STAND_IN},
         trace=[PATH_SEARCH, f"Python on path: {BLANK_BIN}\\python.exe",
                f"located python on PATH: {BLANK_BIN}\\python.exe"],
         absent=[Match("locating Pythons in .*"), ANY_VALIDATION]),
    case("env_python_not_on_path",
         "Without python.exe on the search path the registered interpreters answer, major version 2 first.",
         b"#!/usr/bin/env python\n", f"{PY27} {REST}",
         env=on_path(BIN),
         trace=[PATH_SEARCH, "Python on path: <not found>"], absent=[ANY_VALIDATION]),
    case("usr_bin_python_never_searches",
         "Only the /usr/bin/env form searches PATH: /usr/bin/python goes to the registry at once, without "
         "validating an empty version.",
         b"#!/usr/bin/python\n", f"{PY27} {REST}",
         env=on_path(BIN), files={BIN + "\\python.exe": STAND_IN},
         trace=["found in builtin_virtual_paths: /usr/bin/python, command: python"],
         absent=[PATH_SEARCH, ANY_VALIDATION]),
    case("usr_local_bin_python_with_version",
         "The third virtual directory, with a two-part version and an argument.",
         b"#!/usr/local/bin/python3.9 -E\n", f"{PY39} -E {REST}",
         trace=["found in builtin_virtual_paths: /usr/local/bin/python, command: python3.9 -E",
                "validate_version: in: 3.9"]),
    case("trailing_white_space_cut",
         "Blanks and tabs at the end of the line are not arguments.",
         b"#!python3 -u \t \r\n", f"{PY39} -u {REST}",
         trace=[found("python3 -u")]),
    case("one_character_argument",
         "An argument of one character is an argument: what the line holds after the version is tested for "
         "being empty, not for being short.",
         b"#!python3 X\n", f"{PY39} X {REST}",
         trace=[found("python3 X")]),

    # ---- not virtual: commands behind a Unix directory, configured or on the search path
    case("two_blanks_after_env",
         "'/usr/bin/env  python3' (two blanks) is no virtual command: the prefix goes, the white space after "
         "it too, and python3 is looked up on the search path with the PATHEXT extensions.",
         b"#!/usr/bin/env  python3\n", f"{BIN}\\python3.exe {REST}",
         env=on_path(BIN), files={BIN + "\\python3.exe": STAND_IN},
         trace=[found(f"{BIN}\\python3.exe")], absent=[NOT_VIRTUAL]),
    case("upper_case_env_with_argument",
         "The virtual prefixes match case-sensitively, the Unix directories ignoring case: /USR/BIN/ENV "
         "python3 is the program python3, and what follows the first blank are its arguments.",
         b"#!/USR/BIN/ENV python3 -u\n", f"{BIN}\\python3.exe -u {REST}",
         env=on_path(BIN), files={BIN + "\\python3.exe": STAND_IN},
         trace=[found(f"{BIN}\\python3.exe")], absent=[NOT_VIRTUAL]),
    # Wine starts a Unix program for a command such as /usr/bin/env (it finds
    # Unix paths ignoring case), where Windows fails to start it; the name
    # here exists on neither.
    case("unknown_command_runs_as_written",
         "A name that is neither configured nor on the search path: the whole text after '#!' is the "
         "command, Unix directory included, and its failure to start is reported with that text.",
         b"#!/usr/local/bin/no-such-python -u\n", None,
         env=on_path(BIN), exit_code=101,
         trace=[found("/usr/local/bin/no-such-python -u"),
                start_failed(f"/usr/local/bin/no-such-python -u {REST}"),
                *missing_from_first_line("/usr/local/bin/no-such-python", SCRIPT)],
         wine_note=SYSTEM_TEXT_NOTE),
    case("unknown_command_trailing_blanks",
         "The trailing blanks are cut from an unknown command too.",
         b"#!x   \n", None,
         env=on_path(BIN), exit_code=101,
         trace=[found("x"), start_failed(f"x {REST}"), *missing_from_first_line("x", SCRIPT)],
         wine_note=SYSTEM_TEXT_NOTE),
    case("configured_command_with_arguments",
         "A py.ini command stands for its configured text exactly as written, blanks and all, before the "
         "shebang's arguments.",
         b"#!/usr/bin/env pip -q\n", f"{PY39}  -m pip -q {REST}",
         local_ini="[commands]\npip=C:\\py39\\python.exe  -m pip\n",
         env=on_path(BLANK_BIN), files={BLANK_BIN + "\\pip.exe": STAND_IN},
         trace=[found("C:\\py39\\python.exe  -m pip")]),
    case("command_on_path_with_blank",
         "Without a configured pip, pip.exe found in a folder with a blank runs as its full path in double "
         "quotes, followed by the arguments.",
         b"#!/usr/bin/env pip -q\n", f'"{BLANK_BIN}\\pip.exe" -q {REST}',
         env=on_path(BLANK_BIN), files={BLANK_BIN + "\\pip.exe": STAND_IN},
         trace=[found(f'"{BLANK_BIN}\\pip.exe"')]),
    case("tab_separates_a_command_name",
         "For a command looked up by name a tab ends the name as a blank does.",
         b"#!/usr/bin/env pip\t-q\n", f"{BIN}\\pip.exe -q {REST}",
         env=on_path(BIN), files={BIN + "\\pip.exe": STAND_IN}),

    # ---- a tab separates words wherever a blank does
    case("env_python_tab_argument_on_path",
         "The version ends at the tab, so there is none and python.exe on the search path runs, with '-u' as "
         "its argument rather than dropped.",
         b"#!/usr/bin/env python\t-u\n", f"{BIN}\\python.exe -u {REST}",
         env=on_path(BIN), files={BIN + "\\python.exe": STAND_IN},
         trace=[PATH_SEARCH], absent=[ANY_VALIDATION]),
    case("env_python_tab_argument_not_on_path",
         "Without python.exe on the search path the registered interpreters answer; a version of '\\t-u' "
         "would end the run with 102 instead.",
         b"#!/usr/bin/env python\t-u\n", f"{PY27} -u {REST}",
         env=on_path(BIN),
         trace=[PATH_SEARCH, "Python on path: <not found>"], absent=[ANY_VALIDATION]),
    case("env_tab_python3",
         "'/usr/bin/env' and 'python3' apart by a tab are the virtual command, not a program named "
         "'/usr/bin/env<tab>python3' run as written.",
         b"#!/usr/bin/env\tpython3 -u\n", f"{PY39} -u {REST}",
         trace=["found in builtin_virtual_paths: /usr/bin/env python, command: python3 -u"]),
    case("env_tab_command_name",
         "Behind '/usr/bin/env' and a tab comes a command name, as behind a blank: the Unix directory goes, "
         "and pip is found on the search path.",
         b"#!/usr/bin/env\tpip -q\n", f"{BIN}\\pip.exe -q {REST}",
         env=on_path(BIN), files={BIN + "\\pip.exe": STAND_IN},
         trace=[found(f"{BIN}\\pip.exe")], absent=[NOT_VIRTUAL]),

    # ---- Windows paths
    case("windows_path_that_exists",
         "A Windows path to an interpreter is looked up like a name; an existing file runs with the line's "
         "arguments.",
         b"#!C:\\envs\\tool\\python.exe -E\n", f"C:\\envs\\tool\\python.exe -E {REST}",
         files={"C:\\envs\\tool\\python.exe": STAND_IN}),
    case("windows_path_that_does_not_exist",
         "A missing one starts nothing: the message shows the whole text and names the program that is missing "
         "and the script whose first line names it.",
         b"#!C:\\envs\\tool\\python.exe -E\n", None,
         exit_code=101,
         trace=[found("C:\\envs\\tool\\python.exe -E"),
                start_failed(f"C:\\envs\\tool\\python.exe -E {REST}"),
                *missing_from_first_line("C:\\envs\\tool\\python.exe", SCRIPT)],
         wine_note=SYSTEM_TEXT_NOTE),

    # ---- nothing after "#!"
    case("bang_and_blanks_only",
         "'#!' and white space name nothing: no line is made up, and the virtual environment answers.",
         b"#! \t \n", "C:\\venv\\Scripts\\python.exe " + REST,
         env={"VIRTUAL_ENV": "C:\\venv"}, files={"C:\\venv\\Scripts\\python.exe": STAND_IN},
         absent=[Match("parse_shebang.*"), ANY_INVENTED]),
    case("bang_alone_without_venv",
         "'#!' alone and no virtual environment: the default interpreter, not the shebang's preference for 2.",
         b"#!\n", f"{PY39} {REST}",
         absent=[Match("parse_shebang.*"), ANY_INVENTED]),
]
