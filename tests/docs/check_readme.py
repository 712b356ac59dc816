# SPDX-License-Identifier: MIT
"""Holds the README's table of exit codes to the launcher's own messages, and
its Changes to the version in VERSION.

    python3 check_readme.py REPO

Every fatal_error call in src/ (its code and its message, string pieces
joined) must be a row of the table under "## Exit codes", and every row must
be such a call: a message changed in the code and not in the manual, or the
other way round, fails. The version that VERSION holds must have its entry
under "## Changes" ("### 1.0.0"), where its published sums belong.
"""

import re
import sys
from pathlib import Path

CALL = re.compile(r'fatal_error\(\s*(\w+)\s*,\s*((?:L"(?:[^"\\]|\\.)*"\s*)+)', re.S)
# fatal_system_error takes no code: it ends with the launcher-name failures' one.
SYSTEM_CALL = re.compile(r'fatal_system_error\(\s*((?:L"(?:[^"\\]|\\.)*"\s*)+)', re.S)
PIECE = re.compile(r'L"((?:[^"\\]|\\.)*)"')
ROW = re.compile(r'^\|\s*(\d+)\s*\|\s*"(.*)"\s*\|\s*$')


def exit_codes(header):
    codes = dict((name, int(value)) for name, value in
                 re.findall(r'(exit_\w+)\s*=\s*(\d+)', header.read_text(encoding="utf-8")))
    return codes


def code_messages(repo):
    codes = exit_codes(repo / "src/core/diagnostics.h")
    found = []
    for source in sorted((repo / "src").rglob("*.cpp")):
        if source.name == "diagnostics.cpp":
            continue  # its own calls hand on the messages of others
        text = source.read_text(encoding="utf-8")
        for name, pieces in CALL.findall(text):
            if name not in codes:
                continue  # the definition itself, or a code passed through
            found.append((codes[name], "".join(PIECE.findall(pieces))))
        for pieces in SYSTEM_CALL.findall(text):
            found.append((codes["exit_launcher_name"], "".join(PIECE.findall(pieces))))
    return found


def readme_messages(repo):
    text = (repo / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Exit codes\n", 1)[1].split("\n## ", 1)[0]
    return [(int(m.group(1)), m.group(2)) for m in map(ROW.match, section.splitlines()) if m]


def changes_faults(repo):
    version = (repo / "VERSION").read_text(encoding="ascii").split("\n", 1)[0]
    text = (repo / "README.md").read_text(encoding="utf-8")
    changes = text.split("\n## Changes\n", 1)[1].split("\n## ", 1)[0] if "\n## Changes\n" in text else ""
    if not re.search(r"^### " + re.escape(version) + r"$", changes, re.M):
        return [f"VERSION holds {version}, and the README's Changes have no entry \"### {version}\""]
    return []


def main(argv):
    repo = Path(argv[1])
    faults = changes_faults(repo)
    for fault in faults:
        print(fault)
    in_code, in_readme = code_messages(repo), readme_messages(repo)
    missing = sorted(set(in_code) - set(in_readme))
    stale = sorted(set(in_readme) - set(in_code))
    for code, message in missing:
        print(f"in the code, not in the README: {code} \"{message}\"")
    for code, message in stale:
        print(f"in the README, not in the code: {code} \"{message}\"")
    if len(in_code) < 10:
        print(f"only {len(in_code)} fatal_error calls found: the pattern no longer reads the code")
        return 1
    return 1 if missing or stale or faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
