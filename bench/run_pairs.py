#!/usr/bin/env python3
"""Runs the benchmark pairs of bench/pairs.tsv and prints one table of them.

Each program runs once, its benchmarks of the chosen pairs interleaved, nine repetitions;
the wall-time ratio of a pair is the ratio of the two medians (or the median of the
counter that holds a ratio measured inside one benchmark). In a run of every pair (no
filter), each repetition lasts at least a tenth of a second instead of the harness's
half, and a benchmark of one fixed iteration whose pairs are all ratios it measures
itself (a whole scenario a repetition: a thousand game restarts, 64 MB through a
protocol) runs apart, once; a filter that names it gives it the nine, and a filtered run
keeps the harness's half second. The instruction ratio comes from the counters
bench/Loop.h publishes where the processor's counter can be read, and otherwise from
callgrind: each benchmark alone, under `valgrind --tool=callgrind --collect-atstart=no`,
whose count of its last run's loop is divided by the iterations the harness reports;
these runs come after every wall time, side by side on half the processors.

"met" is judged on the wall-time ratio; when the instruction ratio falls on the other
side of the target, the row says "noisy" too: load does not change instruction counts,
but they do not see cache misses either.

    bench/run_pairs.py [--build build/release] [--pairs bench/pairs.tsv] [filter]

The filter, a regular expression, keeps the pairs whose program, benchmark or baseline
name it matches (`Raster`: the rasteriser's pairs). A benchmark named in the file but
missing from its program is reported by name, and the exit status is then 1.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

REPETITIONS = 9
LONG_REPETITIONS = 1
# A whole run's repetitions each last at least this long (the harness's default, half a
# second, makes nine repetitions of some six hundred benchmarks take three quarters of
# an hour); a filtered run keeps the default, to measure a pair longer.
WHOLE_RUN_MIN_TIME = "0.1"
CALLGRIND_MIN_TIME = "0.05"
COUNTER_PREFIX = "counter:"
NONE = "\u2014"  # the dash of a pair without a stated target


@dataclass
class Pair:
    program: str
    ours: str
    baseline: str  # a benchmark name, or "counter:<name>"
    target: str
    source: str
    line: int

    @property
    def counter(self):
        return self.baseline[len(COUNTER_PREFIX):] if self.baseline.startswith(COUNTER_PREFIX) else None

    def benchmarks(self):
        return [self.ours] if self.counter else [self.ours, self.baseline]


@dataclass
class Target:
    at_most: bool
    bound: float

    def holds(self, ratio):
        return ratio <= self.bound if self.at_most else ratio >= self.bound


@dataclass
class Row:
    pair: Pair
    ours_seconds: float = None
    baseline_seconds: float = None
    wall: float = None
    instructions: float = None
    problems: list = field(default_factory=list)
    # The two callgrind counts (program, benchmark, side) whose ratio gives the
    # instructions, counted after every program's wall times.
    counts: tuple = None


def parse_target(text, where):
    if text == NONE:
        return None
    match = re.fullmatch(r"at (most|least) ([0-9]*\.?[0-9]+)", text)
    if not match:
        raise SystemExit(f"{where}: target '{text}' is neither 'at most r', 'at least r' nor '{NONE}'")
    return Target(match.group(1) == "most", float(match.group(2)))


def read_pairs(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if cells[0] == "program":
                continue
            where = f"{path}:{number}"
            if len(cells) != 5 or not all(cell.strip() for cell in cells):
                raise SystemExit(f"{where}: expected five tab-separated cells, got {len(cells)}")
            pair = Pair(*[cell.strip() for cell in cells], line=number)
            parse_target(pair.target, where)
            pairs.append(pair)
    return pairs


def find_programs(build):
    programs = {}
    for root, _, files in os.walk(os.path.join(build, "bench")):
        for name in files:
            path = os.path.join(root, name)
            if os.access(path, os.X_OK) and not name.endswith((".so", ".a")):
                programs.setdefault(name, path)
    return programs


def exact_filter(names):
    """A filter for the harness that matches exactly these benchmark names."""

    def escape(name):
        return re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", name)

    return "^(" + "|".join(escape(n) for n in sorted(set(names))) + ")$"


def seconds(entry, key="real_time"):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry.get("time_unit", "ns")]
    return entry[key] * scale


def run_json(command, env=None):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        tail = "\n".join(done.stderr.strip().splitlines()[-5:])
        raise RuntimeError(f"{' '.join(command[:1])} exited with {done.returncode}: {tail}")
    return json.loads(done.stdout)


def wall_medians(path, names, repetitions=REPETITIONS, min_time=None):
    """Median entry of every named benchmark, from one interleaved run of the program."""
    report = run_json([
        path,
        f"--benchmark_filter={exact_filter(names)}",
        "--benchmark_enable_random_interleaving=true",
        f"--benchmark_repetitions={repetitions}",
        "--benchmark_format=json",
    ] + ([f"--benchmark_min_time={min_time}"] if min_time else []))
    medians = {}
    errors = {}
    for entry in report.get("benchmarks", []):
        if entry.get("error_occurred"):
            errors[entry.get("run_name", entry["name"])] = entry.get("error_message", "error")
        elif entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = entry
        elif repetitions == 1 and entry.get("run_type", "iteration") == "iteration":
            # One repetition has no aggregates: its run is its own median.
            medians[entry.get("run_name", entry["name"])] = entry
    return medians, errors


class Callgrind:
    """Instructions per iteration of one benchmark's loop, counted by callgrind.

    Counts do not depend on the machine's load, so they run together, after every wall
    time has been taken, one valgrind for every two processors."""

    def __init__(self):
        self.valgrind = shutil.which("valgrind")
        self.known = {}

    def count_all(self, keys):
        wanted = sorted(set(keys) - set(self.known))
        if not self.valgrind:
            self.known.update({key: None for key in wanted})
            return
        workers = max(1, (os.cpu_count() or 2) // 2)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for key, found in zip(wanted, pool.map(self._count_or_none, wanted)):
                self.known[key] = found

    def count(self, path, name, side):
        return self.known.get((path, name, side))

    def _count_or_none(self, key):
        try:
            return self._run(*key)
        except (RuntimeError, json.JSONDecodeError, OSError):
            return None

    def _run(self, path, name, side):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "callgrind.out")
            env = dict(os.environ, TARMO_BENCH_SIDE=side)
            report = run_json([
                self.valgrind, "--tool=callgrind", "--collect-atstart=no", f"--callgrind-out-file={out}",
                path,
                f"--benchmark_filter={exact_filter([name])}",
                "--benchmark_repetitions=1",
                f"--benchmark_min_time={CALLGRIND_MIN_TIME}",
                "--benchmark_format=json",
            ], env=env)
            runs = [e for e in report.get("benchmarks", []) if e.get("run_type", "iteration") == "iteration"]
            if len(runs) != 1 or runs[0].get("error_occurred"):
                return None
            loops = runs[0]["iterations"] * runs[0].get("threads", 1)
            total = None
            with open(out, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if line.startswith(("totals:", "summary:")):
                        total = int(line.split()[1])
                        if line.startswith("totals:"):
                            break
            if not total or not loops:
                return None  # the benchmark's loop is not one of bench/Loop.h's
            return total / loops


def one_iteration(name):
    return re.search(r"/iterations:1(/|$)", name) is not None


def long_benchmarks(program_pairs):
    """The benchmarks of one fixed iteration that only counter pairs of their own name."""
    others = {n for p in program_pairs if not p.counter for n in p.benchmarks()}
    return {p.ours for p in program_pairs if p.counter and one_iteration(p.ours) and p.ours not in others}


def measure(program_pairs, path, whole_run=False):
    names = sorted({n for p in program_pairs for n in p.benchmarks()})
    long = long_benchmarks(program_pairs) if whole_run else set()
    rows = [Row(p) for p in program_pairs]
    try:
        medians, errors = {}, {}
        min_time = WHOLE_RUN_MIN_TIME if whole_run else None
        for chosen, repetitions in (([n for n in names if n not in long], REPETITIONS),
                                    (sorted(long), LONG_REPETITIONS)):
            if chosen:
                found, failed = wall_medians(path, chosen, repetitions, min_time)
                medians.update(found)
                errors.update(failed)
    except (RuntimeError, json.JSONDecodeError) as failure:
        for row in rows:
            row.problems.append(f"the program failed: {failure}")
        return rows
    for row in rows:
        pair = row.pair
        missing = [n for n in pair.benchmarks() if n not in medians]
        for name in missing:
            row.problems.append(f"{errors[name]} in {name}" if name in errors else f"missing: {name}")
        if missing:
            continue
        ours = medians[pair.ours]
        row.ours_seconds = seconds(ours)
        if pair.counter:
            if pair.counter not in ours:
                row.problems.append(f"missing: counter {pair.counter} of {pair.ours}")
                continue
            row.wall = ours[pair.counter]
            row.baseline_seconds = row.ours_seconds / row.wall if row.wall else None
            if "instructions" in ours and ours.get("baseline_instructions"):
                row.instructions = ours["instructions"] / ours["baseline_instructions"]
            else:
                row.counts = ((path, pair.ours, "ours"), (path, pair.ours, "baseline"))
        else:
            baseline = medians[pair.baseline]
            row.baseline_seconds = seconds(baseline)
            row.wall = row.ours_seconds / row.baseline_seconds if row.baseline_seconds else None
            if "instructions" in ours and baseline.get("instructions"):
                row.instructions = ours["instructions"] / baseline["instructions"]
            else:
                row.counts = ((path, pair.ours, "ours"), (path, pair.baseline, "ours"))
    return rows


def count_instructions(rows):
    callgrind = Callgrind()
    callgrind.count_all(key for row in rows if row.counts for key in row.counts)
    for row in rows:
        if row.counts:
            mine, theirs = (callgrind.count(*key) for key in row.counts)
            if mine and theirs:
                row.instructions = mine / theirs


def show_time(value):
    if value is None:
        return NONE
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("\u00b5s", 1e-6), ("ns", 1e-9)):
        if value >= scale or unit == "ns":
            number = value / scale
            return f"{number:.3g} {unit}" if number < 1000 else f"{number:.0f} {unit}"


def show_ratio(value):
    return NONE if value is None else f"{value:.2f}\u00d7"


def verdict(row):
    target = parse_target(row.pair.target, "")
    if target is None or row.wall is None:
        return NONE
    met = target.holds(row.wall)
    answer = "yes" if met else "no"
    if row.instructions is not None and target.holds(row.instructions) != met:
        answer += ", noisy"
    return answer


def describe(pair):
    against = f"counter `{pair.counter}`" if pair.counter else f"`{pair.baseline}`"
    return f"`{pair.ours}` against {against}"


def print_table(rows):
    print("| program | benchmark | ours | baseline | ours/baseline, wall | ours/baseline, instructions | target | met |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        pair = row.pair
        if row.problems:
            print(f"| {pair.program} | {describe(pair)} | {'; '.join(row.problems)} | | | | {pair.target} | {NONE} |")
            continue
        print(f"| {pair.program} | {describe(pair)} | {show_time(row.ours_seconds)} | {show_time(row.baseline_seconds)}"
              f" | {show_ratio(row.wall)} | {show_ratio(row.instructions)} | {pair.target} | {verdict(row)} |")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--pairs", default=os.path.join(here, "pairs.tsv"))
    parser.add_argument("filter", nargs="?", default="")
    args = parser.parse_args()

    chosen = re.compile(args.filter)
    pairs = [p for p in read_pairs(args.pairs)
             if not args.filter or any(chosen.search(text) for text in (p.program, p.ours, p.baseline))]
    if not pairs:
        raise SystemExit(f"no pair of {args.pairs} matches '{args.filter}'")

    programs = find_programs(args.build)
    started = time.monotonic()
    rows = []
    for program in dict.fromkeys(p.program for p in pairs):
        program_pairs = [p for p in pairs if p.program == program]
        if program not in programs:
            rows += [Row(p, problems=[f"missing: program {program}"]) for p in program_pairs]
            continue
        print(f"run_pairs: {program}, {len(program_pairs)} pairs", file=sys.stderr, flush=True)
        begun = time.monotonic()
        rows += measure(program_pairs, programs[program], whole_run=not args.filter)
        print(f"run_pairs: {program} timed in {time.monotonic() - begun:.0f} s", file=sys.stderr, flush=True)
    begun = time.monotonic()
    count_instructions(rows)
    print(f"run_pairs: instructions counted in {time.monotonic() - begun:.0f} s;"
          f" {time.monotonic() - started:.0f} s in all", file=sys.stderr, flush=True)

    print_table(rows)
    problems = [f"{r.pair.program}: {problem}" for r in rows for problem in r.problems]
    for problem in problems:
        print(f"run_pairs: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
