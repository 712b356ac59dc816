#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the host fuzz targets: tests/host/corpus/<target>/.

    python3 tests/host/make_corpus.py

The seeds are the script heads, py.ini files, registry layouts and search
paths of the end-to-end cases (every tests/e2e/cases/*.py), plus the forms that the
launcher knows and that no case may happen to cover: each shebang form, each
byte order marker, magic numbers at the ends of their ranges, lines at the
256-unit limit of a line that is no shebang and "#!" lines that fill the
head, ini files with repeated, blank and long names and values,
and the one-file commands that zipfile makes, whole and damaged.
Each directory is rewritten whole; the file names say where a seed came from.
Run it again when the end-to-end cases change, and commit the result.
"""

import hashlib
import importlib.util
import io
import os
import re
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(ROOT, "tests", "e2e", "cases")
HEAD_LIMIT = 2048


def utf16le(text):
    return text.encode("utf-16-le")


# ---- script heads

def heads_by_hand():
    lines = [
        "#! /usr/bin/env python3 -u", "#!/usr/bin/env python", "#!/usr/bin/python", "#!/usr/local/bin/python3",
        "#!/usr/bin/env  python3", "#!/USR/BIN/ENV python3", "#!/usr/bin/env pip -q", "#!/usr/bin/pip",
        "#!C:\\envs\\tool\\python.exe -E", "#!C:\\Program Files\\Python311\\python.exe -E", "#!\"C:\\x y\\p.exe\" a",
        "#!python3.7-32", "#!python3-64", "#!python310", "#!python2.7", "#!python2", "#!python3", "#!python",
        "#!python3.7.1", "#!python3.x", "#!python3-32x", "#!python3-16", "#!pythonw", "#!python.3", "#!python-64",
        "#!python3\t-u", "#!python3 -u -E", "#!python_d", "#!python_d3.7", "#!python_x3", "#!python3   ",
        "#!x   ", "#!", "#!   ", "#!\t\v\f", "import sys", "", "#!pip install", "#!PIP", "#!tool --flag",
        "#!python3.7 -c pass", "#!black", "#!tools x", "#!run", "#!blank", "#!/usr/bin/env python3.6", "#!python3.1",
        "#!noext -x", "#!out x", "#!/usr/bin/env\tpython3", "#!/usr/bin/env python\t-u", "#!/usr/bin/env\tpip -q",
        # A relative program that climbs from the script's folder to the root, where a program lies that only
        # a search in the current directory or above it could give otherwise.
        "#!..\\..\\..\\python",
        # A program found by its path, then a tab and a form feed before its arguments, which begin after both.
        "#!C:\\envs\\tool\\python.exe\t\f-E",
    ]
    seeds = {}
    for line in lines:
        seeds[f"shebang {line!r}"] = (line + "\n").encode()
    seeds["CR LF"] = b"#!python3\r\nprint()\r\n"
    seeds["lone CR"] = b"#!python3\rprint()"
    seeds["no line end"] = b"#!python3"
    seeds["255 units"] = b"#!" + b"x" * 253 + b"\n"
    seeds["256 units"] = b"#!" + b"x" * 254 + b"\n"
    seeds["no terminator in 2048 bytes"] = b"#!" + b"y" * (HEAD_LIMIT - 2)
    seeds["no terminator in 2047 bytes"] = b"#!" + b"y" * (HEAD_LIMIT - 3)
    seeds["no shebang and no terminator in 2048 bytes"] = b"y" * HEAD_LIMIT
    seeds["no shebang, 256 units"] = b"y" * 255 + b"\n"
    seeds["no shebang, 257 units"] = b"y" * 256 + b"\n"
    seeds["#! line of 2048 bytes"] = b"#!C:\\x\\python.exe -X" + b"y" * (HEAD_LIMIT - 21) + b"\n"
    seeds["#! line of 2048 bytes behind the UTF-8 marker"] = b"\xef\xbb\xbf#!python3 " + b"y" * (HEAD_LIMIT - 14) + b"\n"
    seeds["UTF-16LE no terminator in 2048 bytes"] = b"\xff\xfe" + ("#!" + "y" * 1021).encode("utf-16-le")
    seeds["UTF-16LE #! line of 2048 bytes"] = b"\xff\xfe" + ("#!/usr/bin/env python3 " + "y" * 999 + "\n").encode("utf-16-le")
    seeds["invalid UTF-8"] = b"#!py\xff\xfethon3\n"
    seeds["UTF-8 cut character before the line end"] = b"#!python3\xe2\n"
    seeds["four-byte UTF-8"] = "#!C:\\\U0001F600\\python.exe\n".encode()
    seeds["NUL inside the line"] = b"#!python3\0 -u\n"
    line = "#!python3\n"
    seeds["BOM UTF-8"] = b"\xef\xbb\xbf" + line.encode()
    seeds["BOM UTF-16LE"] = b"\xff\xfe" + line.encode("utf-16-le")
    seeds["BOM UTF-16BE"] = b"\xfe\xff" + line.encode("utf-16-be")
    seeds["BOM UTF-32LE"] = b"\xff\xfe\0\0" + line.encode("utf-32-le")
    seeds["BOM UTF-32BE"] = b"\0\0\xfe\xff" + line.encode("utf-32-be")
    seeds["UTF-16LE terminator byte at an odd offset"] = b"\xff\xfe" + "#!p\u0a41y\n".encode("utf-16-le")
    seeds["UTF-16BE terminator byte at an even offset"] = b"\xfe\xff" + "#!p\u0d41\n".encode("utf-16-be")
    seeds["UTF-32LE above U+FFFF"] = b"\xff\xfe\0\0" + "#!\U0001F600\n".encode("utf-32-le")
    seeds["UTF-16LE line end as the last byte"] = b"\xff\xfe" + "#!x".encode("utf-16-le") + b"\n"
    for encoding, marker in [("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff"), ("utf-32-le", b"\xff\xfe\0\0"),
                             ("utf-32-be", b"\0\0\xfe\xff")]:
        seeds[f"{encoding} bytes 0A and 0D inside characters"] = marker + "#!C:\\\u4e0a\\python.exe \u0a41\u010d\n".encode(encoding)
    seeds["UTF-32LE a character above U+FFFF whose low 16 bits are LF"] = b"\xff\xfe\0\0" + "#!x\U0001000ay\n".encode("utf-32-le")
    seeds["only a UTF-8 marker"] = b"\xef\xbb\xbf"
    seeds["zero byte first, no marker"] = b"\0#!python3\n"
    for magic, what in [(3400, "3.8 first"), (3413, "3.8 last"), (3000, "3.0 first"), (3131, "3.0 last"),
                        (3135, "between ranges"), (62211, "2.7 last"), (3420, "3.9 first"), (3379, "3.6 last"),
                        (50823, "2.0")]:
        seeds[f"magic {magic} ({what})"] = struct.pack("<H", magic) + b"\r\n" + b"\x00" * 12 + b"\xe3\x00\x0a"
    seeds["magic with LF CR"] = b"\x48\x0d\x0a\x0d" + b"\0" * 8
    seeds["magic alone"] = b"\x48\x0d\x0d\x0a"
    seeds["empty"] = b""
    return seeds


# ---- py.ini files: the global file, a NUL byte, the local file

def commands(*lines):
    return "[commands]\r\n" + "".join(line + "\r\n" for line in lines)


def inis_by_hand():
    seeds = {}
    seeds["repeated names across files and letter case"] = (
        commands("MyTool=C:\\bin\\global.exe --global", "pip=C:\\g\\pip.exe"), commands("MYTOOL=C:\\bin\\local.exe"))
    seeds["blank local value keeps the global one"] = (commands("mytool=C:\\g.exe"), commands("mytool=", "x=\" \""))
    seeds["repeated key in one file"] = (commands("a=first", "A=second", "a="), "")
    seeds["101 names"] = (commands(*(f"n{i:03}=C:\\bin\\g.exe {i}" for i in range(101))),
                          commands("n050=C:\\bin\\local.exe", "n100=late"))
    seeds["names list longer than 1022"] = (
        commands(*(f"command_name_{i:02}_pad=C:\\bin\\g.exe {i:02}" for i in range(60))), "")
    seeds["names list of exactly 1022"] = (commands(*(f"{i:04}" + "n" * 6 + "=v" for i in range(93))) +
                                           commands("zzzz=v"), "")
    seeds["value of 1023 and 1024"] = (commands("long=" + "v" * 1023, "longer=" + "w" * 1024), "")
    seeds["names of 259, 260 and 300"] = (commands("a" * 259 + "=one", "a" * 260 + "=two", "b" * 300 + "=three"),
                                          commands("A" * 259 + "=local"))
    seeds["comments, quotes, blanks around"] = (
        "; comment\r\n[ commands ]\r\n  spaced  =  'quoted value'  \r\n\"dq\"=\"C:\\x y\\p.exe\" -a\r\n"
        "novalue\r\n=orphan\r\n[other]\r\nhidden=1\r\n[COMMANDS]\r\nlate=C:\\late.exe", "")
    seeds["quotes that the reader drops"] = (
        commands("both=\"C:\\x y\\p.exe\" --out \"C:\\a b\"", "single='s q'", "mixed=\"mis'", "empty=\"\"",
                 "lone=\"", "spaced =  \"C:\\x y\\p\"  "), commands("both=\"C:\\local.exe\""))
    seeds["defaults"] = ("[defaults]\npython=3.9\npython3=3.7-32\n", "[defaults]\npython3=\npython2=2.7\n")
    seeds["defaults with blanks inside quotes"] = ("[defaults]\npython=\" 3.12-64 \"\npython3='\t3.7 '\n",
                                                  "[defaults]\npython3=\" \t\"\npython='" + "\t" * 20 +
                                                  "3" * 1010 + "\t" * 10 + "'\n")
    seeds["no sections"] = ("name=value\n[commands\nbroken=1\n", "[commands]\n")
    seeds["blank kinds"] = (commands("tab=\t", "vt=\v", "ff=\f", "mixed= \t "), "")
    seeds["non-ASCII names"] = (commands("\u00c4pfel=C:\\a.exe", "\u00e4pfel=C:\\b.exe", "\U0001F600=C:\\c.exe"), "")
    return seeds


def ini_seed(global_text, local_text):
    def raw(text):
        return text if isinstance(text, bytes) else text.encode()
    return raw(global_text).replace(b"\0", b"") + b"\0" + raw(local_text).replace(b"\0", b"")


# ---- registry layouts

SUFFIXES = ["\\", "\\PCbuild\\win32\\", "\\PCbuild\\amd64\\", "\\PCbuild\\"]
# What a file that a key leads to is, as fuzz_interpreters.cpp reads 3 bits.
ABSENT, EXE_64, EXE_32, DIRECTORY, DOS, NO_PROGRAM = range(6)


def registry_value(value):
    data = value if isinstance(value, bytes) else utf16le(value + "\0")
    data = data[:1099]
    return struct.pack("<H", len(data)) + data


def registry_key(name, value, candidates, value_type=1, program=None, program_kind=EXE_64, root="HKLM", view=64,
                 program_type=1, install_key=True):
    """One key under root (HKLM or HKCU) in view (64 or 32); value None: no default value; program, when given, is
    its ExecutablePath value, which names a file of program_kind; install_key False: no InstallPath key."""
    name_bytes = name.encode("latin-1", "replace")[:510]
    shape = ((1 if root == "HKCU" else 0) | (2 if view == 32 else 0) | (0 if install_key else 4) |
             (8 if value is None else 0) | (0x10 if value_type != 1 else 0) | (0x20 if program is not None else 0) |
             (0x40 if program_type != 1 else 0))
    length = bytes([len(name_bytes)]) if len(name_bytes) < 255 else bytes([255, len(name_bytes) - 255])
    files = 0
    for i, kind in enumerate(list(candidates[:4]) + [ABSENT] * (4 - len(candidates[:4])) + [program_kind]):
        files |= kind << (3 * i)
    key = (bytes([shape]) + length + name_bytes + registry_value(b"" if value is None else value) +
           struct.pack("<H", files))
    if program is not None:
        key += registry_value(program)
    return key


def registry_seed(keys, wanted, prefer_major_2=False, variables=(), wow64=True):
    """wow64: the x86 launcher on 64-bit Windows, which reads the 64-bit view, then its own 32-bit one."""
    flags = (1 if prefer_major_2 else 0) | (0x10 if wow64 else 0)
    texts = []
    for i, value in enumerate(variables[:3]):
        if value is not None:
            flags |= 2 << i
            texts.append(value)
    texts += wanted
    return (bytes([flags, len(keys) & 0x7F]) + b"".join(keys) +
            b"\0".join(t.encode("latin-1", "replace") for t in texts))


WANTED = ["3", "2", "3.9", "3.1", "3.10", "3.12", "3.13t", "3.12-arm64", "3-64", "3.7-32", "-64", "2.7", "_d",
          "_d3.7", "3.6-64"]


def registry_by_hand():
    seeds = {}
    common = [registry_key("2.7", "C:\\Python27", [EXE_32]),
              registry_key("3.6", "C:\\Python36\\", [EXE_64, EXE_32]),
              registry_key("3.9", "C:\\Python39", [EXE_64]),
              registry_key("3.11", "C:\\Program Files\\Python311", [EXE_64, ABSENT, EXE_64])]
    seeds["several versions"] = registry_seed(common, WANTED)
    seeds["several versions, major 2 first"] = registry_seed(common, WANTED, prefer_major_2=True)
    seeds["configured defaults"] = registry_seed(common, ["3", ""], variables=("3.6", "3.9", "2"))
    seeds["configured default not installed"] = registry_seed(common, ["3"], variables=("3.5", "3.5", None))
    seeds["same executable twice"] = registry_seed(
        [registry_key("3.9", "C:\\Py", [EXE_64]), registry_key("3.8", "c:\\py\\", [EXE_64])], WANTED)
    seeds["value types and lengths"] = registry_seed(
        [registry_key("3.1", b"", [EXE_64]), registry_key("3.2", b"C", [EXE_64]),
         registry_key("3.3", "\\", [EXE_64]), registry_key("3.4", "C:\\x", [EXE_64], value_type=2),
         registry_key("3.5", utf16le("C:\\" + "a" * 256 + "\0"), [EXE_64]),
         registry_key("3.6", utf16le("C:\\" + "b" * 255 + "\0"), [EXE_64]),
         registry_key("3.7", utf16le("C:\\noterm"), [EXE_64]),
         registry_key("3.12-arm64", "C:\\arm", [EXE_64])], WANTED)
    seeds["paths at 258 and 259 with a blank"] = registry_seed(
        [registry_key("3.8", "C:\\a b" + "c" * (258 - 16), [EXE_64]),
         registry_key("3.9", "C:\\a b" + "c" * (259 - 16), [EXE_64])], WANTED)
    seeds["101 interpreters"] = registry_seed(
        [registry_key(f"3.{i % 10}" + "t" * (i // 10), f"C:\\p{i:03}", [EXE_64, EXE_32, EXE_64, EXE_32],
                      root="HKCU" if i % 3 == 0 else "HKLM", view=32 if i % 2 else 64) for i in range(26)], WANTED)
    seeds["directories and absent candidates"] = registry_seed(
        [registry_key("3.9", "C:\\Py39", [DIRECTORY, ABSENT, EXE_32, DIRECTORY])], WANTED)
    seeds["nothing registered"] = registry_seed([], WANTED)
    numbered = [registry_key("3.9", "C:\\Py39", [EXE_64]), registry_key("3.12-32", "C:\\Py312-32", [EXE_32]),
                registry_key("3.12-arm64", "C:\\Arm312", [EXE_64]), registry_key("3.12", "C:\\Py312", [EXE_64]),
                registry_key("3.13t", "C:\\Py313t", [EXE_64]), registry_key("3.13", "C:\\Py313", [EXE_64]),
                registry_key("3.10", "C:\\Py310", [EXE_64, EXE_64]), registry_key("_d3.7", "C:\\D37", [EXE_64]),
                registry_key("3.11-" + "t" * 250, "C:\\Long", [EXE_64])]
    seeds["names compared as numbers"] = registry_seed(numbered, WANTED)
    seeds["free-threaded builds with a platform, and a folder shared through ExecutablePath"] = registry_seed(
        [registry_key("3.13t-32", "C:\\Py313t-32", [EXE_32]), registry_key("3.13-32", "C:\\Py313-32", [EXE_32]),
         registry_key("3.13t-arm64", "C:\\Arm313", [EXE_64], program="C:\\Arm313\\python3.13t.exe"),
         registry_key("3.13-arm64", "C:\\Arm313", [EXE_64]),
         registry_key("3.13t", "C:\\Py313", [EXE_64], program="C:\\Py313\\python3.13t.exe"),
         registry_key("3.13", "C:\\Py313", [EXE_64], program="C:\\Py313\\python.exe"),
         registry_key("3.12", "C:\\Py312", [EXE_64], program="C:\\Py312\\none.exe", program_kind=ABSENT),
         registry_key("3.11", "C:\\Py311", [EXE_64], program="python.exe")],
        WANTED + ["3.13t-32", "3.13-32", "3.13t-arm64"])
    seeds["relative and other install paths"] = registry_seed(
        [registry_key("3.9", "Python39", [EXE_64]), registry_key("3.8", "\\Python38", [EXE_64]),
         registry_key("3.7", "C:Python37", [EXE_64]), registry_key("3.6", "\\\\server\\share\\py36", [EXE_64]),
         registry_key("3.5", "\\\\server\\", [EXE_64]), registry_key("3.4", "c:\\py34", [EXE_32])], WANTED)
    views = [registry_key("3.9", "C:\\Users\\u\\Py39", [EXE_64], root="HKCU"),
             registry_key("3.12", "C:\\Py312", [EXE_64]),
             registry_key("3.12-32", "C:\\Py312-32", [EXE_32], view=32),
             registry_key("3.11", "C:\\Both", [EXE_64]), registry_key("3.10", "c:\\both\\", [EXE_64], view=32),
             registry_key("3.8", "C:\\Users\\u\\Py38", [EXE_32], root="HKCU", view=32),
             registry_key("3.7", "C:\\Shared", [EXE_64], view=32), registry_key("3.6", "c:\\shared", [EXE_64], root="HKCU")]
    seeds["both roots and views, under WOW64"] = registry_seed(views, WANTED, wow64=True)
    seeds["both roots and views, the native view alone"] = registry_seed(views, WANTED, wow64=False)
    seeds["ExecutablePath that is no program, not a string, too long, relative or found already"] = registry_seed(
        [registry_key("3.13", "C:\\Py313", [EXE_64]),
         registry_key("3.12", "C:\\Py312", [EXE_64], program="C:\\Py312\\run.bat", program_kind=NO_PROGRAM),
         registry_key("3.11", "C:\\Py311", [EXE_64], program="C:\\Py311\\dos.com", program_kind=DOS),
         registry_key("3.10", "C:\\Py310", [EXE_64], program="C:\\Py310\\Lib", program_kind=DIRECTORY),
         registry_key("3.9", "C:\\Py39", [EXE_64], program="C:\\Py39\\python3.9.exe", program_type=2),
         registry_key("3.8", "C:\\Py38", [EXE_64], program="C:\\" + "p" * 300 + ".exe"),
         registry_key("3.7", "C:\\Py37", [EXE_64], program="Py37\\python.exe"),
         registry_key("3.6", "C:\\Py36", [EXE_64], program="c:\\PY313\\python.exe"),
         registry_key("3.5", "C:\\Py 35", [EXE_64], program="C:\\Py 35\\" + "q" * 244 + ".exe"),
         registry_key("3.4", "C:\\Py34", [EXE_64], program="\"C:\\Py34\\python3.4.exe\"")], WANTED)
    seeds["version keys without InstallPath, without a value, with names of 256 and 300 characters"] = registry_seed(
        [registry_key("3.13", "C:\\Py313", [EXE_64], install_key=False),
         registry_key("3.12", None, [EXE_64]), registry_key("3." + "9" * 254, "C:\\Long256", [EXE_64]),
         registry_key("3." + "8" * 298, "C:\\Long300", [EXE_64]), registry_key("3.11", "C:\\Py311", [EXE_64]),
         registry_key("3.10", "C:\\Py310", [DOS, NO_PROGRAM, DIRECTORY, EXE_32])], WANTED)
    seeds["long digit runs"] = registry_seed(
        [registry_key("3.999999999", "C:\\A", [EXE_64]), registry_key("3.1000000000", "C:\\B", [EXE_64]),
         registry_key("0000000000003.0000000012", "C:\\C", [EXE_64]), registry_key("99999999999", "C:\\D", [EXE_64])],
        WANTED + ["3.999999999", "3.1000000000", "3.12", "99999999999"])
    return seeds


# ---- appended data: a layout byte, then what fuzz_archive.cpp appends

IMAGE_BYTES = 1024  # the image of one_file.h
# The bytes that the target puts before the input's data, by layout: the
# image, or the image and a certificate table of 64 bytes.
PREFIX_BYTES = {0: IMAGE_BYTES, 1: IMAGE_BYTES + 64, 2: IMAGE_BYTES, 4: IMAGE_BYTES + 64}


def archive(compression=zipfile.ZIP_STORED, comment=b"", before=None, files=("__main__.py",)):
    """A zip archive as zipfile writes it; with before (the bytes in front of
    it in the file), made in append mode, its offsets counted from there."""
    buffer = io.BytesIO(before or b"")
    buffer.seek(0, io.SEEK_END)
    with zipfile.ZipFile(buffer, "a" if before else "w", compression) as made:
        made.comment = comment
        for name in files:
            made.writestr(name, "import sys\nprint(sys.argv)\n")
    return buffer.getvalue()[len(before or b""):]


def image():
    """The same small image as one_file.h's add_image, for whole-file seeds."""
    headers = bytearray(512)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 64)
    headers[64:68] = b"PE\0\0"
    struct.pack_into("<HH12xHH", headers, 68, 0x14C, 1, 224, 0x0102)
    struct.pack_into("<H", headers, 88, 0x10B)
    struct.pack_into("<I", headers, 88 + 60, 512)
    struct.pack_into("<I", headers, 88 + 92, 16)
    struct.pack_into("<8sIIII", headers, 88 + 224, b".text", 512, 0x1000, 512, 512)
    return bytes(headers) + b"\xcc" * 512


def archives_by_hand():
    head = b"#!python3\n"
    shapes = {
        "stored, LF": lambda before: head + archive(),
        "deflated, CRLF, a comment": lambda before: b"#!/usr/bin/env python3\r\n" + archive(
            zipfile.ZIP_DEFLATED, b"made apart"),
        "from the file's start, a comment": lambda before: head + archive(
            comment=b"in place", before=before + head),
        "from the file's start, deflated, two files": lambda before: head + archive(
            zipfile.ZIP_DEFLATED, before=before + head, files=("__main__.py", "tool/__init__.py")),
        "head of 3000 bytes": lambda before: b"#!" + b"x" * 2997 + b"\n" + archive(),
        "head of 2048 bytes, CR LF": lambda before: b"#!" + b"x" * 2044 + b"\r\n" + archive(),
        "head of 2049 bytes, CR LF": lambda before: b"#!" + b"x" * 2045 + b"\r\n" + archive(),
        "a second line after 2048 bytes": lambda before: b"#!" + b"x" * 2046 + b"\nimport sys\n" + archive(),
        "no head line": lambda before: archive(),
        "no #!": lambda before: b"python3\n" + archive(),
        "no line end": lambda before: b"#!python3" + archive(),
        "two lines": lambda before: head + b"import sys\n" + archive(),
        "no files": lambda before: head + archive(files=()),
        "truncated": lambda before: (head + archive())[:-10],
        "junk": lambda before: head + b"print('no archive')\n" * 8,
    }
    seeds = {}
    for layout, what in [(0, "no certificate"), (1, "signed before appending"), (2, "signed after appending"),
                         (4, "signed before appending and again after")]:
        before = b"\0" * PREFIX_BYTES[layout]
        for shape, make in shapes.items():
            seeds[f"{what}: {shape}"] = bytes([layout]) + make(before)
    for shape in ("stored, LF", "from the file's start, a comment"):
        seeds[f"whole file: {shape}"] = bytes([3]) + image() + shapes[shape](image())
    return seeds


# ---- search folders and names: PATH, PATHEXT, the name, the current directory, the script, NUL-separated

def search_seed(path, pathext=".COM;.EXE;.BAT", name="python.exe", current="C:\\here",
                script="C:\\envs\\tool\\Scripts\\tool-script.py"):
    return "\0".join([path, pathext, name, current, script]).encode()


USUAL_PATH = "C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps;C:\\bin;\"C:\\Tools dir\""


def search_by_hand():
    seeds = {}
    for name in ["python.exe", "pip", "pypy3.10", "node", "node.exe", "NODE.EXE", "..\\python.exe", ".\\python.exe",
                 "sub\\t", "sub/t.exe", "tool", "dir", "C:/envs//tool/./python", "\\\\srv\\share\\node", "C:python.exe",
                 "\\envs\\tool\\python.exe", "", ".", "..\\..\\python"]:
        seeds[f"name {name!r}"] = search_seed(USUAL_PATH, name=name)
    seeds["PATHEXT unset"] = search_seed(USUAL_PATH, pathext="", name="node.exe")
    seeds["PATHEXT unset, a file without extension"] = search_seed(USUAL_PATH, pathext="", name="tool")
    seeds["PATHEXT of separators"] = search_seed(USUAL_PATH, pathext=";;.exe;;", name="pypy3.10")
    seeds["a ';' in quotes"] = search_seed("\"C:\\a;b\";C:\\bin")
    seeds["a ';' in the launcher's folder"] = search_seed("C:\\bin", script="C:\\a;b\\tool-script.py")
    seeds["the current directory named"] = search_seed(".;b;C:\\bin")
    seeds["relative entries, no current directory"] = search_seed(".;..\\b;\\bin;C:bin", current="")
    seeds["spellings of WindowsApps"] = search_seed(
        "C:/Users/u/AppData/Local/Microsoft/WindowsApps/;C:\\Users\\U\\AppData\\.\\Local\\Microsoft\\\\WindowsApps;"
        "C:\\x\\..\\bin")
    seeds["shares and device paths"] = search_seed("\\\\srv\\share;//srv/share/../share;\\\\?\\C:\\bin\\;\\\\.\\C:\\bin",
                                                   name="node")
    seeds["blank and empty entries"] = search_seed(";; ;\t;\"\";C:\\bin;", name="pip")
    seeds["non-ASCII folder"] = search_seed("C:\\J\u00d6RG;C:\\j\u00f6rg", name="pip")
    seeds["a .bat before an .exe"] = search_seed("C:\\J\u00f6rg;C:\\envs\\tool\\Scripts", name="pip")
    seeds["PATHEXT items with a folder part or a stream"] = search_seed(
        "C:\\bin", pathext=".COM;\\python.exe;..\\b;:s.exe;/x.exe;.EXE", name="C:\\here")
    return seeds


# ---- the end-to-end cases

def load_cases():
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    loaded = []
    for file_name in sorted(os.listdir(CASES)):
        if not file_name.endswith(".py"):
            continue
        path = os.path.join(CASES, file_name)
        found = importlib.util.spec_from_file_location("case_" + file_name[:-3], path)
        module = importlib.util.module_from_spec(found)
        try:
            found.loader.exec_module(module)
        except Exception as error:  # a case file in the making must not stop the seeds
            print(f"make_corpus: skipping {file_name}: {error}", file=sys.stderr)
            continue
        for case in getattr(module, "CASES", []):
            loaded.append((file_name[:-3], case))
    return loaded


def content_bytes(content):
    if isinstance(content, bytes):
        return content
    if isinstance(content, str):
        return content.encode()
    return None


def program_kind(content):
    name = getattr(content, "name", None)
    if name == "stand_in_64":
        return EXE_64
    if name is not None:
        return EXE_32
    return None


MISSING = object()


def program_kind_of(content):
    if content is MISSING:
        return ABSENT
    kind = program_kind(content)
    return DIRECTORY if content is None else NO_PROGRAM if kind is None else kind


def seeds_from_cases():
    heads, inis, registries, searches = {}, {}, {}, {}
    for topic, case in load_cases():
        label = f"{topic}: {case.name}"
        head = next((content_bytes(c) for p, c in case.files.items() if p.lower().endswith("-script.py")), None)
        command = re.match(rb"#!\s*(?:/usr/bin/env +|/usr/bin/|/usr/local/bin/)?\"?([^\s\"]+)", head or b"")
        if "PATH" in case.env and command:
            name = command.group(1).decode("utf-8", "replace")
            name = "python.exe" if name == "python" else name
            searches[label] = search_seed(case.env["PATH"], case.env.get("PATHEXT", ""), name, case.cwd,
                                          (case.launcher or "C:\\work\\tool.exe")[:-4] + "-script.py")
        files = {path.lower(): content for path, content in case.files.items()}
        for path, content in case.files.items():
            data = content_bytes(content)
            if path.lower().endswith("-script.py") and data is not None:
                heads[label] = data[:HEAD_LIMIT]
        global_ini = next((content_bytes(c) for p, c in case.files.items() if p.lower().endswith("\\py.ini")), None)
        local_ini = content_bytes(case.local_ini) if case.local_ini is not None else None
        if (global_ini is not None or local_ini is not None):
            inis[label] = ini_seed(global_ini or b"", local_ini or b"")

        keys = []
        programs = {(reg.key.lower(), reg.view): reg.value for reg in case.registry
                    if reg.name == "ExecutablePath" and isinstance(reg.value, str)}
        for reg in case.registry:
            match = re.search(r"PythonCore\\([^\\]+)\\InstallPath$", reg.key, re.IGNORECASE)
            if not match or reg.name != "" or reg.value is None:
                continue
            value, value_type = reg.value, 1
            if isinstance(value, tuple):
                kind, data = value
                value_type = 1 if kind in (1, "sz") else 2
                value = data
            if isinstance(value, int):
                continue
            directory = value.decode("utf-16-le", "replace") if isinstance(value, bytes) else value
            directory = directory.rstrip("\0")
            if directory.endswith("\\"):
                directory = directory[:-1]
            candidates = []
            for suffix in SUFFIXES:
                candidates.append(program_kind_of(files.get((directory + suffix + "python.exe").lower(), MISSING)))
            program = programs.get((reg.key.lower(), reg.view))
            program_kind = program_kind_of(files.get(program.lower(), MISSING)) if program else EXE_64
            root = "HKCU" if reg.key.upper().startswith(("HKCU", "HKEY_CURRENT_USER")) else "HKLM"
            keys.append(registry_key(match.group(1), value, candidates, value_type, program, program_kind, root=root,
                                     view=reg.view))
        if keys:
            wanted = list(WANTED)
            head = next((content_bytes(c) for p, c in case.files.items() if p.lower().endswith("-script.py")), b"")
            found = re.match(rb"#!\s*(?:/usr/bin/env |/usr/bin/|/usr/local/bin/)?python(\S*)", head or b"")
            if found:
                wanted.insert(0, found.group(1).decode("latin-1"))
            variables = tuple(case.env.get(name) for name in ("py_python", "py_python3", "py_python2"))
            registries[label] = registry_seed(keys, wanted, variables=variables)
    return heads, inis, registries, searches


def longest_inputs():
    """Each target's longest input in bytes, from tests/host/fuzz_targets."""
    longest = {}
    with open(os.path.join(HERE, "fuzz_targets")) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                longest[fields[0]] = int(fields[1])
    return longest


def write(target, seeds):
    """The seeds cut to the longest input the fuzzer reads: the rest of a
    longer seed never reaches the target, and would only weigh on the tree."""
    limit = longest_inputs()[target]
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        os.remove(os.path.join(directory, old))
    seen = set()
    for label, data in sorted(seeds.items()):
        data = data[:limit]
        digest = hashlib.sha1(data).hexdigest()[:8]
        if digest in seen:
            continue
        seen.add(digest)
        slug = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")[:60]
        with open(os.path.join(directory, f"{slug}-{digest}"), "wb") as f:
            f.write(data)
    print(f"{target}: {len(seen)} seeds")


def main():
    heads, inis, registries, searches = seeds_from_cases()
    heads.update({f"by hand: {k}": v for k, v in heads_by_hand().items()})
    inis.update({f"by hand: {k}": ini_seed(*v) for k, v in inis_by_hand().items()})
    registries.update({f"by hand: {k}": v for k, v in registry_by_hand().items()})
    searches.update({f"by hand: {k}": v for k, v in search_by_hand().items()})
    write("script_head", heads)
    write("commands", inis)
    write("interpreters", registries)
    write("archive", archives_by_hand())
    write("search", searches)


if __name__ == "__main__":
    main()
