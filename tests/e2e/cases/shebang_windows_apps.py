# SPDX-License-Identifier: MIT
"""The Store's python.exe alias and "#!/usr/bin/env python".

Windows 10 and 11 put the per-user folder {local_appdata}\\Microsoft\\WindowsApps
on PATH. Its python.exe is an alias: without a Python from the Store it only
offers to install one and exits with 9009, so a script would never run on a
machine whose Python is registered but not on PATH. For the search of
"#!/usr/bin/env python" the launcher takes that python.exe last: after the
rest of PATH and after the registered interpreters. A stand-in plays the
alias (the same file stands for a Store Python: which one it is, the launcher
cannot tell, and need not). The user's profile folder holds a letter beyond
ASCII, as many do, so that the folder is compared as the file system
compares names.
"""

from harness import *

LOCAL_APPDATA = "C:\\users\\J\u00f6rg\\AppData\\Local"
SCRIPT = "C:\\work\\tool-script.py"
APPS = "{local_appdata}\\Microsoft\\WindowsApps"
ALIAS = APPS + "\\python.exe"
PY312 = "C:\\py312\\python.exe"
REAL = "C:\\bin\\python.exe"
SYSTEM = "C:\\windows\\system32;C:\\windows"
REST = f" {SCRIPT} a"
REG312 = [Reg("HKCU\\Software\\Python\\PythonCore\\3.12\\InstallPath", "", "C:\\py312")]
PASSED_OVER = ("Python on path is the WindowsApps alias, taken only after the rest of PATH and the registered "
               f"interpreters: {ALIAS}")


def case(name, why, path, child, script="#!/usr/bin/env python\n", **fields):
    files = {SCRIPT: script, ALIAS: STAND_IN, PY312: STAND_IN_64, **fields.pop("files", {})}
    return Case(name=name, why=why, files=files, env={"PYLAUNCH_DEBUG": "1", "PATH": path}, args="a",
                child=child, **fields)


CASES = [
    case("the alias on PATH, 3.12 registered: 3.12 runs",
         "The alias is found first on PATH; run, it would only offer to install Python. A registered "
         "interpreter must come before it.",
         f"{APPS};{SYSTEM}", PY312 + REST, registry=REG312,
         trace=[f"Python on path: {ALIAS}", PASSED_OVER, "Python on path past WindowsApps: <not found>",
                f"search for default Python found version 3.12 at '{PY312}'"],
         absent=[f"located python on PATH: {ALIAS}"]),
    case("PATH only the alias folder, 3.12 registered: 3.12 runs",
         "With the alias folder left out, PATH adds no folder to the search past it: that search must find "
         "nothing, not an empty or stale path, and the registered interpreter runs.",
         APPS, PY312 + REST, registry=REG312,
         trace=[PASSED_OVER, "Python on path past WindowsApps: <not found>",
                f"search for default Python found version 3.12 at '{PY312}'"]),
    case("the alias on PATH, nothing registered: the alias runs",
         "Without a registered interpreter the alias is the only Python there is (a Store Python is one): it "
         "runs instead of the run ending with 103.",
         f"{APPS};{SYSTEM}", ALIAS + REST,
         trace=[PASSED_OVER, "search for default Python found no interpreter", f"located python on PATH: {ALIAS}"]),
    case("a real python.exe ahead of the alias on PATH runs",
         "A python.exe that the search finds before WindowsApps is taken at once, as always.",
         f"C:\\bin;{APPS};{SYSTEM}", REAL + REST, files={REAL: STAND_IN}, registry=REG312,
         trace=[f"Python on path: {REAL}", f"located python on PATH: {REAL}"], absent=[PASSED_OVER]),
    case("a real python.exe behind the alias on PATH runs, before the registered one",
         "Passing over the alias must not stop the search: the rest of PATH still comes before the registry.",
         f"{APPS};C:\\bin;{SYSTEM}", REAL + REST, files={REAL: STAND_IN}, registry=REG312,
         trace=[PASSED_OVER, f"Python on path past WindowsApps: {REAL}", f"located python on PATH: {REAL}"]),
    case("the alias folder written in other letter case on PATH is still the alias folder",
         "Windows compares folder names ignoring case, so a PATH entry in other letters names the same folder: "
         "its python.exe is still passed over, and the entry is left out of the search past it.",
         "{local_appdata}\\MICROSOFT\\windowsapps;C:\\bin;" + SYSTEM, REAL + REST, files={REAL: STAND_IN},
         registry=REG312,
         trace=[Match("Python on path is the WindowsApps alias, .*"), f"Python on path past WindowsApps: {REAL}"]),
    *[case(f"the alias folder spelt another way on PATH is still the alias folder: {how}",
           "The found path was recognised in its full form, but the search past it compared PATH's own spelling "
           "and met the folder again, or the spelling hid the alias altogether; letter case was folded for ASCII "
           "only. Every spelling of the folder must be passed over, and the real python.exe behind it run.",
           spelt + ";C:\\bin;" + SYSTEM, REAL + REST, files={REAL: STAND_IN}, registry=REG312,
           trace=[Match("Python on path is the WindowsApps alias, .*"), f"Python on path past WindowsApps: {REAL}"])
      for how, spelt in [
          ("forward slashes", "C:/users/J\u00f6rg/AppData/Local/Microsoft/WindowsApps"),
          ("\\.\\ and a doubled \\ with a final one", "C:\\users\\J\u00f6rg\\AppData\\Local\\.\\Microsoft\\\\WindowsApps\\"),
          ("..", "C:\\users\\J\u00f6rg\\AppData\\Local\\Microsoft\\Store\\..\\WindowsApps"),
          ("upper case beyond ASCII", "C:\\USERS\\J\u00d6RG\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWSAPPS"),
      ]],
    case("another program in the alias folder is taken as found",
         "Only python.exe of '#!/usr/bin/env python' is passed over; any other command found there runs.",
         f"{APPS};{SYSTEM}", APPS + "\\winget.exe" + REST, script="#!/usr/bin/env winget\n",
         files={APPS + "\\winget.exe": STAND_IN}, registry=REG312,
         trace=[f"parse_shebang: found command: {APPS}\\winget.exe"]),
]
