# SPDX-License-Identifier: MIT
"""The child's command line when the active virtual environment runs the script.

The script is empty: it gives no first line, so the launcher goes on to
VIRTUAL_ENV whatever it does with script heads. The child's command line is
the interpreter path (quoted when it holds a blank), the script path (quoted
when it holds a blank), a blank, and the launcher's arguments exactly as
typed."""

from harness import *

VENV = {"C:\\venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""}
ON_VENV = {"VIRTUAL_ENV": "C:\\venv"}
PYTHON = "C:\\venv\\Scripts\\python.exe"
SCRIPT = "C:\\work\\tool-script.py"
# A folder for a launcher path of 256 characters, "...\\tool.exe": its script
# name has 262, and cut to fit 259 characters it would be "...\\tool-script".
LONG_FOLDER = "C:\\" + "\\".join(["d" * 60] * 3) + "\\" + "d" * 61
assert len(LONG_FOLDER + "\\tool.exe") == 256 and len(LONG_FOLDER + "\\tool-script") == 259


def launched_from(folder, name="tool", why=""):
    """A launcher at folder\\name.exe with its script beside it."""
    return Case(
        name=f"launcher in {folder}\\{name}.exe",
        why=why,
        files={**VENV, f"{folder}\\{name}-script.py": b""},
        launcher=f"{folder}\\{name}.exe",
        env=ON_VENV,
        args="a",
        child=f"{PYTHON} {quote_if_blank(folder + chr(92) + name + '-script.py')} a",
        child_report={"module": PYTHON},
    )


def unusual_program_names(rows):
    """Raw command lines whose program name ends unusually: (command line,
    the launcher's arguments, why). The runner names the launcher apart and
    starts it natively, so that the text reaches it as given: Wine's
    CreateProcessW finds no program in a name whose quote is never closed."""
    return [Case(
        name=f"program name in {command_line!r}",
        why=why,
        files=VENV, env=ON_VENV, command_line=command_line, native_start=True,
        child=f"{PYTHON} {SCRIPT} {arguments}",
    ) for command_line, arguments, why in rows]


CASES = [
    Case(
        name="plain arguments",
        why="The basic composition: interpreter, script path, one blank, the arguments.",
        files=VENV, env=ON_VENV, args="a b",
        child=f"{PYTHON} {SCRIPT} a b",
        child_report={"module": PYTHON, "bitness": "32"},
        arm64={"child_report": {"module": PYTHON, "bitness": "64"}},
    ),
    Case(
        name="arguments reach the child exactly as typed",
        why="The launcher interprets nothing: inner quotes, backslashes before quotes, "
            "runs of blanks, tabs and trailing blanks must arrive unchanged, not re-quoted or re-split.",
        files=VENV, env=ON_VENV,
        args='"a b"  c\\"d e\\\\ "f\\\\" \\\\\\"g   h\t\ti "" \'j k\'  ',
        child=f'{PYTHON} {SCRIPT} "a b"  c\\"d e\\\\ "f\\\\" \\\\\\"g   h\t\ti "" \'j k\'  ',
    ),
    Case(
        name="non-ASCII arguments",
        why="The arguments are wide text from GetCommandLineW, never narrowed.",
        files=VENV, env=ON_VENV, args="é ü 工具 \U0001d11e",
        child=f"{PYTHON} {SCRIPT} é ü 工具 \U0001d11e",
    ),
    Case(
        name="no arguments: the text ends in a blank",
        why="The blank after the script path is always there, even with nothing after it.",
        files=VENV, env=ON_VENV,
        child=f"{PYTHON} {SCRIPT} ",
    ),
    Case(
        name="only blanks after the program name",
        why="White space after the program name is skipped; what is left is empty.",
        files=VENV, env=ON_VENV, command_line="{launcher}   \t ",
        child=f"{PYTHON} {SCRIPT} ",
    ),
    Case(
        name="white space before the first argument is skipped",
        why="Blanks and tabs between the program name and the first argument are not passed on.",
        files=VENV, env=ON_VENV, command_line="{launcher} \t  a  b",
        child=f"{PYTHON} {SCRIPT} a  b",
    ),
    *[Case(
        name=f"a {label} after the program name belongs to the first argument",
        why="Only a blank or a tab ends the program name and is skipped after it, as Windows' own parsers read "
            "a command line; skipping line breaks and form feeds as well lost them, and with them an argument "
            "that was only a line break.",
        files=VENV, env=ON_VENV, command_line="{launcher} " + rest,
        child=f"{PYTHON} {SCRIPT} {rest}",
    ) for label, rest in [("line feed", "\nfoo bar"), ("vertical tab and a form feed", "\x0b\x0cx"),
                          ("lone line feed", "\n")]],
    Case(
        name="quoted program name",
        why="A program name in double quotes ends at the closing quote.",
        files=VENV, env=ON_VENV, command_line='"{launcher}" "x y"',
        child=f'{PYTHON} {SCRIPT} "x y"',
    ),
    Case(
        name="text right after the closing quote of the program name",
        why="Nothing is parsed: characters that follow the closing quote directly start the arguments.",
        files=VENV, env=ON_VENV, command_line='"{launcher}"x y',
        child=f"{PYTHON} {SCRIPT} x y",
    ),
    *unusual_program_names([
        ("{launcher}\ta", "a",
         "A tab ends an unquoted program name as a blank does, as the system's own parsers end it: taking the "
         "whole line for the name leaves no arguments."),
        ("{launcher}\targ1 arg2", "arg1 arg2",
         "A caller that joins its command line with a tab: running the name on to the first blank loses "
         "arg1."),
        ('"{launcher}', "",
         "A program name with an opening quote and no closing one takes the whole line: no arguments, and the "
         "child's command line ends in the blank after the script."),
        ('"{launcher} a b', "",
         "Without a closing quote there are no arguments, whatever blanks follow: falling back to the first "
         "blank would pass on 'a b'."),
    ]),
    Case(
        name="venv path with a blank is quoted",
        why="The interpreter path that the launcher builds is quoted when it holds a blank, "
            "or CreateProcessW would take 'C:\\my' as the program.",
        files={"C:\\my venv\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": "C:\\my venv"}, args="a",
        child=f'"C:\\my venv\\Scripts\\python.exe" {SCRIPT} a',
        child_report={"module": "C:\\my venv\\Scripts\\python.exe"},
    ),
    Case(
        name="venv path with non-ASCII characters",
        why="VIRTUAL_ENV is read as wide text.",
        files={"C:\\vénv 工\\Scripts\\python.exe": STAND_IN, "C:\\work\\tool-script.py": b""},
        env={"VIRTUAL_ENV": "C:\\vénv 工"}, args="a",
        child='"C:\\vénv 工\\Scripts\\python.exe" C:\\work\\tool-script.py a',
    ),
    Case(
        name="64-bit interpreter",
        why="The 32-bit launcher starts a 64-bit interpreter just the same.",
        files={"C:\\venv\\Scripts\\python.exe": STAND_IN_64, "C:\\work\\tool-script.py": b""},
        env=ON_VENV, args="a",
        child=f"{PYTHON} {SCRIPT} a",
        child_report={"bitness": "64"},
    ),
    launched_from("C:\\my tools", why="A script path with a blank is quoted; the arguments are not touched."),
    launched_from("C:\\café", why="A launcher in a folder with an é finds its script."),
    launched_from("C:\\über", why="A launcher in a folder with a ü finds its script."),
    launched_from("C:\\工具", why="A launcher in a folder with a CJK character finds its script."),
    launched_from("C:\\a \U0001d11e b", why="A character beyond the BMP (a surrogate pair) survives, "
                  "and the blank makes the script path quoted."),
    launched_from("C:\\work", name="tüül 工", why="Non-ASCII characters and a blank in the launcher's own name."),
    launched_from("C:\\work", name="my.tool",
                  why="Only the last '.' starts the extension: my.tool.exe wraps my.tool-script.py."),
    Case(
        name="launcher without extension, dot in a folder name",
        why="The last '.' of the whole path counts, folders included: C:\\v1.2\\tool wraps C:\\v1-script.py.",
        files={**VENV, "C:\\v1-script.py": b""},
        launcher="C:\\v1.2\\tool", env=ON_VENV, args="a",
        child=f"{PYTHON} C:\\v1-script.py a",
    ),
    Case(
        name="launcher with another extension",
        why="Only the text of the name matters: tool.com wraps tool-script.py.",
        files=VENV, launcher="C:\\work\\tool.com", env=ON_VENV, args="a",
        child=f"{PYTHON} {SCRIPT} a",
    ),
    Case(
        name="a script name too long for a path is refused whole, not cut",
        why="A launcher path of 256 characters gives a script name of 262: cut to fit 259 characters it names "
            "'...\\tool-script', which lies there and must not run; the run ends with 105 naming the whole name "
            "and saying why: the file is not missing, its name is too long.",
        files={**VENV, LONG_FOLDER + "\\tool-script": b""},
        launcher=LONG_FOLDER + "\\tool.exe", env=ON_VENV, args="a",
        child=None,
        exit_code=105,
        stderr=[f"Script file '{LONG_FOLDER}\\tool-script.py' is too long for a path."],
    ),
]
