# SPDX-License-Identifier: MIT
# The head of the wrapped script as text: byte order markers, line ends, the
# size of the first line, and heads that give no line at all.
#
# Every script that is read says "#!python3 -E" (or more after it): when its
# first line was decoded, the child runs the registered 3.9 with -E; when it
# was not, the launcher falls back to the default interpreter, the same 3.9
# without -E. So the child's command line alone tells whether the line came
# through, and the trace tells why.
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

    # ---- a line end inside a longer code unit: the unit-size checks
    # U+0A41 holds the byte 0A; where it falls depends on the encoding.
    case("utf16le_line_end_at_odd_offset",
         "The first 0A byte is the high byte of U+0A41: no line end, and the check says so with its count.",
         hex_bytes("ff fe") + utf16le("#!python3 \u0a41\n"), DEFAULT,
         trace=[marker(1200), "UTF-16LE, but an odd number of bytes: 23"],
         absent=[Match("parse_shebang.*")]),
    case("utf16be_line_end_at_even_offset",
         "The same in UTF-16BE; only this message carries the routine's name.",
         hex_bytes("fe ff") + utf16be("#!python3 \u0a41\n"), DEFAULT,
         trace=[marker(1201), "maybe_handle_shebang: UTF-16BE, but an odd number of bytes: 21"],
         absent=[Match("parse_shebang.*")]),
    case("utf32le_line_end_inside_unit",
         "UTF-32LE: a 0A byte in the second byte of a unit is no line end.",
         hex_bytes("ff fe 00 00") + utf32le("#!python3 \u0a41\n"), DEFAULT,
         trace=[marker(12000), "UTF-32LE, but not divisible by 4: 45"],
         absent=[Match("parse_shebang.*")]),
    case("utf32be_line_end_inside_unit",
         "UTF-32BE: a 0A byte in the third byte of a unit is no line end.",
         hex_bytes("00 00 fe ff") + utf32be("#!python3 \u0a41\n"), DEFAULT,
         trace=[marker(12001), "UTF-32BE, but not divisible by 4: 43"],
         absent=[Match("parse_shebang.*")]),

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
    case("no_line_end_in_2048_bytes",
         "One read of at most 2048 bytes: a first line longer than that has no line end in the head.",
         b"#!python3 -E " + b"x" * 3000 + b"\n", DEFAULT,
         trace=[read(2048), NO_MARKER, NO_LINE_END]),
    case("empty_script",
         "An empty script: nothing to decode, the default interpreter runs.",
         b"", DEFAULT,
         trace=[read(0), NO_MARKER, NO_LINE_END]),
    case("only_utf8_marker",
         "A script of only the UTF-8 marker: the marker is found and then no line end after it.",
         hex_bytes("ef bb bf"), DEFAULT,
         trace=[read(3), marker(65001), NO_LINE_END]),

    # ---- the size of the first line: 256 code units with the terminator's
    case("utf8_line_of_255",
         "The longest line that fits: 255 characters plus the line feed.",
         b"#!python3 -E -Xa" + b"a" * 239 + b"\n", f"{PY39} -E -Xa{'a' * 239} {SCRIPT} a1",
         trace=[NO_MARKER, f"parse_shebang: found command: python3 -E -Xa{'a' * 239}"]),
    case("utf8_line_of_256",
         "One character more does not fit the line buffer: nothing is decoded and nothing is traced for it.",
         b"#!python3 -E -Xa" + b"a" * 240 + b"\n", DEFAULT,
         trace=[NO_MARKER], absent=[NO_LINE_END, Match("parse_shebang.*")]),
    case("utf16le_line_of_255",
         "The launcher's own conversion has the same limit: 255 units plus the line feed fit.",
         hex_bytes("ff fe") + utf16le("#!python3 -E -Xa" + "a" * 239 + "\n"), f"{PY39} -E -Xa{'a' * 239} {SCRIPT} a1",
         trace=[marker(1200)]),
    case("utf16le_line_of_256",
         "256 units plus the line feed would overrun the line buffer: refused without a trace.",
         hex_bytes("ff fe") + utf16le("#!python3 -E -Xa" + "a" * 240 + "\n"), DEFAULT,
         trace=[marker(1200)], absent=[NO_LINE_END, Match("parse_shebang.*")]),
]
