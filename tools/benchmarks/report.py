"""Writes the figures section of BENCHMARKS.md, from the line starting
"<!-- bench.sh:begin" to "<!-- bench.sh:end -->", from a results folder.

hyperfine's and Google Benchmark's own tables are included as they wrote
them; made here is what they do not give: orvanel's figures over its
references', the cost of each further record as replies grow, instruction
counts and peak resident sizes.  A time ratio is taken within each hyperfine
round, where both commands ran under the same load, and shown as the median
over the rounds with their range in brackets.
"""

import json
import pathlib
import re
import statistics
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
FORMAT = 2
BEGIN = "<!-- bench.sh:begin"
END = "<!-- bench.sh:end -->"
SIZES = [1000, 10000, 100000]
GBENCH = ["text_table_bench", "reply_decoder_bench", "trust_store_bench", "display_width_bench"]
# The rows of the ratios: (hyperfine group, orvanel's command, the reference).
RATIOS = [("startup", "orvanel -author", ref)
          for ref in ("eager_store", "bare_print", "bare_print_no_curl")]
RATIOS += [("fetch", "orvanel_testbuild", "curl")]
RATIOS += [("growth", f"orvanel_testbuild {n}", f"curl {n}") for n in SIZES]


class ResultsError(Exception):
    """A results folder that cannot be read or lacks a figure."""


def read(folder, name):
    try:
        return (folder / name).read_text(encoding="utf-8")
    except OSError as error:
        raise ResultsError(f"cannot read {error.filename}: {error.strerror}") from error


def load(folder):
    """The manifest, and each hyperfine group's results: one {command name:
    result} per round."""
    manifest = json.loads(read(folder, "manifest.json"))
    if manifest.get("format") != FORMAT or not manifest.get("complete"):
        raise ResultsError(f"{folder}: no finished run of format {FORMAT}")
    rounds = range(1, manifest["settings"]["rounds"] + 1)
    times = {group: [{result["command"]: result for result in
                      json.loads(read(folder, f"hyperfine/{group}.{r}.json"))["results"]}
                     for r in rounds] for group in manifest["hyperfine"]}
    return manifest, times


def of_rounds(rounds, name, stat):
    """A command's median wall time, or CPU time (user + system), in seconds,
    in each round."""
    if stat == "cpu":
        return [results[name]["user"] + results[name]["system"] for results in rounds]
    return [results[name]["median"] for results in rounds]


def ratio(rounds, a, b, stat):
    """Command a's figure over command b's: "median [least..largest]"."""
    values = [x / y for x, y in zip(of_rounds(rounds, a, stat), of_rounds(rounds, b, stat))]
    shown = f"{statistics.median(values):.2f}"
    return shown if len(values) == 1 else f"{shown} [{min(values):.2f}..{max(values):.2f}]"


def code(text):
    """Text as code in a cell of a Markdown table."""
    return "`" + text.replace("|", "\\|") + "`"


def over(figures, a, b):
    x, y = figures.get(a), figures.get(b)
    return "-" if x is None or y is None else f"{x / y:.2f}"


def further_record(values, unit=""):
    """What each further record costs from 10k to 100k records over what it
    costs from 1k to 10k, so that the fixed cost of a run cancels out; times
    in µs."""
    if None in values:
        return "-"
    low, high = (values[1] - values[0]) / 9000, (values[2] - values[1]) / 90000
    if unit:
        return f"{high * 1e6:.3f} / {low * 1e6:.3f} {unit} = {high / low:.2f}"
    return f"{high:.0f} / {low:.0f} = {high / low:.2f}"


def section(folder, shown):
    """The whole section, from its first marker line to its last."""
    m, times = load(folder)
    rss, ir = m["rss"], m["callgrind"]
    ratios = "\n".join(f"| {code(a)} | {code(b)} | {ratio(times[group], a, b, 'median')}"
                       f" | {ratio(times[group], a, b, 'cpu')} | {over(ir, a, b)}"
                       f" | {over(rss, a, b)} |" for group, a, b in RATIOS)
    names = [name for group in m["hyperfine"].values() for name in group["commands"]]
    totals = "\n".join(f"| {code(name)} | {ir.get(name) or '-'}"
                       f" | {rss.get(name, '-')} |" for name in names if name in {**ir, **rss})

    def sizes(name, stat):
        return [statistics.median(of_rounds(times["growth"], f"{name} {n}", stat)) for n in SIZES]

    hyperfine = {group: f"`hyperfine {' '.join(entry['options'])}`, round 1:\n\n"
                 + read(folder, f"hyperfine/{group}.1.md").strip()
                 for group, entry in m["hyperfine"].items()}
    gbench = "".join(line for name in GBENCH
                     for line in read(folder, f"gbench/{name}.txt").splitlines(keepends=True)
                     if not re.search(r"_(mean|stddev|cv) ", line))
    sample, rounds = m["inputs"]["sample_reply"], m["settings"]["rounds"]
    loads = "; ".join(f"{load['part']} {load['load']}" for load in m["loads"])
    replies = ", ".join(f"{n} ({size} bytes)" for n, size in m["inputs"]["growth"].items())
    return f"""\
{BEGIN} (written by `python3 -m tools.benchmarks report FOLDER`; edits here are overwritten) -->
## Figures

Measured by `bash scripts/bench.sh` at {m['finished'][:16].replace('T', ' ')} UTC in {rounds}
hyperfine rounds, raw results in `{shown}/` (not in git).
- Machine and tools: {m['machine']}.
- Load average (1, 5, 15 min) as each part began: {loads}.

| orvanel | reference | wall time | CPU time | instructions | peak memory |
|---|---|---:|---:|---:|---:|
{ratios}

Each further record from 10k to 100k records over each from 1k to 10k (1.00: linear):
wall time {further_record(sizes("orvanel_testbuild", "median"), "µs")}, CPU time \
{further_record(sizes("orvanel_testbuild", "cpu"), "µs")}, instructions \
{further_record([ir.get(f"orvanel_testbuild {n}") for n in SIZES])};
`curl` alone, wall time {further_record(sizes("curl", "median"), "µs")}.

| command | instructions | peak KiB (of {m['settings']['rss_runs']} runs) |
|---|---:|---:|
{totals}

Start-up, {hyperfine['startup']}

One fetch and render of the sample reply ({sample['bytes']} bytes, {sample['records']} records),
trusting {m['certificates']} roots and the stand-in's CA, {hyperfine['fetch']}

Replies of {replies} records, {hyperfine['growth']}

Google Benchmark's medians:

```text
{gbench}```
{END}
"""


def write(folder, out):
    """Writes the section from results folder `folder` into Markdown file
    `out`, in place of its section or at its end."""
    folder = pathlib.Path(folder).resolve()
    shown = folder.relative_to(REPO) if folder.is_relative_to(REPO) else folder
    try:
        new = section(folder, shown)
    except (KeyError, IndexError, TypeError, ValueError) as error:
        raise ResultsError(f"{folder}: {type(error).__name__} {error} in the results") from error
    out = pathlib.Path(out)
    text = out.read_text(encoding="utf-8") if out.exists() else "# Benchmarks\n"
    old = re.compile(f"^{re.escape(BEGIN)}.*?^{re.escape(END)}.*?\n", re.M | re.S)
    text = old.sub(lambda _: new, text, count=1) if old.search(text) else f"{text}\n{new}"
    out.write_text(text, encoding="utf-8")
    print(f"wrote {out}", file=sys.stderr)
