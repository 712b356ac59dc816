#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The start-up benchmark of the launcher under Wine (run by script/bench).

In one private Wine prefix with a warm wineserver (the test bed of
tests/wine/winetest.py), the timer (bench/timer.cpp) starts every case once
per round, interleaved, and records the wall time of each start inside Wine:

  A  the x86 launcher, as tool.exe beside tool-script.py, for each way it can
     find the interpreter: a Windows-path shebang; "#!/usr/bin/env python3"
     with 1, 10 and 100 registered interpreters; "#!/usr/bin/env python"
     found on the search path; the virtual environment; the made-up line;
     and as a one-file command (tool.exe alone, the Windows-path head line
     and a zip archive appended to the launcher);
  B  the floor (bench/floor.cpp): starts the interpreter and waits, nothing
     else; also as the variants that load shell32, as the launcher must, and
     that call SHGetFolderPathW as well;
  C  the interpreter started directly;
  D  a .cmd file beside the script that runs the interpreter, started the way
     Windows starts one, through "cmd /c".
The interpreter is everywhere the same program, the test bed's 64-bit
stand-in (tests/support/stand_in.cpp), which exits at once.

Each A path is first run once with the trace on, to check that it takes the
way it is meant to, and that only the registry paths read the registry.
bench/costs.cpp then times each kind of system call that the launcher makes
(first call in the process, and repeated). Then the rounds run, and the table
of medians, spreads and ratios is printed and written to OUT: summary.csv
(one row per case), samples.csv (every sample), costs.csv, run.txt (what ran
where) and medians.png (gnuplot).

  bench.py [--rounds N] [--warmup N] [--out DIR] [--calls] [--candidate EXE] [--keep]

--calls also runs each A path once under WINEDEBUG=+relay and prints, and
writes to OUT/calls.csv, how often the launcher's own code called each
function. --candidate EXE adds the rows A' of another launcher build, timed
in the same rounds; a candidate that does not run one-file commands (it
ends with 105 there) is timed without that path.
"""

import argparse
import collections
import csv
import datetime
import io
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
# Prefixes of their own: the test suite's clean-up stops every wineserver
# under its root, and must not stop a benchmark that runs at the same time.
os.environ.setdefault("WINETEST_ROOT", os.path.join(REPO, "build", "bench-wine"))
sys.path.insert(0, os.path.join(REPO, "tests", "wine"))
import winetest  # noqa: E402

PROGRAMS_DIR = os.environ.get("BENCH_PROGRAMS_DIR") or os.path.join(REPO, "build", "bench")
PROGRAMS = ("floor", "floor-shell32-loaded", "floor-shell32", "costs", "timer")

ROOT = "C:\\bench"
INTERPRETER = ROOT + "\\interp\\python.exe"
PATH_FOLDER = ROOT + "\\pathdir"
VENV = ROOT + "\\venv"
PYTHONS = ROOT + "\\pythons"
CORE_KEY = "HKLM\\SOFTWARE\\Python\\PythonCore"
REGISTERED_COUNTS = (1, 10, 100)

# Targets, on the medians: (A - C) / (B - C) on these paths, A / D on all.
FLOOR_TARGETS = {"windows-path": 1.10, "virtual-env": 1.10, "registry-100": 1.50}
CMD_TARGET = 0.70

# The launcher builds under test: the A rows and, with --candidate, the A' rows.
VARIANTS = {"A": ("", "launcher"), "A'": ("candidate-", "candidate")}


# ---- the paths

class Path:
    """One way of finding the interpreter: a script head, an environment."""

    def __init__(self, name, label, head, env=None, one_file=False):
        self.name, self.label, self.head, self.env = name, label, head, env or {}
        self.one_file = one_file  # the head and the script appended to tool.exe, no tool-script.py

    @property
    def registered(self):
        return int(self.name.split("-")[1]) if self.name.startswith("registry-") else 0

    def folder(self, variant):
        """Where tool.exe and tool-script.py lie for a launcher variant."""
        base = f"{ROOT}\\{VARIANTS[variant][0]}{self.name}"
        # The made-up line runs python.exe one level above the script's folder.
        return base + "\\Scripts" if self.name == "invented" else base

    def markers(self, variant):
        """Trace lines (or their beginnings) that show the path was taken."""
        return {
            "windows-path": [f"parse_shebang: found command: {INTERPRETER}"],
            "search-path": [f"located python on PATH: {PATH_FOLDER}\\python.exe"],
            "virtual-env": [f"Checking for Python executable in virtual env '{VENV}'"],
            "invented": [f"invented shebang: #!{self.folder(variant)[:-len('Scripts')]}python.exe"],
            "one-file": [f"Using the archive appended to '{self.folder(variant)}\\tool.exe'",
                         f"parse_shebang: found command: {INTERPRETER}"],
        }.get(self.name, ["locating Pythons in native registry"])

    def interpreters(self, variant):
        """The interpreters that the path may run."""
        if self.registered:
            # The newest 3.x: 3.0 of one, 3.9 of ten, 3.99 of a hundred. A
            # build that reads only three characters of a name (an older
            # candidate) takes any of 3.9 and 3.90 to 3.99, which tie there.
            newest = {1: ["3.0"], 10: ["3.9"]}.get(self.registered) or ["3.9"] + [f"3.{k}" for k in range(90, 100)]
            return [f"{PYTHONS}\\{name}\\python.exe" for name in newest]
        return [{
            "search-path": f"{PATH_FOLDER}\\python.exe",
            "virtual-env": f"{VENV}\\Scripts\\python.exe",
            "invented": self.folder(variant)[:-len("Scripts")] + "python.exe",
        }.get(self.name, INTERPRETER)]


PATHS = [Path("windows-path", "Windows-path shebang", f"#!{INTERPRETER}\n")]
PATHS += [Path(f"registry-{n}", f"env python3, {n} registered", "#!/usr/bin/env python3\n")
          for n in REGISTERED_COUNTS]
PATHS += [
    Path("search-path", "env python, on the search path", "#!/usr/bin/env python\n"),
    # Only "#!" and blanks: the script names nothing, the environment decides.
    Path("virtual-env", "virtual environment", "#!\n", {"VIRTUAL_ENV": VENV}),
    Path("invented", "made-up line, python.exe above Scripts", "import sys\n"),
    Path("one-file", "one-file command, Windows-path head", f"#!{INTERPRETER}\n", one_file=True),
]


def one_file_command(launcher, head):
    """The launcher's bytes, the head line and a zip archive holding __main__.py."""
    buffer = io.BytesIO()
    with open(launcher, "rb") as f:
        buffer.write(f.read() + head.encode())
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("__main__.py", "print('hello')\n")
    return buffer.getvalue()


def version_names(count):
    """Registry key names of count registered interpreters, all 3.x."""
    return [f"3.{k}" for k in range(count)]


def registry_entries(count):
    """count interpreters registered per machine in the 64-bit view, as a
    64-bit Python installs itself."""
    return [winetest.Reg(f"{CORE_KEY}\\{name}\\InstallPath", "", f"{PYTHONS}\\{name}")
            for name in version_names(count)]


# ---- the cases

class Case:
    def __init__(self, name, group, label, command, path=None, env=None, state=None):
        self.name, self.group, self.label, self.command = name, group, label, command
        self.path, self.env, self.state = path, env or {}, state


def build_cases(variants):
    cases = []
    for variant in variants:
        for path in PATHS:
            cases.append(Case(f"{variant} {path.name}", variant, path.label, f"{path.folder(variant)}\\tool.exe",
                              path=path, env=path.env,
                              state=f"registry-{path.registered}" if path.registered else None))
    script = f"{ROOT}\\windows-path\\tool-script.py"
    cases += [
        Case("B floor", "B", "floor", f"{ROOT}\\floor.exe {INTERPRETER} {script}"),
        Case("B floor+shell32", "B", "floor, shell32 loaded",
             f"{ROOT}\\floor-shell32-loaded.exe {INTERPRETER} {script}"),
        Case("B floor+SHGetFolderPathW", "B", "floor + SHGetFolderPathW",
             f"{ROOT}\\floor-shell32.exe {INTERPRETER} {script}"),
        Case("C direct", "C", "interpreter alone", f"{INTERPRETER} {script}"),
        Case("D cmd", "D", "cmd /c tool.cmd", f"C:\\windows\\system32\\cmd.exe /c {ROOT}\\cmd\\tool.cmd"),
    ]
    return cases


# ---- the prefix

def lay_out(prefix, candidate):
    for name in PROGRAMS:
        target = prefix.unix(f"{ROOT}\\{name}.exe")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(PROGRAMS_DIR, name + ".exe"), target)
    stand_in = winetest.Program("stand_in_64")
    for path in (INTERPRETER, f"{PATH_FOLDER}\\python.exe", f"{VENV}\\Scripts\\python.exe"):
        prefix.write(path, stand_in)
    for name in version_names(max(REGISTERED_COUNTS)):
        prefix.write(f"{PYTHONS}\\{name}\\python.exe", stand_in)
    for variant in ["A"] + (["A'"] if candidate else []):
        for path in PATHS:
            folder = path.folder(variant)
            if path.one_file:
                prefix.write(f"{folder}\\tool.exe", one_file_command(
                    candidate if variant == "A'" else winetest.PROGRAMS["launcher"], path.head))
                continue
            if variant == "A":
                prefix.write(f"{folder}\\tool.exe", winetest.Program("launcher"))
            else:
                target = prefix.unix(f"{folder}\\tool.exe")
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(candidate, target)
            prefix.write(f"{folder}\\tool-script.py", path.head + "print('hello')\n")
            if path.name == "invented":
                prefix.write(path.interpreters(variant)[0], stand_in)
    prefix.write(f"{ROOT}\\cmd\\tool-script.py", "print('hello')\n")
    prefix.write(f"{ROOT}\\cmd\\tool.cmd", f'@{INTERPRETER} "%~dp0tool-script.py" %*\r\n')
    # The registry states, made by the test bed's runner between cases.
    scratch = winetest.Reg(CORE_KEY).scratch()
    for count in (0,) + REGISTERED_COUNTS:
        with open(prefix.unix(f"{ROOT}\\registry-{count}.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(f"registry-scratch {winetest.escape(scratch)}\n")
            for entry in registry_entries(count):
                name, value = entry.runner_option()
                f.write(f"{name} {winetest.escape(value)}\n")


def set_registry_state(prefix, count):
    subprocess.run(["wine", prefix.unix(f"{winetest.BED}\\runner.exe"), "--job", f"{ROOT}\\registry-{count}.txt"],
                   env=prefix.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, check=True)


def check_paths(prefix, variants):
    """Runs each A path once with the trace on; returns the faults found and
    the cases of a candidate that does not run one-file commands."""
    faults, unsupported = [], []
    for variant in variants:
        for path in PATHS:
            result = prefix.run(f"{path.folder(variant)}\\tool.exe", env={"PYLAUNCH_DEBUG": "1", **path.env},
                                cwd=ROOT, registry=registry_entries(path.registered))
            name = f"{variant} {path.name}"
            trace = result.stderr.replace("\r\n", "\n")
            child = result.child
            module = child.items.get("module") if child else None
            if path.one_file and variant != "A" and result.exit_code == 105 and child is None:
                unsupported.append(name)
                continue
            if result.exit_code != 0 or module not in path.interpreters(variant):
                faults.append(f"{name}: ran {module!r} with exit code {result.exit_code}\n{result.describe()}")
                continue
            for marker in path.markers(variant):
                if marker not in trace:
                    faults.append(f"{name}: the trace lacks {marker!r}\n{trace}")
            reads_registry = "locating Pythons" in trace
            if reads_registry != bool(path.registered):
                faults.append(f"{name}: the registry was {'' if reads_registry else 'not '}read\n{trace}")
            if reads_registry and trace.count("locating Pythons in native registry") != 1:
                faults.append(f"{name}: the registry was read more than once\n{trace}")
            found = trace.count("is a 64bit executable")
            if found != path.registered:
                faults.append(f"{name}: {found} interpreters found in the registry\n{trace}")
    return faults, unsupported


# ---- timing

def job_text(cases, rounds, warmup):
    lines = [f"rounds {rounds}", f"warmup {warmup}", f"samples {ROOT}\\samples.csv"]
    prepared = set()
    for case in cases:
        lines += [f"case {case.name}", f"command {winetest.escape(case.command)}", f"cwd {ROOT}"]
        lines += [f"set {winetest.escape(f'{k}={v}')}" for k, v in case.env.items()]
        if "VIRTUAL_ENV" not in case.env:
            lines.append("unset VIRTUAL_ENV")
        if case.state:
            lines.append(f"state {case.state}")
            if case.state not in prepared:
                prepared.add(case.state)
                prepare = f"{winetest.BED}\\runner.exe --job {ROOT}\\{case.state}.txt"
                lines.append(f"prepare {winetest.escape(prepare)}")
    return "\n".join(lines) + "\n"


def run_timer(prefix, cases, rounds, warmup):
    with open(prefix.unix(f"{ROOT}\\job.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write(job_text(cases, rounds, warmup))
    log_path = os.path.join(prefix.path, "timer-output.txt")
    with open(log_path, "wb") as log:
        status = subprocess.run(["wine", prefix.unix(f"{ROOT}\\timer.exe"), "--job", f"{ROOT}\\job.txt"],
                                env=prefix.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                cwd=prefix.unix(ROOT), timeout=6 * 3600).returncode
    if status != 0:
        with open(log_path, "rb") as f:
            raise RuntimeError(f"the timer failed ({status}):\n{f.read().decode('utf-8', 'replace')}")
    samples = collections.defaultdict(list)
    rows = []
    with open(prefix.unix(f"{ROOT}\\samples.csv"), encoding="utf-8") as f:
        for row in csv.DictReader(f):
            if row["exit_code"] != "0":
                raise RuntimeError(f"case {row['case']} exited with {row['exit_code']}")
            samples[row["case"]].append(int(row["microseconds"]) / 1000.0)
            rows.append(row)
    return samples, rows


def measure_costs(prefix):
    """bench/costs.cpp with one interpreter registered: [(call, first, repeated)]."""
    set_registry_state(prefix, 1)
    subprocess.run(["wine", prefix.unix(f"{ROOT}\\costs.exe"), ROOT, f"{ROOT}\\costs.csv"], env=prefix.env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   cwd=prefix.unix(ROOT), timeout=600, check=True)
    set_registry_state(prefix, 0)
    with open(prefix.unix(f"{ROOT}\\costs.csv"), encoding="utf-8") as f:
        return [(row[0], float(row[1]), float(row[2])) for row in csv.reader(f)]


# ---- relay counts

RELAY_CALL = re.compile(r"^([0-9a-f]+):Call ([A-Za-z0-9_]+)\.([A-Za-z0-9_]+)\(.*\) ret=([0-9a-f]+)$")
IMAGE_BASE, IMAGE_END = 0x400000, 0x480000  # the x86 launcher's image (linked at 0x400000)


def count_calls(prefix, variant):
    """Per path, how often the launcher's own code called each function:
    the relayed calls whose return address lies in the launcher's image."""
    table = {}
    for path in PATHS:
        set_registry_state(prefix, path.registered)
        env = dict(prefix.env, WINEDEBUG="+relay", **path.env)  # the Unix environment reaches the program
        log = os.path.join(prefix.path, f"relay-{VARIANTS[variant][1]}-{path.name}.txt")
        with open(log, "wb") as out:
            subprocess.run(["wine", prefix.unix(f"{path.folder(variant)}\\tool.exe")], env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=out,
                           cwd=prefix.unix(ROOT), timeout=600)
        counts = collections.Counter()
        thread = None
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = RELAY_CALL.match(line.rstrip("\n"))
                if m and IMAGE_BASE <= int(m.group(4), 16) < IMAGE_END:
                    thread = thread or m.group(1)  # the launcher's main thread, not the child's
                    if m.group(1) == thread:
                        counts[f"{m.group(2)}.{m.group(3)}"] += 1
        table[path.name] = counts
    set_registry_state(prefix, 0)
    return table


def calls_text(title, table):
    names = sorted({name for counts in table.values() for name in counts}, key=str.lower)
    width = max(len(n) for n in names)
    lines = [title, " " * width + "".join(f"{p:>14}" for p in table)]
    lines += [f"{name:<{width}}" + "".join(f"{table[p][name]:>14}" for p in table) for name in names]
    lines.append(f"{'total':<{width}}" + "".join(f"{sum(table[p].values()):>14}" for p in table))
    return "\n".join(lines)


# ---- results

def quantile(values, q):
    values = sorted(values)
    at = (len(values) - 1) * q
    low = int(at)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (at - low)


def summarise(cases, samples):
    stats = {}
    for case in cases:
        values = samples[case.name]
        stats[case.name] = {
            "median": statistics.median(values), "p25": quantile(values, 0.25), "p75": quantile(values, 0.75),
            "min": min(values), "max": max(values), "n": len(values)}
    c = stats["C direct"]["median"]
    b = stats["B floor"]["median"]
    b_shell = stats["B floor+SHGetFolderPathW"]["median"]
    d = stats["D cmd"]["median"]
    for case in cases:
        s = stats[case.name]
        if case.group != "C" and case.group != "D" and case.name != "B floor":
            s["over_floor"] = (s["median"] - c) / (b - c)
            if case.name != "B floor+SHGetFolderPathW":
                s["over_shell32_floor"] = (s["median"] - c) / (b_shell - c)
        if case.group != "C" and case.group != "D":
            s["over_cmd"] = s["median"] / d
    return stats


def verdicts(case, s):
    marks = []
    if case.path and case.path.name in FLOOR_TARGETS:
        limit = FLOOR_TARGETS[case.path.name]
        marks.append(f"{'ok' if s['over_floor'] <= limit else 'missed'} (A-C)/(B-C) <= {limit:.2f}")
    if case.path:
        marks.append(f"{'ok' if s['over_cmd'] <= CMD_TARGET else 'missed'} A/D <= {CMD_TARGET:.2f}")
    return "; ".join(marks)


def ratio_text(s, key, digits=2):
    return f"{s[key]:.{digits}f}" if key in s else "-"


def table_text(cases, stats):
    head = (f"{'case':<37}{'median':>8}{'p25':>8}{'p75':>8}{'min':>8}{'max':>8}"
            f"{'(A-C)/(B-C)':>13}{'vs B+SHGFP':>12}{'A/D':>7}  targets")
    lines = [head, "-" * len(head)]
    for case in cases:
        s = stats[case.name]
        lines.append(f"{case.group:<3}{case.label:<34}{s['median']:>8.1f}{s['p25']:>8.1f}{s['p75']:>8.1f}"
                     f"{s['min']:>8.1f}{s['max']:>8.1f}{ratio_text(s, 'over_floor'):>13}"
                     f"{ratio_text(s, 'over_shell32_floor'):>12}{ratio_text(s, 'over_cmd'):>7}  {verdicts(case, s)}")
    return "\n".join(lines)


def markdown_table(cases, stats):
    lines = ["| | case | median ms | p25–p75 ms | (A−C)/(B−C) | vs B+SHGetFolderPathW | A/D |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for case in cases:
        s = stats[case.name]
        lines.append(f"| {case.group} | {case.label} | {s['median']:.1f} | {s['p25']:.1f}–{s['p75']:.1f} | "
                     f"{ratio_text(s, 'over_floor')} | {ratio_text(s, 'over_shell32_floor')} | "
                     f"{ratio_text(s, 'over_cmd')} |")
    return "\n".join(lines)


def costs_text(costs):
    width = max(len(name) for name, _, _ in costs)
    lines = [f"{'call (x86, under Wine)':<{width}}{'first us':>10}{'repeated us':>13}"]
    lines += [f"{name:<{width}}{first:>10.1f}{repeated:>13.1f}" for name, first, repeated in costs]
    return "\n".join(lines)


def write_results(out, cases, stats, rows, costs, calls, info):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["case", "group", "label", "samples", "median_ms", "p25_ms", "p75_ms", "min_ms", "max_ms",
                    "a_minus_c_over_b_minus_c", "over_shell32_floor", "a_over_d"])
        for case in cases:
            s = stats[case.name]
            w.writerow([case.name, case.group, case.label, s["n"]] +
                       [f"{s[k]:.2f}" for k in ("median", "p25", "p75", "min", "max")] +
                       [f"{s[k]:.3f}" if k in s else "" for k in ("over_floor", "over_shell32_floor", "over_cmd")])
    with open(os.path.join(out, "samples.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["round", "case", "microseconds"])
        for row in rows:
            w.writerow([row["round"], row["case"], row["microseconds"]])
    with open(os.path.join(out, "costs.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["call", "first_us", "repeated_us"])
        w.writerows(costs)
    if calls:
        with open(os.path.join(out, "calls.csv"), "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["launcher", "path", "function", "calls"])
            for variant, table in calls.items():
                for path, counts in table.items():
                    for name, count in sorted(counts.items()):
                        w.writerow([VARIANTS[variant][1], path, name, count])
    with open(os.path.join(out, "run.txt"), "w") as f:
        for key, value in info.items():
            f.write(f"{key}: {value}\n")
    chart(out, cases, stats)


COLOURS = {"A": "3b6fb6", "A'": "6fa8dc", "B": "7f7f7f", "C": "b0b0b0", "D": "c8553d"}


def chart(out, cases, stats):
    data = os.path.join(out, ".chart.dat")
    with open(data, "w") as f:
        for i, case in enumerate(cases):
            s = stats[case.name]
            label = f"{case.group}: {case.label}".replace('"', "'")
            f.write(f'{i} {s["median"]:.2f} {s["p25"]:.2f} {s["p75"]:.2f} 0x{COLOURS[case.group]} "{label}" '
                    f'"  {s["median"]:.1f}"\n')
    c, b = stats["C direct"]["median"], stats["B floor"]["median"]
    b_shell, d = stats["B floor+SHGetFolderPathW"]["median"], stats["D cmd"]["median"]
    top, bottom = -0.6, len(cases) - 0.4
    references = [(c, "909090", 2, "C: the interpreter alone"), (b, "505050", 2, "B: the floor"),
                  (b_shell, "202020", 4, "B: the floor + SHGetFolderPathW"),
                  (CMD_TARGET * d, "c8553d", 3, "0.70 x D (the A/D target)")]
    arrows = "".join(f'set arrow from {x:.2f},{top} to {x:.2f},{bottom} nohead dt {style} lw 1.5 '
                     f'lc rgb "#{colour}" front\n' for x, colour, style, _ in references)
    keys = "".join(f', \\\n     keyentry with lines dt {style} lw 1.5 lc rgb "#{colour}" title "{text}"'
                   for _, colour, style, text in references)
    script = f"""
set terminal pngcairo size 1100,{200 + 34 * len(cases)} font "DejaVu Sans,10"
set output "{os.path.join(out, 'medians.png')}"
set title "Start-up under Wine: milliseconds per start, median (bar) and 25th to 75th percentile (whisker)"
set style fill solid 0.85 border -1
set yrange [{bottom}:{top}]
set xrange [0:*]
set offsets 0, graph 0.08, 0, 0
set ytics nomirror scale 0
set grid xtics
set key outside below horizontal maxrows 1 samplen 3 font ",9"
{arrows}
plot "{data}" using 2:1:(0):2:($1-0.36):($1+0.36):5:ytic(6) with boxxyerror lc rgb variable notitle, \\
     "" using 2:1:3:4 with xerrorbars pt -1 lc rgb "black" notitle, \\
     "" using 4:1:7 with labels left font ",9" notitle{keys}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.unlink(data)


def main(argv):
    parser = argparse.ArgumentParser(description="The launcher's start-up benchmark under Wine.")
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(BENCH, "results"))
    parser.add_argument("--keep", action="store_true", help="keep the Wine prefix afterwards")
    parser.add_argument("--calls", action="store_true", help="count the launcher's own calls per path (+relay)")
    parser.add_argument("--candidate", help="another x86 launcher build, timed in the same rounds (rows A')")
    args = parser.parse_args(argv[1:])

    missing = [name for name in PROGRAMS if not os.path.exists(os.path.join(PROGRAMS_DIR, name + ".exe"))]
    missing += [path for path in winetest.PROGRAMS.values() if not os.path.exists(path)]
    if args.candidate and not os.path.exists(args.candidate):
        missing.append(args.candidate)
    if missing:
        print("bench: missing " + ", ".join(missing), file=sys.stderr)
        return 1
    variants = ["A"] + (["A'"] if args.candidate else [])
    cases = build_cases(variants)
    calls = {}
    with winetest.Prefix("bench", keep=args.keep) as prefix:
        # Found by "#!/usr/bin/env python": at the end of the search path,
        # behind the system's folders, where an installed Python is.
        prefix.env["WINEPATH"] = PATH_FOLDER
        lay_out(prefix, args.candidate and os.path.abspath(args.candidate))
        faults, unsupported = check_paths(prefix, variants)
        if faults:
            prefix.failed = True
            print("bench: a path does not go the way it should:\n" + "\n".join(faults), file=sys.stderr)
            return 1
        if unsupported:
            print("bench: the candidate runs no one-file commands; timed without " + ", ".join(unsupported))
            cases = [case for case in cases if case.name not in unsupported]
        if args.calls:
            for variant in variants:
                calls[variant] = count_calls(prefix, variant)
                print(calls_text(f"\nCalls made by the {VARIANTS[variant][1]}'s own code (WINEDEBUG=+relay):",
                                 calls[variant]))
        costs = measure_costs(prefix)
        print("\nWhat one call costs inside Wine (bench/costs.cpp, microseconds):\n" + costs_text(costs))
        load = " ".join(f"{x:.2f}" for x in os.getloadavg())
        started = time.monotonic()
        samples, rows = run_timer(prefix, cases, args.rounds, args.warmup)
        elapsed = time.monotonic() - started

    stats = summarise(cases, samples)
    print(f"\nStart-up under Wine, {args.rounds} interleaved rounds, milliseconds per start:\n")
    print(table_text(cases, stats))
    print("\n(A-C)/(B-C): the launcher's cost over one more process start (B: the floor);"
          "\nvs B+SHGFP: the same over the floor that also loads shell32 and calls SHGetFolderPathW;"
          "\nA/D: the launcher against cmd /c tool.cmd.")
    print("\nAs a Markdown table:\n\n" + markdown_table(cases, stats))
    git = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    info = {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "commit": git.stdout.strip() or "unknown",
        "launcher": winetest.PROGRAMS["launcher"],
        "candidate": args.candidate or "none",
        "wine": winetest.wine_version(),
        "rounds": args.rounds,
        "warm-up rounds": args.warmup,
        "seconds": f"{elapsed:.0f}",
        "load average before": load,
        "cpu": next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                     if line.startswith("model name")), "unknown"),
        "cores": os.cpu_count(),
    }
    write_results(args.out, cases, stats, rows, costs, calls, info)
    print(f"\nwritten to {args.out}: summary.csv, samples.csv, costs.csv, "
          f"{'calls.csv, ' if calls else ''}run.txt, medians.png")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
