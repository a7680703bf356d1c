#!/usr/bin/env python3
"""Tests of the benchmark report (tools/benchmarks) on small results folders
that each test makes with figures chosen to tell the right way of making a
figure from the wrong ones."""
import json
import os
import pathlib
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True  # no __pycache__ folders left in the checkout
sys.path.insert(0, ROOT)
from tools.benchmarks import report  # noqa: E402
from tools.benchmarks.figures import Results  # noqa: E402

SIZES = [1000, 10000, 100000]
GROUPS = {
    "startup": ["orvanel -author", "eager_store", "bare_print", "bare_print_no_curl"],
    "fetch": ["orvanel_testbuild", "curl", "curl | jq | column"],
    "growth": [f"orvanel_testbuild {n}" for n in SIZES] + [f"curl {n}" for n in SIZES],
}


def gbench_entries(bench):
    """Single runs (no repetitions), 1 ms or 1 ns each."""
    if bench == "text_table_bench":
        entries = [{"name": f"{b}/{n}", "cpu_time": n / 1000, "time_unit": "ms"}
                   for b in ("BM_DrawTable", "BM_PrintTable") for n in SIZES]
        for b in ("BM_DrawTable", "BM_PrintTable"):
            entries += [{"name": f"{b}_BigO", "aggregate_name": "BigO", "cpu_coefficient": 1000.0},
                        {"name": f"{b}_RMS", "aggregate_name": "RMS", "rms": 0.01}]
        return entries
    if bench == "trust_store_bench":
        return [{"name": n, "cpu_time": 1.0, "time_unit": "ms"}
                for n in ("BM_BuildStore",)]
    if bench == "reply_decoder_bench":
        return [{"name": f"BM_DecodeReply/{n}", "cpu_time": 1.0, "time_unit": "ms",
                 "reply_bytes": 200.0 * n, "bytes_per_second": 1e6} for n in (27, *SIZES)]
    return [{"name": f"BM_{b}/kind:{k}/cps:{c}", "cpu_time": 1.0, "time_unit": "ns",
             "label": "text"}
            for b in ("Measure", "Hit", "HitMany", "Miss")
            for k in range(3) for c in (1, 4, 16, 64)]


def make_folder(folder, wall_ms, counts=None):
    """A results folder whose hyperfine groups ran len(wall_ms["startup"])
    rounds; wall_ms gives each group's median wall times per round, in ms, one
    list per command (CPU time is half the wall time, the fastest run 0.9 of
    it)."""
    folder = pathlib.Path(folder)
    rounds = len(wall_ms["startup"][0])
    manifest = {
        "format": 1, "complete": True, "finished": "2026-01-02T03:04:05Z",
        "paths": {"root": "/src", "build": "/src/build-bench", "tmp": "/tmp/w"},
        "settings": {"rounds": rounds, "startup_runs": 60, "fetch_runs": 20, "size_runs": 4,
                     "gbench_repetitions": 1, "rss_runs": 5},
        "loads": [{"part": "start", "load": "0.00 0.00 0.00"}],
        "machine": {k: k for k in ("cpu", "cores", "memory", "kernel", "compiler", "libcurl",
                                   "openssl")},
        "tools": {"hyperfine": "hyperfine", "jq": "jq",
                  "valgrind": None if counts is None else "valgrind"},
        "hyperfine": {},
        "certificates": 120,
        "inputs": {"sample_reply": {"path": "tests/testdata/reply.json", "bytes": 6000,
                                    "records": 27},
                   "growth_replies": [{"records": n, "bytes": 200 * n} for n in SIZES]},
        "rss": {"orvanel_testbuild": {"kib": 100}, "curl": {"kib": 100},
                "pipeline": {"curl": 100, "jq": 10, "column": 10},
                "growth": [{"records": n, "kib": 100} for n in SIZES]},
        "gbench": {},
    }
    if counts is not None:
        manifest["callgrind"] = {key: {"ir": ir} for key, ir in counts.items()}
    (folder / "hyperfine").mkdir()
    for group, names in GROUPS.items():
        files = []
        for r in range(rounds):
            results = [{"command": name, "median": ms[r] / 1000, "min": ms[r] * 0.0009,
                        "user": ms[r] * 0.0003, "system": ms[r] * 0.0002}
                       for name, ms in zip(names, wall_ms[group])]
            files.append(f"hyperfine/{group}.{r + 1}.json")
            (folder / files[-1]).write_text(json.dumps({"results": results}))
        manifest["hyperfine"][group] = {
            "options": ["--warmup", "3"],
            "commands": [{"name": n, "command": f"/src/build-bench/{n}"} for n in names],
            "rounds": files}
    (folder / "gbench").mkdir()
    for bench in ("text_table_bench", "trust_store_bench", "reply_decoder_bench",
                  "display_width_bench"):
        entries = {"benchmarks": gbench_entries(bench)}
        (folder / f"gbench/{bench}.json").write_text(json.dumps(entries))
        manifest["gbench"][bench] = {"file": f"gbench/{bench}.json", "command": bench, "args": []}
    (folder / "manifest.json").write_text(json.dumps(manifest))


def constant(rounds, *ms):
    return [[value] * rounds for value in ms]


def walls(startup, rounds=None, growth=(100, 190, 1090)):
    """Every group's wall times: the startup group's first two commands as
    given, everything else the same in every round."""
    rounds = rounds or len(startup[0])
    return {"startup": [*startup, *constant(rounds, 10, 10)],
            "fetch": constant(rounds, 10, 10, 30),
            "growth": [*constant(rounds, *growth), *constant(rounds, 50, 60, 150)]}


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def section(self, wall_ms, counts=None):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        make_folder(folder, wall_ms, counts)
        return report.section(Results(folder), "results").splitlines()

    def aim(self, lines, start):
        (line,) = [line for line in lines if line.startswith("| " + start)]
        return line

    def test_a_ratio_is_the_median_of_the_ratios_within_each_round(self):
        # Ratios within the rounds 0.40, 0.504, 0.667: the median is shown as
        # 0.50 and meets "at most half"; the medians over the rounds (20 ms and
        # 30 ms) would give 0.67.
        lines = self.section(walls([[10, 25.2, 20], [25, 50, 30]]))
        self.assertEqual(self.aim(lines, "start-up: `orvanel -author`").split(" | ")[1:],
                         ["0.50 [0.40..0.67]", "0.50 [0.40..0.67]", "-", "**met** / **met** |"])
        # eager_store over orvanel: 2.5, 1.984, 1.5 within the rounds, where
        # the medians over the rounds would give 1.50.
        self.assertIn("| `eager_store` | 30.00 | 22.50 | 15.00 | 1.98 [1.50..2.50]"
                      " | 1.98 [1.50..2.50] |", lines)

    def test_an_even_count_of_rounds_takes_the_mean_of_the_middle_two(self):
        lines = self.section(walls([[10, 30], [25, 50]]))
        self.assertIn(" | 0.50 [0.40..0.60] | ", self.aim(lines, "start-up: `orvanel -author`"))
        self.assertIn("| `orvanel -author` | 20.00 | 9.00 | 10.00 |", "\n".join(lines))

    def test_one_round_has_no_range(self):
        lines = self.section(walls([[10], [25]]))
        self.assertIn(" | 0.40 | 0.40 | ", self.aim(lines, "start-up: `orvanel -author`"))

    def test_growth_is_judged_on_the_cost_of_each_further_record(self):
        # 10 µs a record from 1k to 10k and from 10k to 100k: linear, although
        # the whole run grows elevenfold from 10k to 100k.
        line = self.aim(self.section(walls([[10], [25]])), "rendering grows linearly")
        self.assertIn(" | 10.000 / 10.000 µs = 1.00 | ", line)
        self.assertTrue(line.endswith(" | **met** / **met** |"), line)
        line = self.aim(self.section(walls([[10], [25]], growth=(100, 190, 2890))),
                        "rendering grows linearly")
        self.assertIn(" | 30.000 / 10.000 µs = 3.00 | ", line)

    def test_instruction_counts_only_where_valgrind_left_them(self):
        lines = self.section(walls([[10], [25]]))
        self.assertIn("Tools: hyperfine, jq, no valgrind.", lines)
        self.assertNotIn("### Instruction counts", lines)
        counts = {"orvanel_author": 1000, "eager_store": 4000, "bare_print": 900,
                  "bare_print_no_curl": 400, "orvanel_testbuild": 2000, "curl": 1000,
                  "orvanel_testbuild_1000": 10000, "orvanel_testbuild_10000": 100000,
                  "orvanel_testbuild_100000": None}
        lines = self.section(walls([[10], [25]]), counts)
        self.assertIn("### Instruction counts", lines)
        line = self.aim(lines, "start-up: `orvanel -author`")
        self.assertTrue(line.endswith(" | 0.25 | **met** / **met** |"), line)
        # No count of instructions per further record follows.
        self.assertEqual(lines[-2], "| `orvanel_testbuild`, 100000 records | (fetch timed out) | |")

    def test_only_the_section_is_replaced(self):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        make_folder(folder, walls([[10], [25]]))
        out = pathlib.Path(self.tmp.name) / "BENCHMARKS.md"
        out.write_text("# Benchmarks\n\nHow.\n\n" + report.BEGIN + " old -->\nold figures\n"
                       + report.END + "\n\nNotes.\n", encoding="utf-8")
        report.write(folder, out)
        text = out.read_text(encoding="utf-8")
        self.assertTrue(text.startswith("# Benchmarks\n\nHow.\n\n" + report.BEGIN_LINE + "\n"))
        self.assertTrue(text.endswith("\n" + report.END + "\n\nNotes.\n"))
        self.assertNotIn("old figures", text)
        report.write(folder, out)
        self.assertEqual(out.read_text(encoding="utf-8"), text)


if __name__ == "__main__":
    unittest.main()
