"""The pair runner over a stand-in benchmark program: the ratios, the verdicts, the filter
and the report of a benchmark the pairs file names but the program lacks. Nothing here
times anything: the program prints fixed medians."""

import json
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "run_pairs.py")

# A program that answers the harness's JSON for the benchmarks its filter matches, from
# the medians beside it.
FAKE_PROGRAM = textwrap.dedent("""\
    #!{python}
    import json, os, re, sys
    medians = json.load(open(os.path.join(os.path.dirname(__file__), "medians.json")))
    chosen = re.compile(next(a for a in sys.argv if a.startswith("--benchmark_filter=")).split("=", 1)[1])
    repetitions = next(a for a in sys.argv if a.startswith("--benchmark_repetitions=")).split("=", 1)[1]
    min_time = next((a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_min_time=")), "-")
    out = []
    for name, fields in medians.items():
        if chosen.search(name):
            # As the harness does: aggregates only for more than one repetition.
            if repetitions == "1":
                out.append(dict(fields, name=name, run_name=name, run_type="iteration", time_unit="ns"))
            else:
                out.append(dict(fields, name=name + "_median", run_name=name, run_type="aggregate",
                                aggregate_name="median", time_unit="ns"))
            with open(os.path.join(os.path.dirname(__file__), "repetitions.log"), "a") as log:
                log.write(name + " " + repetitions + " " + min_time + "\\n")
    json.dump({{"benchmarks": out}}, sys.stdout)
    """)

MEDIANS = {
    "BM_Fast": {"real_time": 50.0, "instructions": 550.0},
    "BM_Plain": {"real_time": 100.0, "instructions": 1000.0},
    "BM_AlmostFast": {"real_time": 90.0, "instructions": 1200.0},
    "BM_Many": {"real_time": 2500.0, "instructions": 25000.0},
    "BM_Sides/manual_time": {"real_time": 400.0, "vs_cairo": 0.8, "instructions": 80.0,
                             "baseline_instructions": 100.0},
    "BM_Soak/iterations:1/real_time": {"real_time": 9e9, "grown": 1.001, "instructions": 1.0,
                                       "baseline_instructions": 1.0},
}

PAIRS = [
    ("fake_benchmark", "BM_Fast", "BM_Plain", "at most 1.0", "test"),
    ("fake_benchmark", "BM_AlmostFast", "BM_Plain", "at most 1.0", "test"),
    ("fake_benchmark", "BM_Many", "BM_Plain", "at least 20", "test"),
    ("fake_benchmark", "BM_Sides/manual_time", "counter:vs_cairo", "at most 1", "test"),
    ("fake_benchmark", "BM_Plain", "BM_Fast", "at most 1.5", "test"),
    ("fake_benchmark", "BM_Fast", "BM_AlmostFast", "\u2014", "test"),
    ("fake_benchmark", "BM_Gone", "BM_Plain", "at most 2", "test"),
    ("fake_benchmark", "BM_Soak/iterations:1/real_time", "counter:grown", "at most 1.01", "test"),
]


class RunPairsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        root = self.scratch.name
        program_dir = os.path.join(root, "build", "bench", "fake")
        os.makedirs(program_dir)
        program = os.path.join(program_dir, "fake_benchmark")
        with open(program, "w") as f:
            f.write(FAKE_PROGRAM.format(python=sys.executable))
        os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)
        with open(os.path.join(program_dir, "medians.json"), "w") as f:
            json.dump(MEDIANS, f)
        self.pairs = os.path.join(root, "pairs.tsv")
        with open(self.pairs, "w", encoding="utf-8") as f:
            f.write("# comment\nprogram\tours\tbaseline\ttarget\tsource\n")
            f.writelines("\t".join(p) + "\n" for p in PAIRS)
        self.build = os.path.join(root, "build")

    def tearDown(self):
        self.scratch.cleanup()

    def run_pairs(self, *filter_):
        done = subprocess.run([sys.executable, RUNNER, "--build", self.build, "--pairs", self.pairs, *filter_],
                              capture_output=True, text=True)
        rows = {}
        for line in done.stdout.splitlines()[2:]:
            cells = [c.strip() for c in line.strip("|").split("|")]
            rows[cells[1]] = cells[2:]
        return done, rows

    def test_each_row_has_both_ratios_and_its_verdict(self):
        _, rows = self.run_pairs()
        cases = [
            # (benchmark cell, ours, baseline, wall, instructions, met)
            ("`BM_Fast` against `BM_Plain`", "50 ns", "100 ns", "0.50\u00d7", "0.55\u00d7", "yes"),
            ("`BM_AlmostFast` against `BM_Plain`", "90 ns", "100 ns", "0.90\u00d7", "1.20\u00d7", "yes, noisy"),
            ("`BM_Many` against `BM_Plain`", "2.5 \u00b5s", "100 ns", "25.00\u00d7", "25.00\u00d7", "yes"),
            ("`BM_Sides/manual_time` against counter `vs_cairo`", "400 ns", "500 ns", "0.80\u00d7", "0.80\u00d7",
             "yes"),
            ("`BM_Plain` against `BM_Fast`", "100 ns", "50 ns", "2.00\u00d7", "1.82\u00d7", "no"),
            ("`BM_Fast` against `BM_AlmostFast`", "50 ns", "90 ns", "0.56\u00d7", "0.46\u00d7", "\u2014"),
        ]
        for name, ours, baseline, wall, instructions, met in cases:
            with self.subTest(name):
                self.assertIn(name, rows)
                self.assertEqual(rows[name][:4], [ours, baseline, wall, instructions])
                self.assertEqual(rows[name][-1], met)

    def test_a_benchmark_missing_from_its_program_is_reported_by_name(self):
        done, rows = self.run_pairs()
        self.assertEqual(done.returncode, 1)
        self.assertIn("missing: BM_Gone", rows["`BM_Gone` against `BM_Plain`"][0])
        self.assertIn("fake_benchmark: missing: BM_Gone", done.stderr)

    def repetitions(self):
        """Each benchmark's repetitions and minimum time ("-": the harness's default)."""
        with open(os.path.join(self.build, "bench", "fake", "repetitions.log")) as f:
            return {name: (count, min_time) for name, count, min_time in (line.split() for line in f)}

    def test_a_whole_run_gives_short_repetitions_and_a_scenario_of_one_iteration_one_and_a_filter_nine(self):
        _, rows = self.run_pairs()
        self.assertEqual(rows["`BM_Soak/iterations:1/real_time` against counter `grown`"][-1], "yes")
        given = self.repetitions()
        self.assertEqual(given["BM_Soak/iterations:1/real_time"], ("1", "0.1"))
        self.assertEqual({given[n] for n in given if n != "BM_Soak/iterations:1/real_time"}, {("9", "0.1")})
        os.remove(os.path.join(self.build, "bench", "fake", "repetitions.log"))
        self.run_pairs("Soak")
        self.assertEqual(self.repetitions(), {"BM_Soak/iterations:1/real_time": ("9", "-")})

    def test_the_filter_keeps_only_the_pairs_it_names(self):
        done, rows = self.run_pairs("Sides")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(list(rows), ["`BM_Sides/manual_time` against counter `vs_cairo`"])


if __name__ == "__main__":
    unittest.main()
