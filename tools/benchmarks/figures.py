"""The figures of a results folder, as BENCHMARKS.md shows them.

How they are made from the raw results:
  - A command's wall time is the median over the rounds of hyperfine's median
    of the round; its fastest run is the least "min" of any round; its CPU
    time is the median over the rounds of user + system (hyperfine's means).
  - A ratio between two commands is taken within each round (of the median
    wall times, or of the CPU times) and rounded to three decimals; the
    figure is the median of those per-round ratios, with their range in
    brackets when there was more than one round.  So a change of load between
    two commands of one round shows up as spread, not as a figure.
  - A median of an even count is the mean of the middle two, kept to six
    significant digits (as the figures have always been made).
  - Google Benchmark figures are the "median" aggregate when the benchmarks
    were repeated, else the single run; CPU time.
"""

import decimal
import json
import pathlib


class ResultsError(Exception):
    """A results folder that cannot be read or lacks a figure."""


def fixed(value, digits=2):
    """The value with `digits` decimals, rounded as printf rounds."""
    return "%.*f" % (digits, value)


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    if n == 0:
        raise ResultsError("a median of no values")
    if n % 2:
        return ordered[n // 2]
    return float("%.6g" % ((ordered[n // 2 - 1] + ordered[n // 2]) / 2))


def round_half_away(value):
    """Rounds to an integer with halves away from zero (C's round)."""
    return float(decimal.Decimal(value).quantize(decimal.Decimal(1), decimal.ROUND_HALF_UP))


def shortest(value):
    """A number as JSON tools print it: the shortest text, no ".0"."""
    if value == int(value) and abs(value) < 1e17:
        return str(int(value))
    return repr(value)


class Results:
    """One results folder: manifest.json and the files it names."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.manifest = self.json_file("manifest.json")
        path = self.folder / "manifest.json"
        if self.manifest.get("format") != 1:
            raise ResultsError(f"{path}: unknown format {self.manifest.get('format')!r}")
        if not self.manifest.get("complete"):
            raise ResultsError(f"{path}: the run did not finish")
        self.rounds = self.manifest["settings"]["rounds"]
        self.hyperfine = {}
        for group, entry in self.manifest["hyperfine"].items():
            if len(entry["rounds"]) != self.rounds:
                raise ResultsError(f"group {group}: {len(entry['rounds'])} rounds,"
                                   f" the settings say {self.rounds}")
            self.hyperfine[group] = [self.json_file(f)["results"] for f in entry["rounds"]]
        self.gbench = {name: self.json_file(entry["file"])["benchmarks"]
                       for name, entry in self.manifest["gbench"].items()}

    def json_file(self, name):
        path = self.folder / name
        try:
            return json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise ResultsError(f"cannot read {path}: {error}") from error

    # hyperfine: a command is given by its index in the group

    def commands(self, group):
        return self.manifest["hyperfine"][group]["commands"]

    def field(self, group, round_index, command, stat):
        """One statistic of one round, in seconds; "cpu" is user + system."""
        result = self.hyperfine[group][round_index][command]
        if stat == "cpu":
            return result["user"] + result["system"]
        return result[stat]

    def of_rounds(self, group, command, stat):
        return [self.field(group, r, command, stat) for r in range(self.rounds)]

    def command_name(self, group, command):
        return self.hyperfine[group][0][command]["command"]

    def option(self, group, name):
        """The value given to a hyperfine option of the group."""
        options = self.manifest["hyperfine"][group]["options"]
        if name not in options[:-1]:
            raise ResultsError(f"group {group}: no {name}")
        return options[options.index(name) + 1]

    def wall(self, group, command):
        return median(self.of_rounds(group, command, "median"))

    def cpu(self, group, command):
        return median(self.of_rounds(group, command, "cpu"))

    def ratio_values(self, group, a, b, stat="median"):
        values = [float(fixed(self.field(group, r, a, stat) / self.field(group, r, b, stat), 3))
                  for r in range(self.rounds)]
        return median(values), min(values), max(values)

    def ratio(self, group, a, b, stat="median"):
        """Command a's figure over command b's: "median [least..largest]"."""
        mid, low, high = self.ratio_values(group, a, b, stat)
        if self.rounds > 1:
            return f"{fixed(mid)} [{fixed(low)}..{fixed(high)}]"
        return fixed(mid)

    def ratio_shown(self, group, a, b, stat="median"):
        """The ratio's figure as printed, as a number."""
        return float(fixed(self.ratio_values(group, a, b, stat)[0]))

    # Google Benchmark

    def gb_entry(self, bench, name):
        """The entry of that exact name, such as an aggregate "..._BigO"."""
        for entry in self.gbench[bench]:
            if entry.get("name") == name:
                return entry
        raise ResultsError(f"{bench}: no entry {name}")

    def gb_median(self, bench, name):
        """The median of benchmark `name` when repeated, else its single run."""
        for entry in self.gbench[bench]:
            if name not in (entry.get("run_name"), entry.get("name")):
                continue
            if entry.get("aggregate_name") in (None, False, "median"):
                return entry
        raise ResultsError(f"{bench}: no figure for {name}")

    def gb(self, bench, name, unit):
        """A benchmark's CPU time in `unit`."""
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        entry = self.gb_median(bench, name)
        value = entry["cpu_time"]
        if entry["time_unit"] != unit:
            value = value * scale[entry["time_unit"]] / scale[unit]
        return value

    # commands and instruction counts

    def shown(self, command):
        """The command with the build tree and temporary folder by name."""
        paths = self.manifest["paths"]
        return (command.replace(paths["build"], "$BUILD").replace(paths["tmp"], "$TMP")
                .replace(paths["root"] + "/", ""))

    def listing(self, group):
        return [f"- `{c['name']}`: `{self.shown(c['command'])}`" for c in self.commands(group)]

    def ir(self, key):
        """A callgrind count, None when valgrind was missing or the run left none."""
        counts = self.manifest.get("callgrind") or {}
        return counts[key]["ir"] if key in counts else None

    def ir_ratio(self, a, b):
        ir_a, ir_b = self.ir(a), self.ir(b)
        return "-" if ir_a is None or ir_b is None else fixed(ir_a / ir_b)
