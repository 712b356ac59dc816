# SPDX-License-Identifier: MIT
"""Diagnostics under Wine: the exit status of a system failure, the cut of a
long fatal message, and where env_lookup keeps a value.

    python3 run_core_test.py CORE_TEST_EXE
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine"))

import winetest  # noqa: E402

# ERROR_FILE_NOT_FOUND's system text, as Wine gives it.
NOT_FOUND_TEXT = "File not found."

# (why, arguments, environment, exit code, stderr as the program wrote it, stdout)
CASES = [
    ("A system failure is no success: the message and the system's text without the line end it carries, "
     "so that the message ends with exactly one, and exit status 105 rather than 0.",
     "fatal-system 2", {}, 105, f"Failed to get module name: {NOT_FOUND_TEXT}\n", ""),
    ("An error code without a system text still names the failure and still ends with 105.",
     "fatal-system 4294967295", {}, 105, "Failed to get module name: system error 4294967295\n", ""),
    ("A message of 1023 characters is not cut, but leaves no room for the system's text.",
     "fatal-long 1023", {}, 105, "m" * 1023 + "\n", ""),
    ("A longer message is cut to its first 1023 characters and gets no ': ' and no system text.",
     "fatal-long 1500", {}, 105, "m" * 1023 + "\n", ""),
    ("Any other code is the exit status as given, with the message and one line end.",
     "fatal-code 103", {}, 103, "plain message\n", ""),
    ("A value of 255 characters lives in the shared static buffer, which the next look-up overwrites.",
     "env FIRST SECOND", {"FIRST": "a" * 255, "SECOND": "b" * 3}, 0, "",
     "first: shared 255\nsecond: value 3\nfirst still whole: no\n"),
    ("A value of 256 characters comes back whole in a block of its own, untouched by the next look-up.",
     "env FIRST SECOND", {"FIRST": "a" * 256, "SECOND": "b" * 3}, 0, "",
     "first: own 256\nsecond: value 3\nfirst still whole: yes\n"),
    ("A very long value also comes back whole.",
     "env FIRST SECOND", {"FIRST": "c" * 5000, "SECOND": "d"}, 0, "",
     "first: own 5000\nsecond: value 1\nfirst still whole: yes\n"),
    ("An empty variable is no value.",
     "env FIRST SECOND", {"FIRST": "", "SECOND": "x"}, 0, "",
     "first: none 0\nsecond: value 1\nfirst still whole: no\n"),
]


def main(argv):
    program = os.path.abspath(argv[1])
    failures = 0
    with winetest.Prefix("core_unit") as prefix:
        exe = prefix.windows(program)
        for why, arguments, env, exit_code, stderr, stdout in CASES:
            result = prefix.run(f'"{exe}" {arguments}', env=env, cwd="C:\\")
            # stderr is in text mode: each "\n" arrives as "\r\n".
            got_stderr = result.stderr.replace("\r\n", "\n")
            want_stderr = stderr
            got_stdout = result.stdout.replace("\r\n", "\n")
            if result.exit_code != exit_code or got_stderr != want_stderr or got_stdout != stdout:
                failures += 1
                print(f"FAIL {arguments}: {why}\n  want exit {exit_code}, stderr {want_stderr!r}, "
                      f"stdout {stdout!r}\n{result.describe()}")
        if failures:
            prefix.failed = True
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
