#!/usr/bin/env python3
"""Writes the figures section of BENCHMARKS.md from a results folder.

scripts/bench.sh measures and keeps every raw result in one folder
(bench-results/<UTC start time>/ by default) and then runs this script on it.
It can also be run on its own against any kept folder, to write the section
again without measuring:

  python3 tools/write_benchmarks.py bench-results/20261216T022703Z [--out FILE]

FILE defaults to BENCHMARKS.md in the checkout.  Only the part between the
lines starting "<!-- bench.sh:begin" and "<!-- bench.sh:end -->" is replaced
(added at the end when there is none); the rest of the file is kept.
Standard library only.

The folder holds manifest.json (settings, machine, tool versions, load
averages, every command, peak resident sizes, instruction counts, and the
names of the other files), hyperfine/GROUP.ROUND.json (hyperfine's exports;
one round ran every command of the group once) and gbench/NAME.json (Google
Benchmark's JSON).

How the figures are made from them:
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
  - A verdict compares the figure as shown (two decimals) with its aim.
  - Growth: the cost of each further record between two sizes, from the
    sizes' wall (or CPU) times, so that the fixed cost of a run cancels out.
  - Google Benchmark figures are the "median" aggregate when the benchmarks
    were repeated, else the single run; CPU time.
"""

import argparse
import decimal
import json
import pathlib
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent
BEGIN = "<!-- bench.sh:begin"
END = "<!-- bench.sh:end -->"
BEGIN_LINE = (BEGIN + " (written by tools/write_benchmarks.py from a results folder of"
              " scripts/bench.sh; edits here are overwritten) -->")


class ResultsError(Exception):
    """A results folder that cannot be read or lacks a figure."""


# ---------------------------------------------------------------- numbers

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


def verdict(met):
    return "**met**" if met else "**missed**"


# ---------------------------------------------------------------- results

class Results:
    """One results folder of scripts/bench.sh."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        manifest_path = self.folder / "manifest.json"
        try:
            self.manifest = json.loads(manifest_path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise ResultsError(f"cannot read {manifest_path}: {error}") from error
        if self.manifest.get("format") != 1:
            raise ResultsError(f"{manifest_path}: unknown format {self.manifest.get('format')!r}")
        if not self.manifest.get("complete"):
            raise ResultsError(f"{manifest_path}: the run did not finish")
        self.rounds = self.manifest["settings"]["rounds"]
        self._hyperfine = {}
        self._gbench = {}

    def json_file(self, name):
        path = self.folder / name
        try:
            return json.loads(path.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise ResultsError(f"cannot read {path}: {error}") from error

    # hyperfine

    def group(self, group):
        return self.manifest["hyperfine"][group]

    def hyperfine_rounds(self, group):
        if group not in self._hyperfine:
            files = self.group(group)["rounds"]
            if len(files) != self.rounds:
                raise ResultsError(f"group {group}: {len(files)} rounds, the settings say {self.rounds}")
            self._hyperfine[group] = [self.json_file(f)["results"] for f in files]
        return self._hyperfine[group]

    def field(self, group, round_index, command, stat):
        """One statistic of one round, in seconds; "cpu" is user + system."""
        result = self.hyperfine_rounds(group)[round_index][command]
        if stat == "cpu":
            return result["user"] + result["system"]
        return result[stat]

    def of_rounds(self, group, command, stat):
        return [self.field(group, r, command, stat) for r in range(self.rounds)]

    def command_name(self, group, command):
        return self.hyperfine_rounds(group)[0][command]["command"]

    def option(self, group, name):
        """The value given to a hyperfine option of the group."""
        options = self.group(group)["options"]
        for i, option in enumerate(options[:-1]):
            if option == name:
                return options[i + 1]
        raise ResultsError(f"group {group}: no {name}")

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

    def gbench(self, name):
        if name not in self._gbench:
            self._gbench[name] = self.json_file(self.manifest["gbench"][name]["file"])["benchmarks"]
        return self._gbench[name]

    def gb(self, bench, name, unit):
        """A benchmark's CPU time in `unit` (the median when repeated)."""
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        for entry in self.gbench(bench):
            if name not in (entry.get("run_name"), entry.get("name")):
                continue
            aggregate = entry.get("aggregate_name")
            if aggregate is None or aggregate is False:
                aggregate = "median"
            if aggregate != "median":
                continue
            value = entry["cpu_time"]
            if entry["time_unit"] != unit:
                value = value * scale[entry["time_unit"]] / scale[unit]
            return value
        raise ResultsError(f"{bench}: no figure for {name}")

    def gb_counter(self, bench, name, counter):
        """A benchmark's counter, such as bytes_per_second (the median when repeated)."""
        for entry in self.gbench(bench):
            if name not in (entry.get("run_name"), entry.get("name")):
                continue
            if entry.get("aggregate_name") in (None, False, "median"):
                return entry[counter]
        raise ResultsError(f"{bench}: no {counter} for {name}")

    def gb_entry(self, bench, name):
        for entry in self.gbench(bench):
            if entry.get("name") == name:
                return entry
        raise ResultsError(f"{bench}: no entry {name}")

    # commands

    def shown(self, command):
        """The command with the build tree and temporary folder by name."""
        paths = self.manifest["paths"]
        return (command.replace(paths["build"], "$BUILD").replace(paths["tmp"], "$TMP")
                .replace(paths["root"] + "/", ""))

    def listing(self, group):
        return [f"- `{c['name']}`: `{self.shown(c['command'])}`" for c in self.group(group)["commands"]]

    def ir(self, key):
        counts = self.manifest.get("callgrind")
        return None if counts is None or key not in counts else counts[key]["ir"]


# ---------------------------------------------------------------- the section

def timing_table(res, group, ref):
    """One row per command: wall time (median, fastest run), CPU time, and
    both ratios to command `ref`."""
    lines = [
        f"| command | wall median ms | wall min ms | CPU ms | wall ratio to"
        f" `{res.command_name(group, ref)}` | CPU ratio |",
        "|---|---:|---:|---:|---:|---:|",
    ]
    for i in range(len(res.group(group)["commands"])):
        fastest = min(res.of_rounds(group, i, "min"))
        lines.append(
            f"| `{res.command_name(group, i)}` | {fixed(res.wall(group, i) * 1000)}"
            f" | {fixed(fastest * 1000)} | {fixed(res.cpu(group, i) * 1000)}"
            f" | {res.ratio(group, i, ref)} | {res.ratio(group, i, ref, 'cpu')} |")
    return lines


def per_record(high, low, records):
    """µs per record between two sizes, three decimals."""
    return fixed((high - low) / records * 1e6, 3)


def ir_ratio(res, a, b):
    ir_a, ir_b = res.ir(a), res.ir(b)
    return "-" if ir_a is None or ir_b is None else fixed(ir_a / ir_b)


def section(res, results_shown):
    m = res.manifest
    settings = m["settings"]
    machine = m["machine"]
    tools = m["tools"]
    rss = m["rss"]
    have_counts = m.get("callgrind") is not None
    sizes = [r["records"] for r in m["inputs"]["growth_replies"]]
    if sizes != [1000, 10000, 100000]:
        raise ResultsError(f"growth sizes {sizes}, expected 1000, 10000, 100000")
    finished = m["finished"]
    when = f"{finished[:10]} {finished[11:16]} UTC"

    # The aims' figures.
    startup_eager = res.ratio_shown("startup", 0, 1)
    startup_eager_cpu = res.ratio_shown("startup", 0, 1, "cpu")
    fetch_curl = res.ratio_shown("fetch", 0, 1)
    fetch_curl_cpu = res.ratio_shown("fetch", 0, 1, "cpu")
    fetch_pipeline = res.ratio_shown("fetch", 0, 2)
    fetch_pipeline_cpu = res.ratio_shown("fetch", 0, 2, "cpu")
    rss_orvanel = rss["orvanel_testbuild"]["kib"]
    rss_curl = rss["curl"]["kib"]
    rss_ratio = fixed(rss_orvanel / rss_curl)

    # Growth: commands 0-2 are orvanel_testbuild at the three sizes, 3-5 curl.
    t = [res.wall("growth", i) for i in range(6)]
    c = [res.cpu("growth", i) for i in range(6)]
    step1, step2 = per_record(t[1], t[0], 9000), per_record(t[2], t[1], 90000)
    curl_step1, curl_step2 = per_record(t[4], t[3], 9000), per_record(t[5], t[4], 90000)
    step_ratio = fixed(float(step2) / float(step1))
    cpu_step1, cpu_step2 = per_record(c[1], c[0], 9000), per_record(c[2], c[1], 90000)
    cpu_step_ratio = fixed(float(cpu_step2) / float(cpu_step1))
    ir_growth = [res.ir(f"orvanel_testbuild_{n}") for n in sizes]
    ir_step_text = "-"
    if have_counts and None not in ir_growth:
        ir_step1 = fixed((ir_growth[1] - ir_growth[0]) / 9000, 0)
        ir_step2 = fixed((ir_growth[2] - ir_growth[1]) / 90000, 0)
        ir_step_text = f"{ir_step2} / {ir_step1} = {fixed(float(ir_step2) / float(ir_step1))}"

    out = [
        BEGIN_LINE,
        "## Figures",
        "",
        f"Measured by `bash scripts/bench.sh` on {when}, Release build; the raw results",
        f"were kept in `{results_shown}/` (not in git), and",
        f"`python3 tools/write_benchmarks.py {results_shown}` writes this section from them.",
        "Every ratio compares commands measured in the same run.  Each hyperfine group ran",
        f"{res.rounds} round(s), every command once per round; a ratio is the median over the"
        " rounds of the",
        "ratio within a round (of median wall times, or of mean CPU times), with the range over the",
        "rounds in brackets.",
        "",
        f"Machine: {machine['cpu']}, {machine['cores']} cores, {machine['memory']},"
        f" {machine['kernel']}; {machine['compiler']}; {machine['libcurl']}; {machine['openssl']}.",
        f"Tools: {tools['hyperfine']}, {tools['jq']}, {tools['valgrind'] or 'no valgrind'}.",
        "Load average (1, 5, 15 min) when each part began:",
        *[f"- {load['part']}: {load['load']}" for load in m["loads"]],
        "",
        "### Aims",
        "",
        "Ratios are orvanel's figure over the reference's (below 1: orvanel is faster or smaller).",
        "The verdicts are given on wall time and on CPU time (user + system, which the machine's",
        "other work disturbs far less); instruction counts, where given, do not depend on load at"
        " all.",
        "",
        "| aim | wall time | CPU time | instructions | verdict (wall / CPU) |",
        "|---|---|---|---|---|",
        f"| start-up: `orvanel -author` at most half the time of an eager {m['certificates']}"
        f"-certificate store | {res.ratio('startup', 0, 1)} | {res.ratio('startup', 0, 1, 'cpu')}"
        f" | {ir_ratio(res, 'orvanel_author', 'eager_store') if have_counts else '-'}"
        f" | {verdict(startup_eager <= 0.5)} / {verdict(startup_eager_cpu <= 0.5)} |",
        f"| start-up: the floor it approaches (bare_print, same libraries)"
        f" | {res.ratio('startup', 0, 2)} | {res.ratio('startup', 0, 2, 'cpu')}"
        f" | {ir_ratio(res, 'orvanel_author', 'bare_print') if have_counts else '-'} | (reference) |",
        f"| fetch and render no slower than curl | {res.ratio('fetch', 0, 1)}"
        f" | {res.ratio('fetch', 0, 1, 'cpu')}"
        f" | {ir_ratio(res, 'orvanel_testbuild', 'curl') if have_counts else '-'}"
        f" | {verdict(fetch_curl <= 1.0)} / {verdict(fetch_curl_cpu <= 1.0)} |",
        f"| fetch and render at most half the time of curl \\| jq \\| column"
        f" | {res.ratio('fetch', 0, 2)} | {res.ratio('fetch', 0, 2, 'cpu')} | -"
        f" | {verdict(fetch_pipeline <= 0.5)} / {verdict(fetch_pipeline_cpu <= 0.5)} |",
        f"| peak resident memory no more than curl's | {rss_orvanel} / {rss_curl} KiB = {rss_ratio}"
        f" | | | {verdict(rss_orvanel <= rss_curl)} |",
        f"| rendering grows linearly: cost of a further record from 10k to 100k over that from 1k"
        f" to 10k | {step2} / {step1} µs = {step_ratio}"
        f" | {cpu_step2} / {cpu_step1} µs = {cpu_step_ratio} | {ir_step_text}"
        f" | {verdict(float(step_ratio) <= 1.25)} / {verdict(float(cpu_step_ratio) <= 1.25)} |",
        "",
    ]

    out += [
        "### Start-up",
        "",
        f"hyperfine without a shell (`-N`), {res.option('startup', '--warmup')} warm-up runs and"
        f" {settings['startup_runs']} runs per command and round.",
        "",
        *timing_table(res, "startup", 0),
        "",
        *res.listing("startup"),
        "",
    ]

    sample = m["inputs"]["sample_reply"]
    rss_runs = settings["rss_runs"]
    pipeline = rss["pipeline"]
    pipeline_sum = pipeline["curl"] + pipeline["jq"] + pipeline["column"]
    out += [
        "### One fetch and render from the loopback stand-in",
        "",
        f"The sample reply of {pathlib.PurePosixPath(sample['path']).parent}/ ({sample['bytes']}"
        f" bytes, {sample['records']} records).",
        f"hyperfine through `sh` (its start-up subtracted), {res.option('fetch', '--warmup')}"
        f" warm-up runs and {settings['fetch_runs']} runs per command and round.",
        "",
        *timing_table(res, "fetch", 0),
        "",
        *res.listing("fetch"),
        "",
        "where $TMP/headers holds the header lines orvanel sends, as `$BUILD/bench/request_facts"
        " header`",
        "prints them, and $TMP/table.jq makes a header line of the report's titles (from",
        "`$BUILD/bench/request_facts titles`) and one line per record in orvanel's column order.",
        "",
        f"Peak resident memory (`/usr/bin/time -f %M`, largest of {rss_runs} runs):",
        "",
        "| process | peak KiB | ratio to curl |",
        "|---|---:|---:|",
        f"| orvanel_testbuild | {rss_orvanel} | {rss_ratio} |",
        f"| curl | {rss_curl} | 1.00 |",
        f"| pipeline: curl + jq + column (stages at once) | {pipeline['curl']} + {pipeline['jq']}"
        f" + {pipeline['column']} = {pipeline_sum} | {fixed(pipeline_sum / rss_curl)} |",
        "",
    ]

    reply_bytes = "; ".join(f"{r['records']}: {r['bytes']} bytes"
                            for r in m["inputs"]["growth_replies"])
    growth_rss = {r["records"]: r["kib"] for r in rss["growth"]}
    out += [
        "### Rendering 1,000, 10,000 and 100,000 records",
        "",
        "Whole processes against stand-ins serving generated replies",
        f"({reply_bytes}),",
        f"{res.option('growth', '--warmup')} warm-up run and {settings['size_runs']} runs per"
        " command and round.",
        "",
        "| records | orvanel_testbuild wall ms | CPU ms | curl wall ms | CPU ms | orvanel / curl,"
        " wall | CPU | orvanel peak KiB |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for i, n in enumerate(sizes):
        out.append(
            f"| {n} | {fixed(t[i] * 1000)} | {fixed(c[i] * 1000)} | {fixed(t[i + 3] * 1000)}"
            f" | {fixed(c[i + 3] * 1000)} | {res.ratio('growth', i, i + 3)}"
            f" | {res.ratio('growth', i, i + 3, 'cpu')} | {growth_rss[n]} |")
    out += [
        "",
        f"Wall time of each further record: {step1} µs from 1k to 10k, {step2} µs from 10k to 100k",
        f"(ratio {step_ratio}; 1.00 is exactly linear); CPU time: {cpu_step1} µs and {cpu_step2} µs"
        f" (ratio {cpu_step_ratio}).",
        f"curl alone, wall time: {curl_step1} µs and {curl_step2} µs.",
        "",
        *res.listing("growth"),
        "",
    ]

    def per_row(benchmark, n):  # ns per row, three decimals
        return fixed(res.gb("text_table_bench", f"{benchmark}/{n}", "ms") / n * 1e6, 3)

    def fit(benchmark):
        coefficient = res.gb_entry("text_table_bench", f"{benchmark}_BigO")["cpu_coefficient"]
        rms = res.gb_entry("text_table_bench", f"{benchmark}_RMS")["rms"]
        return (f"{shortest(round_half_away(coefficient * 10) / 10)} ns × N",
                shortest(round_half_away(rms * 100)))

    out += [
        f"Inside the process (Google Benchmark text_table_bench, median of"
        f" {settings['gbench_repetitions']} repetition(s)). Google",
        "Benchmark figures here are CPU time, which other processes on the machine disturb less"
        " than",
        "wall time:",
        "",
        "| records | DrawTable ms | ns per row | PrintTable ms | ns per row |",
        "|---:|---:|---:|---:|---:|",
    ]
    for n in sizes:
        out.append(
            f"| {n} | {fixed(res.gb('text_table_bench', f'BM_DrawTable/{n}', 'ms'))}"
            f" | {fixed(float(per_row('BM_DrawTable', n)), 0)}"
            f" | {fixed(res.gb('text_table_bench', f'BM_PrintTable/{n}', 'ms'))}"
            f" | {fixed(float(per_row('BM_PrintTable', n)), 0)} |")

    def growth_of(benchmark, high, low):
        return fixed(float(per_row(benchmark, high)) / float(per_row(benchmark, low)))

    draw_fit, draw_rms = fit("BM_DrawTable")
    print_fit, print_rms = fit("BM_PrintTable")
    out += [
        "",
        f"Per-row time, 10k over 1k and 100k over 10k: DrawTable"
        f" {growth_of('BM_DrawTable', 10000, 1000)} and {growth_of('BM_DrawTable', 100000, 10000)},",
        f"PrintTable {growth_of('BM_PrintTable', 10000, 1000)} and"
        f" {growth_of('BM_PrintTable', 100000, 10000)}.",
        f"Google Benchmark's fit: DrawTable {draw_fit}",
        f"(RMS {draw_rms} %),",
        f"PrintTable {print_fit}",
        f"(RMS {print_rms} %).",
        "",
    ]

    scan = res.gb("trust_store_bench", "BM_ScanBundle", "ms")
    parse = res.gb("trust_store_bench", "BM_ScanAndParseEveryCertificate", "ms")
    out += [
        "### Micro-benchmarks",
        "",
        f"trust_store_bench ({m['certificates']} certificates): scanning the bundle"
        f" {fixed(scan, 3)} ms,",
        f"scanning and parsing every certificate {fixed(parse, 3)} ms: the scan is",
        f"{fixed(scan / parse, 3)} of the eager parse.",
        "",
        "reply_decoder_bench, decoding replies made of the sample's records (CPU time):",
        "",
        "| records | reply bytes | ms | MB/s |",
        "|---:|---:|---:|---:|",
    ]
    for n in (27, 1000, 10000, 100000):
        name = f"BM_DecodeReply/{n}"
        reply_bytes = res.gb_counter("reply_decoder_bench", name, "reply_bytes")
        mb_per_s = res.gb_counter("reply_decoder_bench", name, "bytes_per_second") / 1e6
        out.append(f"| {n} | {reply_bytes:.0f} | {fixed(res.gb('reply_decoder_bench', name, 'ms'), 3)}"
                   f" | {mb_per_s:.0f} |")
    out += [
        "",
        "display_width_bench, ns per call (CPU time), by kind of text and code points:",
        "",
        "| kind | code points | Measure | Hit | HitMany | Miss | Hit / Measure |",
        "|---|---:|---:|---:|---:|---:|---:|",
    ]
    for kind in range(3):
        for cps in (1, 4, 16, 64):
            row = [res.gb("display_width_bench", f"BM_{b}/kind:{kind}/cps:{cps}", "ns")
                   for b in ("Measure", "Hit", "HitMany", "Miss")]
            label = res.gb_entry("display_width_bench", f"BM_Measure/kind:{kind}/cps:{cps}")["label"]
            out.append(f"| {label} | {cps} | {' | '.join(fixed(v, 1) for v in row)}"
                       f" | {fixed(row[1] / row[0])} |")

    def gbench_command(name):
        entry = m["gbench"][name]
        return "`" + " ".join([res.shown(entry["command"]), *entry["args"]]) + "`"

    out += [
        "",
        f"Commands: {gbench_command('text_table_bench')}, {gbench_command('trust_store_bench')},",
        f"{gbench_command('reply_decoder_bench')},",
        f"{gbench_command('display_width_bench')} (each with `--benchmark_format=json`).",
    ]

    if have_counts:
        def count(key):
            value = res.ir(key)
            return "-" if value is None else str(value)

        out += [
            "",
            "### Instruction counts",
            "",
            "`valgrind --tool=callgrind`, user-space instructions executed (Ir) in the process"
            " itself.",
            "They do not depend on the load, but they leave out the kernel's work (mapping the",
            "libraries, page faults), which is most of a short process's time.",
            "",
            "| program | instructions | ratio |",
            "|---|---:|---:|",
            f"| `orvanel -author` | {count('orvanel_author')} | 1.00 |",
            f"| `eager_store` | {count('eager_store')}"
            f" | {ir_ratio(res, 'eager_store', 'orvanel_author')} |",
            f"| `bare_print` | {count('bare_print')} | {ir_ratio(res, 'bare_print', 'orvanel_author')} |",
            f"| `bare_print_no_curl` | {count('bare_print_no_curl')}"
            f" | {ir_ratio(res, 'bare_print_no_curl', 'orvanel_author')} |",
            f"| `orvanel_testbuild` (fetch and render) | {count('orvanel_testbuild')} | 1.00 |",
            f"| `curl` (the same fetch) | {count('curl')} | {ir_ratio(res, 'curl', 'orvanel_testbuild')} |",
        ]
        for n, ir in zip(sizes, ir_growth):
            out.append(f"| `orvanel_testbuild`, {n} records"
                       f" | {'(fetch timed out)' if ir is None else ir} | |")
        if ir_step_text != "-":
            out += ["", f"Instructions per further record, 10k→100k over 1k→10k: {ir_step_text}."]
    out.append(END)
    return "\n".join(out) + "\n"


def with_section(text, new_section):
    """The file's text with its section replaced, or added at the end."""
    if text is None:
        return "# Benchmarks\n\n" + new_section
    lines = text.splitlines(keepends=True)
    if not any(line.startswith(BEGIN) for line in lines):
        return text + "\n" + new_section
    kept = []
    skipping = False
    for line in lines:
        if line.startswith(BEGIN):
            kept.append(new_section)
            skipping = True
        elif line.startswith(END):
            skipping = False
        elif not skipping:
            kept.append(line if line.endswith("\n") else line + "\n")
    return "".join(kept)


def shown_folder(folder):
    """The results folder as the section names it: relative to the checkout
    when inside it."""
    folder = pathlib.Path(folder).resolve()
    try:
        return str(folder.relative_to(REPO))
    except ValueError:
        return str(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="a results folder of scripts/bench.sh")
    parser.add_argument("--out", default=str(REPO / "BENCHMARKS.md"),
                        help="the Markdown file (default: BENCHMARKS.md in the checkout)")
    args = parser.parse_args()
    try:
        new_section = section(Results(args.results), shown_folder(args.results))
    except ResultsError as error:
        print(f"write_benchmarks.py: {error}", file=sys.stderr)
        return 1
    except (KeyError, IndexError) as error:
        print(f"write_benchmarks.py: {args.results}: no {error} in the results", file=sys.stderr)
        return 1
    out = pathlib.Path(args.out)
    text = out.read_text(encoding="utf-8") if out.exists() else None
    out.write_text(with_section(text, new_section), encoding="utf-8")
    print(f"wrote {out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
