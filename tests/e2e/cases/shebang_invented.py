# SPDX-License-Identifier: MIT
# First lines that are no shebang: the launcher makes one up, naming
# python.exe in the parent of the script's folder, so that a script kept in
# an environment's Scripts folder runs with that environment's interpreter.
# The made-up path stands in double quotes when it holds a blank; when the
# interpreter is not there, nothing starts.
from harness import *

SCRIPT_BODY = b"import sys\nprint(sys.argv)\n"


def case(name, why, launcher, child, *, script=SCRIPT_BODY, interpreter=None, **fields):
    script_path = launcher[:-len(".exe")] + "-script.py"
    files = {script_path: script}
    if interpreter:
        files[interpreter] = STAND_IN
    return Case(name=name, why=why, launcher=launcher, files=files, env={"PYLAUNCH_DEBUG": "1"}, args="a1",
                child=child, **fields)


CASES = [
    case("scripts_folder",
         "The reason for the made-up line: Scripts\\tool.exe runs with the python.exe one folder up.",
         "C:\\envs\\tool\\Scripts\\tool.exe", "C:\\envs\\tool\\python.exe C:\\envs\\tool\\Scripts\\tool-script.py a1",
         interpreter="C:\\envs\\tool\\python.exe",
         trace=["parse_shebang called without a valid shebang import sys "
                "(for argv0 C:\\envs\\tool\\Scripts\\tool-script.py)",
                "invented shebang: #!C:\\envs\\tool\\python.exe",
                "parse_shebang: found command: C:\\envs\\tool\\python.exe"]),
    case("folder_with_blank",
         "A blank in the made-up path: the path is quoted, so that it is taken as one path and not split at "
         "the blank into a command and arguments.",
         "C:\\My Envs\\tool\\Scripts\\tool.exe",
         '"C:\\My Envs\\tool\\python.exe" "C:\\My Envs\\tool\\Scripts\\tool-script.py" a1',
         interpreter="C:\\My Envs\\tool\\python.exe",
         trace=['invented shebang: #!"C:\\My Envs\\tool\\python.exe"',
                'parse_shebang: found command: "C:\\My Envs\\tool\\python.exe"']),
    case("root_folder",
         "A script in the root has no parent folder to go up to: the root's own python.exe.",
         "C:\\tool.exe", "C:\\python.exe C:\\tool-script.py a1",
         interpreter="C:\\python.exe",
         trace=["invented shebang: #!C:\\python.exe"]),
    case("empty_first_line",
         "A script that begins with a line feed has an empty first line, which is no shebang either.",
         "C:\\envs\\tool\\Scripts\\tool.exe", "C:\\envs\\tool\\python.exe C:\\envs\\tool\\Scripts\\tool-script.py a1",
         script=b"\n#!python3\n", interpreter="C:\\envs\\tool\\python.exe",
         trace=["invented shebang: #!C:\\envs\\tool\\python.exe"]),
    case("made_up_interpreter_missing",
         "When the made-up interpreter is not there (a virtual environment, whose python.exe lies in Scripts), "
         "nothing starts, and the message says which folder was looked in and what mends it.",
         "C:\\envs\\tool\\Scripts\\tool.exe", None,
         exit_code=101,
         trace=["invented shebang: #!C:\\envs\\tool\\python.exe",
                start_failed("C:\\envs\\tool\\python.exe C:\\envs\\tool\\Scripts\\tool-script.py a1"),
                *missing_from_made_up_line("C:\\envs\\tool")],
         wine_note=SYSTEM_TEXT_NOTE),
]
