# SPDX-License-Identifier: MIT
# Versions after "python" in a virtual command: digits, optionally "." and
# digits, optionally "t" (the free-threaded build), optionally "-32" or
# "-64", with an optional leading "_d". Anything else ends the run with exit
# code 102 and a message that names the text; an accepted version that no
# registered interpreter matches ends it with 103.
#
# Registered: 2.7 (32-bit), 3.7 (32-bit) and 3.9 (64-bit), each in a folder
# of its own. The rejected versions run without the trace, so that the
# message is the whole of standard error.
from harness import *

SCRIPT = "C:\\work\\tool-script.py"
INSTALLED = {"2.7": ("C:\\py27", STAND_IN), "3.7": ("C:\\py37", STAND_IN), "3.9": ("C:\\py39", STAND_IN_64)}


def runs(version, arguments=""):
    return f"{INSTALLED[version][0]}\\python.exe {arguments}{SCRIPT} a1"


def case(name, why, first_line, child, *, traced=True, **fields):
    files = {SCRIPT: first_line + b"\nimport sys\n"}
    registry = []
    for version, (folder, program) in INSTALLED.items():
        files[folder + "\\python.exe"] = program
        registry.append(Reg(f"HKCU\\Software\\Python\\PythonCore\\{version}\\InstallPath", "", folder))
    env = {"PYLAUNCH_DEBUG": "1"} if traced else {}
    return Case(name=name, why=why, files=files, registry=registry, env=env, args="a1", child=child, **fields)


def invalid(text):
    return [f"Invalid version specification: '{text}'.",
            "In the first line of the script, 'python' needs to be followed by a valid version specifier.",
            "Please check the documentation."]


def rejected(name, why, first_line, text):
    return case(name, why, first_line, None, traced=False, exit_code=102, stderr=invalid(text))


CASES = [
    # ---- accepted
    case("minor_and_32_bit", "'-32' after a two-part version picks the 32-bit 3.7.",
         b"#!python3.7-32", runs("3.7"),
         trace=["validate_version: in: 3.7-32"], arm64_skip=NO_32_BIT_CHILD),
    case("major_and_64_bit", "'-64' after a major version picks the 64-bit 3.x, not the 32-bit 3.7.",
         b"#!python3-64", runs("3.9"),
         trace=["validate_version: in: 3-64"]),
    case("two_part_version", "A two-part version asks for that version exactly.",
         b"#!python2.7 -E", runs("2.7", "-E "),
         trace=["validate_version: in: 2.7"]),
    case("tab_ends_the_version", "A tab ends the version as a blank does: '-u' after it is an argument, "
         "not part of the version, which would then be invalid.",
         b"#!python3\t-u", runs("3.9", "-u "),
         trace=["validate_version: in: 3"]),
    case("digits_without_dot_accepted",
         "'310' is a valid version text; no interpreter matches it, which is exit code 103, not 102.",
         b"#!python310", None, traced=False, exit_code=103,
         stderr=["Requested Python version (310) is not installed"]),
    case("free_threaded_and_bitness",
         "'t' names the free-threaded build, before a bitness and behind /usr/bin/env too: 3.13t-32 is valid "
         "(103, none is installed here), not 102.",
         b"#!/usr/bin/env python3.13t-32", None, traced=False, exit_code=103,
         stderr=["Requested Python version (3.13t-32) is not installed"]),

    # ---- the "_d" forms: checked without the "_d", asked for with it
    case("python_d_alone",
         "'python_d' names no version: accepted, and the registry is asked for '_d' itself.",
         b"#!python_d", None, exit_code=103,
         trace=["found in builtin_virtual_paths: python_d, command: python_d",
                "validate_version: in: _d", "validate_version: Windows _d shebang",
                "validate_version: No version number provided",
                "Requested Python version (_d) is not installed"]),
    case("python_d_with_version",
         "'python_d3.7': the version after '_d' is checked, and '_d3.7' is what is asked for.",
         b"#!python_d3.7", None, exit_code=103,
         trace=["validate_version: Windows _d shebang", "Requested Python version (_d3.7) is not installed"],
         absent=["validate_version: No version number provided"]),

    # ---- rejected, with the whole text after "python" in the message
    rejected("three_parts", "Only one '.' may follow the major version.", b"#!python3.7.1", "3.7.1"),
    rejected("letter_after_dot", "A '.' must be followed by digits.", b"#!python3.x", "3.x"),
    rejected("dot_without_digits", "A '.' at the end has no digits after it.", b"#!python3.", "3."),
    rejected("text_after_bitness", "Nothing may follow '-32'.", b"#!python3-32x", "3-32x"),
    rejected("other_bitness", "Only 32 and 64 are bitnesses.", b"#!python3-16", "3-16"),
    rejected("other_build_tag", "Of the build tags only the free-threaded 't' may follow a version.",
             b"#!python3.13x", "3.13x"),
    rejected("pythonw", "'pythonw' is 'python' with the version 'w'.", b"#!pythonw", "w"),
    rejected("no_leading_digit", "A version starts with a digit.", b"#!python.3", ".3"),
    rejected("underscore_not_d", "A '_' that is not '_d' stays in the text and fails.", b"#!python_x3", "_x3"),
]
