# SPDX-License-Identifier: MIT
# Compiled scripts: a head whose bytes 2 and 3 are CR LF carries a magic
# number (bytes 0 and 1, little-endian) that names the language version. A
# registered interpreter of that version runs it; an unknown number, or a
# version that is not installed, leaves the head to be read as text.
#
# 2.3, 2.7, 3.0, 3.8, 3.9, 3.10 and 3.11 are registered, each in a folder of its own, so that
# the child's command line names the version that was chosen. Text heads
# here never form a shebang line, so a line is made up, naming C:\python.exe
# (the parent of the script's folder C:\work), where a stand-in waits too.
from harness import *

SCRIPT = "C:\\work\\tool-script.py"
INSTALLED = {"2.3": "C:\\py23", "2.7": "C:\\py27", "3.0": "C:\\py30", "3.8": "C:\\py38", "3.9": "C:\\py39",
             "3.10": "C:\\py310", "3.11": "C:\\py311"}
AS_TEXT = f"C:\\python.exe {SCRIPT} a1"


def runs(version):
    return f"{INSTALLED[version]}\\python.exe {SCRIPT} a1"


def compiled(magic, rest=b"\x00\x00\x00\x00\xe3\x00\x00\x00"):
    """A compiled file's head: the magic number, CR LF, then some of its body."""
    return magic.to_bytes(2, "little") + b"\r\n" + rest


def case(name, why, script, child, **fields):
    files = {SCRIPT: script, "C:\\python.exe": STAND_IN}
    registry = []
    for version, folder in INSTALLED.items():
        files[folder + "\\python.exe"] = STAND_IN_64
        registry.append(Reg(f"HKCU\\Software\\Python\\PythonCore\\{version}\\InstallPath", "", folder))
    env = {"PYLAUNCH_DEBUG": "1", **fields.pop("env", {})}
    return Case(name=name, why=why, files=files, registry=registry, env=env, args="a1", child=child, **fields)


def compiled_against(version):
    return f"script file is compiled against Python {version}"


CASES = [
    # ---- magic numbers that name an installed version
    case("magic_3400_is_3_8",
         "48 0D 0D 0A: the first magic number of 3.8 runs the registered 3.8, with no shebang arguments.",
         hex_bytes("48 0d 0d 0a 00 00 00 00"), runs("3.8"),
         trace=["maybe_handle_shebang: read 8 bytes", compiled_against("3.8")],
         absent=[Match("maybe_handle_shebang: BOM.*")]),
    case("magic_3413_is_3_8",
         "3413 is what every 3.8 release writes: it must not be left to the text path.",
         compiled(3413), runs("3.8"),
         trace=[compiled_against("3.8")]),
    case("magic_3425_is_3_9",
         "3.9 writes 3420 to 3425: without its row a compiled 3.9 script runs with whatever the text path "
         "finds.",
         compiled(3425), runs("3.9"),
         trace=[compiled_against("3.9")]),
    *[case(f"magic_{magic}_is_{version.replace('.', '_')}",
           f"{magic} is the last number of {version}: without its row, or with its version matched by three "
           "characters (3.1), the script runs with another interpreter or as text.",
           compiled(magic), runs(version),
           trace=[compiled_against(version)])
      for magic, version in ((3439, "3.10"), (3495, "3.11"))],
    case("magic_62021_is_2_3",
         "62021 is the last number of 2.3: the ranges of 2.x end as inclusively as those of 3.x.",
         compiled(62021), runs("2.3"),
         trace=[compiled_against("2.3")]),
    case("magic_3000_is_3_0",
         "The lowest number of a range belongs to it.",
         compiled(3000), runs("3.0"),
         trace=[compiled_against("3.0")]),
    case("magic_3131_is_3_0",
         "So does the highest: the ranges are inclusive.",
         compiled(3131), runs("3.0"),
         trace=[compiled_against("3.0")]),
    case("magic_62211_is_2_7",
         "2.x numbers lie above 32767: the magic is an unsigned 16-bit value.",
         compiled(62211), runs("2.7"),
         trace=[compiled_against("2.7")]),

    # ---- heads that are read as text after all
    case("magic_between_ranges_is_text",
         "3135 lies between the ranges of 3.0 and 3.1 and names no version: the head is text.",
         compiled(3135), AS_TEXT,
         trace=["maybe_handle_shebang: BOM not found, using UTF-8", "invented shebang: #!C:\\python.exe"],
         absent=[Match("script file is compiled.*")]),
    case("magic_after_3_11_is_text",
         "3496 is past the last 3.11 number.",
         compiled(3496), AS_TEXT,
         absent=[Match("script file is compiled.*")]),
    case("reversed_line_end_is_text",
         "48 0D 0A 0D: bytes 2 and 3 must be CR then LF; the other order is no compiled head.",
         hex_bytes("48 0d 0a 0d 00 00 00 00"), AS_TEXT,
         trace=["maybe_handle_shebang: BOM not found, using UTF-8", "invented shebang: #!C:\\python.exe"],
         absent=[Match("script file is compiled.*")]),
    case("version_not_installed_is_text",
         "3390 is 3.7, which is not registered: no other version may run it, and the head goes on as text, "
         "whose first line is no shebang.",
         compiled(3390), AS_TEXT,
         trace=["maybe_handle_shebang: BOM not found, using UTF-8",
                f"parse_shebang called without a valid shebang > (for argv0 {SCRIPT})",
                "invented shebang: #!C:\\python.exe"],
         absent=[Match("script file is compiled.*")]),
]
