#!/usr/bin/env python3
"""Tests of the benchmark report (tools/benchmarks) on small results folders
that each test makes, with figures chosen so that a ratio or a cost made the
wrong way shows another number than the right one."""
import contextlib
import io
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
from tools.benchmarks.__main__ import main  # noqa: E402

SIZES = [1000, 10000, 100000]
GROUPS = {
    "startup": ["orvanel -author", "eager_store", "bare_print", "bare_print_no_curl"],
    "fetch": ["orvanel_testbuild", "curl"],
    "growth": [f"orvanel_testbuild {n}" for n in SIZES] + [f"curl {n}" for n in SIZES],
}
GBENCH_TABLE = """\
---------------------------------------------------------------
Benchmark                     Time             CPU   Iterations
---------------------------------------------------------------
BM_DrawTable/1000_mean     1.20 ms         1.17 ms            3
BM_DrawTable/1000_median   1.19 ms         1.16 ms            3
BM_DrawTable/1000_stddev  0.010 ms        0.011 ms            3
BM_DrawTable/1000_cv       0.85 %          0.94 %             3
BM_DrawTable_BigO       1202.31 N       1190.20 N
BM_DrawTable_RMS             16 %            16 %
"""


def make_folder(folder, wall_ms, cpu_ms=None, callgrind=None):
    """A results folder.  wall_ms gives, for each hyperfine group, one list
    of median wall times in ms per command, a value per round; cpu_ms the
    same for user + system time (default: half the wall time)."""
    folder = pathlib.Path(folder)
    rounds = len(wall_ms["startup"][0])
    manifest = {
        "format": report.FORMAT, "complete": True, "finished": "2026-01-02T03:04:05Z",
        "settings": {"rounds": rounds, "rss_runs": 5}, "machine": "the machine",
        "loads": [{"part": "start-up", "load": "0.50 0.40 0.30"}], "certificates": 120,
        "inputs": {"sample_reply": {"bytes": 6000, "records": 27},
                   "growth": {str(n): 200 * n for n in SIZES}},
        "rss": {"orvanel_testbuild": 1500, "curl": 1000,
                **{f"orvanel_testbuild {n}": n for n in SIZES}},
        "callgrind": callgrind or {}, "hyperfine": {}, "gbench": {},
    }
    cpu_ms = cpu_ms or {g: [[v / 2 for v in c] for c in cs] for g, cs in wall_ms.items()}
    for folder_name in ("hyperfine", "gbench"):
        (folder / folder_name).mkdir()
    for group, names in GROUPS.items():
        manifest["hyperfine"][group] = {"options": ["--runs", "3"],
                                        "commands": {n: f"/build/{n}" for n in names}}
        for r in range(rounds):
            results = [{"command": name, "median": wall[r] / 1000, "user": cpu[r] * 0.0006,
                        "system": cpu[r] * 0.0004}
                       for name, wall, cpu in zip(names, wall_ms[group], cpu_ms[group])]
            (folder / f"hyperfine/{group}.{r + 1}.json").write_text(
                json.dumps({"results": results}))
            (folder / f"hyperfine/{group}.{r + 1}.md").write_text(
                f"| Command | Mean [ms] |\n|:---|---:|\n| `{group} round {r + 1}` | 1.0 ± 0.1 |\n",
                encoding="utf-8")
    for bench in report.GBENCH:
        (folder / f"gbench/{bench}.txt").write_text(GBENCH_TABLE.replace("BM_", f"{bench}/"))
    (folder / "manifest.json").write_text(json.dumps(manifest))
    return folder


def constant(rounds, *ms):
    return [[value] * rounds for value in ms]


def walls(startup, growth=(100, 190, 1090)):
    """Every group's wall times: the startup group's first two commands as
    given, everything else the same in every round."""
    rounds = len(startup[0])
    return {"startup": [*startup, *constant(rounds, 10, 10)],
            "fetch": constant(rounds, 10, 20),
            "growth": [*constant(rounds, *growth), *constant(rounds, 50, 60, 150)]}


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def folder(self, *args, **kwargs):
        return make_folder(tempfile.mkdtemp(dir=self.tmp.name), *args, **kwargs)

    def section(self, *args, **kwargs):
        return report.section(self.folder(*args, **kwargs), "results").splitlines()

    def row(self, lines, start):
        (line,) = [line for line in lines if line.startswith(start)]
        return line.split(" | ")[1:]

    def test_a_ratio_is_the_median_of_the_ratios_within_each_round(self):
        cases = [
            # Within the rounds 0.40, 0.504, 0.667; the ratio of the medians
            # over the rounds (20 ms over 30 ms) would be 0.67.
            ([[10, 25.2, 20], [25, 50, 30]], "0.50 [0.40..0.67]"),
            # An even count of rounds: the mean of the middle two.
            ([[10, 30], [25, 50]], "0.50 [0.40..0.60]"),
            # One round has no range.
            ([[10], [25]], "0.40"),
        ]
        for startup, shown in cases:
            with self.subTest(startup=startup):
                lines = self.section(walls(startup))
                cells = self.row(lines, "| `orvanel -author` | `eager_store`")
                self.assertEqual(cells[1:3], [shown, shown])

    def test_cpu_ratios_are_of_user_and_system_time(self):
        wall = walls([[10], [20]])
        cpu = {group: [list(c) for c in cs] for group, cs in wall.items()}
        cpu["fetch"] = constant(1, 10, 40)
        lines = self.section(wall, cpu)
        self.assertEqual(self.row(lines, "| `orvanel_testbuild` | `curl`")[1:3], ["0.50", "0.25"])

    def test_instructions_and_peak_memory_over_the_reference(self):
        callgrind = {"orvanel -author": 1000, "eager_store": 4000, "bare_print": 900,
                     "bare_print_no_curl": 400, "orvanel_testbuild": 2000, "curl": 1600,
                     "orvanel_testbuild 1000": 10000, "orvanel_testbuild 10000": 100000,
                     "orvanel_testbuild 100000": None}
        lines = self.section(walls([[10], [25]]), callgrind=callgrind)
        cases = [("| `orvanel -author` | `eager_store`", ["0.25", "- |"]),
                 ("| `orvanel -author` | `bare_print`", ["1.11", "- |"]),
                 ("| `orvanel_testbuild` | `curl`", ["1.25", "1.50 |"]),
                 ("| `orvanel_testbuild 1000` | `curl 1000`", ["-", "- |"])]
        for start, cells in cases:
            with self.subTest(row=start):
                self.assertEqual(self.row(lines, start)[3:], cells)
        # The totals, the fetch that left no count included.
        for total in ("| `eager_store` | 4000 | - |", "| `curl` | 1600 | 1000 |",
                      "| `orvanel_testbuild 100000` | - | 100000 |"):
            self.assertIn(total, lines)

    def test_growth_is_judged_on_the_cost_of_each_further_record(self):
        cases = [
            # 10 µs a record from 1k to 10k and from 10k to 100k: linear,
            # although the whole run grows elevenfold from 10k to 100k.
            ((100, 190, 1090), "wall time 10.000 / 10.000 µs = 1.00,"),
            ((100, 190, 2890), "wall time 30.000 / 10.000 µs = 3.00,"),
        ]
        for growth, shown in cases:
            with self.subTest(growth=growth):
                text = "\n".join(self.section(walls([[10], [25]], growth)))
                self.assertIn(shown, text.replace("\n", " "))
        counted = {"orvanel_testbuild 1000": 1000, "orvanel_testbuild 10000": 10000,
                   "orvanel_testbuild 100000": 190000}
        text = " ".join(self.section(walls([[10], [25]]), callgrind=counted))
        self.assertIn("CPU time 5.000 / 5.000 µs = 1.00, instructions 2 / 1 = 2.00;", text)
        self.assertIn("`curl` alone, wall time 1.000 / 1.111 µs = 0.90.", text)

    def test_the_tools_own_tables_are_included(self):
        lines = self.section(walls([[10, 10], [25, 25]]))
        for group in GROUPS:
            self.assertIn(f"| `{group} round 1` | 1.0 ± 0.1 |", lines)
            self.assertNotIn(f"| `{group} round 2` | 1.0 ± 0.1 |", lines)
        for bench in report.GBENCH:
            self.assertIn(f"{bench}/DrawTable/1000_median   1.19 ms         1.16 ms            3",
                          lines)
            self.assertIn(f"{bench}/DrawTable_BigO       1202.31 N       1190.20 N", lines)
        text = "\n".join(lines)
        for dropped in ("_mean", "_stddev", "_cv"):
            self.assertNotIn(dropped, text)

    def test_a_malformed_results_folder_is_refused(self):
        def unfinished(folder):
            manifest = json.loads((folder / "manifest.json").read_text())
            manifest["complete"] = False
            (folder / "manifest.json").write_text(json.dumps(manifest))

        def without_a_command(folder):
            path = folder / "hyperfine/growth.2.json"
            results = json.loads(path.read_text())["results"]
            path.write_text(json.dumps({"results": results[:-1]}))

        def without_a_figure(folder):
            manifest = json.loads((folder / "manifest.json").read_text())
            del manifest["rss"]
            (folder / "manifest.json").write_text(json.dumps(manifest))

        cases = [("no manifest", lambda f: (f / "manifest.json").unlink()),
                 ("unfinished", unfinished),
                 ("a round missing", lambda f: (f / "hyperfine/fetch.2.json").unlink()),
                 ("a command missing in a round", without_a_command),
                 ("a figure missing", without_a_figure),
                 ("hyperfine's table missing", lambda f: (f / "hyperfine/startup.1.md").unlink()),
                 ("a benchmark's table missing",
                  lambda f: (f / "gbench/trust_store_bench.txt").unlink()),
                 ("not JSON", lambda f: (f / "hyperfine/startup.1.json").write_text("{"))]
        for fault, damage in cases:
            with self.subTest(fault=fault):
                folder = self.folder(walls([[10, 10], [25, 25]]))
                damage(folder)
                out = pathlib.Path(self.tmp.name) / "BENCHMARKS.md"
                out.write_text("kept\n")
                errors = io.StringIO()
                with contextlib.redirect_stderr(errors):
                    self.assertEqual(main(["report", str(folder), "--out", str(out)]), 1)
                self.assertTrue(errors.getvalue().startswith("benchmarks: "), errors.getvalue())
                self.assertEqual(out.read_text(), "kept\n")

    def test_only_the_section_is_replaced(self):
        folder = self.folder(walls([[10], [25]]))
        out = pathlib.Path(self.tmp.name) / "BENCHMARKS.md"
        out.write_text(f"# Benchmarks\n\nHow.\n\n{report.BEGIN} old -->\nold figures\n"
                       f"{report.END}\n\nNotes.\n", encoding="utf-8")
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(main(["report", str(folder), "--out", str(out)]), 0)
            text = out.read_text(encoding="utf-8")
            self.assertTrue(text.startswith(f"# Benchmarks\n\nHow.\n\n{report.BEGIN} (written"))
            self.assertTrue(text.endswith(f"\n```\n{report.END}\n\nNotes.\n"), text[-200:])
            self.assertNotIn("old figures", text)
            self.assertEqual(main(["report", str(folder), "--out", str(out)]), 0)
        self.assertEqual(out.read_text(encoding="utf-8"), text)


if __name__ == "__main__":
    unittest.main()
