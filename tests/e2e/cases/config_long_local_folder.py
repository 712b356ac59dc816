# SPDX-License-Identifier: MIT
"""The per-user py.ini in a local application data folder so long that the
folder and "\\py.ini" do not fit a path of 259 characters.

The folder has 254 characters: its py.ini would have 261, and the path cut
to fit is the folder and "\\py.i", a file that lies there with a default of
its own. The path is never used cut: it is traced as too long and passed
over, as the py.ini beside the launcher is when its folder is too long.
"""

from harness import *

LOCAL_APPDATA = "C:\\users\\" + "l" * (254 - len("C:\\users\\" + "\\AppData\\Local")) + "\\AppData\\Local"
assert len(LOCAL_APPDATA) == 254
SCRIPT = "C:\\work\\tool-script.py"

CASES = [
    Case(
        name="a local folder of 254 characters: its py.ini is passed over, not read as py.i",
        why="Cut to fit, the path names '...\\py.i', and that file was read as the per-user py.ini: its "
            "default 3.8 ran instead of the newest registered 3.9.",
        files={SCRIPT: "#!/usr/bin/env python3\n", "{local_appdata}\\py.i": "[defaults]\r\npython3=3.8\r\n",
               "C:\\py38\\python.exe": STAND_IN_64, "C:\\py39\\python.exe": STAND_IN_64},
        registry=[Reg(f"HKLM\\Software\\Python\\PythonCore\\{v}\\InstallPath", "", f"C:\\py{v.replace('.', '')}")
                  for v in ("3.8", "3.9")],
        env={"PYLAUNCH_DEBUG": "1"},
        child=f"C:\\py39\\python.exe {SCRIPT} ",
        trace=["File '{local_appdata}\\py.ini' is too long for a path", "found no configured value for 'python3'"],
        absent=[Match("Using local configuration file .*")],
    ),
]
