# SPDX-License-Identifier: MIT
# The head of the wrapped script as text: byte order markers, line ends, the
# size of the first line, and heads that give no line at all.
#
# Every script that is read says "#!python3 -E" (or more after it): when its
# first line was decoded, the child runs the registered 3.9 with -E; when it
# was not, the launcher falls back to the default interpreter, the same 3.9
# without -E. So the child's command line alone tells whether the line came
# through, and the trace tells why. A "#!" line is read whole however long,
# as long as the head's 2048 bytes hold its line end; any other first line
# only up to 255 characters.
from harness import *

SCRIPT = "C:\\work\\tool-script.py"
PY39 = "C:\\py39\\python.exe"
WITH_E = f"{PY39} -E {SCRIPT} a1"  # the first line was read
DEFAULT = f"{PY39} {SCRIPT} a1"    # it was not: the default interpreter


def case(name, why, script, child, **fields):
    files = {SCRIPT: script, PY39: STAND_IN_64, **fields.pop("files", {})}
    registry = [Reg("HKCU\\Software\\Python\\PythonCore\\3.9\\InstallPath", "", "C:\\py39")]
    env = {"PYLAUNCH_DEBUG": "1", **fields.pop("env", {})}
    return Case(name=name, why=why, files=files, registry=registry, env=env, args="a1", child=child, **fields)


def utf16le(text):
    return text.encode("utf-16-le")


def utf16be(text):
    return text.encode("utf-16-be")


def utf32le(text):
    return text.encode("utf-32-le")


def utf32be(text):
    return text.encode("utf-32-be")


LINE = "#!python3 -E\n"
FOUND = "parse_shebang: found command: python3 -E"
NO_MARKER = "maybe_handle_shebang: BOM not found, using UTF-8"
NO_LINE_END = "maybe_handle_shebang: No line terminator found"


HEAD_TOO_SHORT = f"The first line of '{SCRIPT}' does not end within its first 2048 bytes."
VENV_PYTHON = "C:\\venv\\Scripts\\python.exe"
UNIT_PYTHON = "C:\\上\\python.exe"
UNIT_LINE = f"#!{UNIT_PYTHON} -X \u0a41\u010d\n"
UNIT_CHILD = f"{UNIT_PYTHON} -X \u0a41\u010d {SCRIPT} a1"


def marker(code_page):
    return f"maybe_handle_shebang: BOM found, code page {code_page}"


def read(count):
    return f"maybe_handle_shebang: read {count} bytes"


CASES = [
    # ---- byte order markers: each encoding decodes the same line
    case("utf8_without_marker",
         "The common script: no marker means UTF-8 from byte 0.",
         LINE.encode() + b"print()\n", WITH_E,
         trace=[read(21), NO_MARKER, FOUND]),
    case("utf8_with_marker",
         "The marker must be skipped; read as part of the line, '#!' would not be at the start.",
         hex_bytes("ef bb bf") + LINE.encode(), WITH_E,
         trace=[marker(65001), FOUND]),
    case("utf8_non_ascii_arguments",
         "UTF-8 goes through the system's converter, not byte by byte into code units.",
         "#!python3 -E -X é€\n".encode(), f"{PY39} -E -X é€ {SCRIPT} a1",
         trace=[NO_MARKER, "parse_shebang: found command: python3 -E -X é€"]),
    case("utf16le_with_marker",
         "UTF-16LE is converted by the launcher itself: low byte first.",
         hex_bytes("ff fe") + utf16le(LINE), WITH_E,
         trace=[marker(1200), FOUND]),
    case("utf16be_with_marker",
         "UTF-16BE: each pair swapped; its line end byte is the second of its unit.",
         hex_bytes("fe ff") + utf16be(LINE), WITH_E,
         trace=[marker(1201), FOUND]),
    case("utf32le_marker_before_utf16le",
         "FF FE 00 00 begins like the UTF-16LE marker; taken as UTF-16LE the line would start with NUL and a "
         "made-up line would run instead.",
         hex_bytes("ff fe 00 00") + utf32le(LINE), WITH_E,
         trace=[marker(12000), FOUND], absent=[Match("invented shebang: .*")]),
    case("utf32be_with_marker",
         "UTF-32BE: bytes 2 and 3 of each unit make the character.",
         hex_bytes("00 00 fe ff") + utf32be(LINE), WITH_E,
         trace=[marker(12001), FOUND]),
    case("utf32_keeps_low_16_bits",
         "A character above U+FFFF in UTF-32 keeps only its low 16 bits (U+1F600 becomes U+F600); no "
         "surrogate pair is made and nothing else of the line is lost.",
         hex_bytes("ff fe 00 00") + utf32le("#!python3 -E -X \U0001F600\n"), f"{PY39} -E -X \uF600 {SCRIPT} a1",
         trace=[marker(12000)]),
    case("leading_zero_byte_is_no_marker",
         "Only 00 00 FE FF is a marker: a head that merely begins with a zero byte is UTF-8, so its first "
         "line (here empty text before the NUL) is no shebang and one is made up.",
         b"\x00" + LINE.encode(), "C:\\python.exe C:\\work\\tool-script.py a1",
         files={"C:\\python.exe": STAND_IN},
         trace=[NO_MARKER, f"parse_shebang called without a valid shebang  (for argv0 {SCRIPT})",
                "invented shebang: #!C:\\python.exe"]),
] + [
    # ---- a line end is a whole LF or CR unit, never a byte 0A or 0D inside a longer one
    case(f"{name}_bytes_0a_0d_inside_characters",
         "上 (U+4E0A), ੁ (U+0A41) and č (U+010D) each hold a byte 0A or 0D; taken for a line end, the first "
         "cuts the line to '#!C:\\' and runs that, or the line is refused and the default runs.",
         marker_bytes + encode(UNIT_LINE), UNIT_CHILD,
         files={UNIT_PYTHON: STAND_IN},
         trace=[marker(code_page), f"run_child: about to run '{UNIT_CHILD}'"])
    for name, marker_bytes, encode, code_page in [
        ("utf16le", hex_bytes("ff fe"), utf16le, 1200),
        ("utf16be", hex_bytes("fe ff"), utf16be, 1201),
        ("utf32le", hex_bytes("ff fe 00 00"), utf32le, 12000),
        ("utf32be", hex_bytes("00 00 fe ff"), utf32be, 12001),
    ]
] + [
    # ---- line ends
    case("crlf_line_end",
         "CR LF ends the line at the CR; no CR may stay in the command or its arguments.",
         b"#!python3 -E\r\nprint()\r\n", WITH_E,
         trace=[FOUND]),
    case("lone_cr_line_end",
         "A carriage return alone also ends the line.",
         b"#!python3 -E\rprint()\r", WITH_E,
         trace=[FOUND]),
    case("one_line_without_line_end",
         "A script of one line with no line end gives no first line: no shebang is read and none is made up.",
         LINE.rstrip("\n").encode(), DEFAULT,
         trace=[read(12), NO_MARKER, NO_LINE_END], absent=[Match("invented shebang: .*")]),
    case("one_line_of_2048_bytes_without_line_end",
         "A #! line that the 2048 bytes of the head cannot hold names an interpreter that the launcher cannot "
         "read: the run ends with 105 naming the script, before anything starts, and the active virtual "
         "environment does not run in its place.",
         b"#!python3 -E " + b"x" * 3000 + b"\n", None,
         files={VENV_PYTHON: STAND_IN}, env={"VIRTUAL_ENV": "C:\\venv"}, exit_code=105,
         trace=[read(2048), NO_MARKER, NO_LINE_END, HEAD_TOO_SHORT], absent=[Match("run_child.*")]),
    case("utf16le_no_line_end_in_2048_bytes",
         "The same behind a UTF-16LE marker: the text begins with #! once decoded.",
         hex_bytes("ff fe") + utf16le("#!python3 -E " + "x" * 1100), None,
         exit_code=105, trace=[marker(1200), NO_LINE_END, HEAD_TOO_SHORT]),
    case("no_shebang_and_no_line_end_in_2048_bytes",
         "A head without a line end that does not begin with #! names no interpreter: no first line, as a "
         "short one, and the default runs.",
         b"import sys " + b"x" * 3000 + b"\n", DEFAULT,
         trace=[read(2048), NO_MARKER, NO_LINE_END], absent=[HEAD_TOO_SHORT, Match("invented shebang: .*")]),
    case("empty_script",
         "An empty script: nothing to decode, the default interpreter runs.",
         b"", DEFAULT,
         trace=[read(0), NO_MARKER, NO_LINE_END]),
    case("only_utf8_marker",
         "A script of only the UTF-8 marker: the marker is found and then no line end after it.",
         hex_bytes("ef bb bf"), DEFAULT,
         trace=[read(3), marker(65001), NO_LINE_END]),

    # ---- the size of the first line
    case("utf8_shebang_line_of_300",
         "A #! line longer than 255 characters names its interpreter as a short one does: it runs, with the "
         "whole line, and not the default in its place.",
         f"#!{PY39} -E -X{'a' * 273}\n".encode(), f"{PY39} -E -X{'a' * 273} {SCRIPT} a1",
         trace=[NO_MARKER]),
    case("utf16le_shebang_line_of_300",
         "The launcher's own conversion reads a long #! line whole too.",
         hex_bytes("ff fe") + utf16le(f"#!{PY39} -E -X{'a' * 273}\n"), f"{PY39} -E -X{'a' * 273} {SCRIPT} a1",
         trace=[marker(1200)]),
    case("utf8_shebang_line_of_2048_bytes",
         "The longest #! line: its line feed is the head's last byte.",
         b"#!python3 -E -X" + b"a" * 2032 + b"\n" + b"print()\n", f"{PY39} -E -X{'a' * 2032} {SCRIPT} a1",
         trace=[read(2048), NO_MARKER]),
    case("no_shebang_line_of_300",
         "A first line that is no shebang keeps its limit of 255 characters: a longer one gives no first line, "
         "so none is made up and the default runs.",
         b"import sys  # " + b"x" * 286 + b"\n", DEFAULT,
         files={"C:\\python.exe": STAND_IN},
         trace=[NO_MARKER], absent=[NO_LINE_END, Match("parse_shebang.*"), Match("invented shebang: .*")]),
]
