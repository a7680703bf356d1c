"""Writes the figures section of BENCHMARKS.md from a results folder, one
function per part of it.

Only the part between the lines starting "<!-- bench.sh:begin" and
"<!-- bench.sh:end -->" is replaced (added at the end when there is none);
the rest of the file is kept.  A verdict compares the figure as shown (two
decimals) with its aim.  Growth is judged on the cost of each further record
between two sizes, from the sizes' wall (or CPU) times, so that the fixed
cost of a run cancels out.
"""

import pathlib
import sys

from .figures import Results, ResultsError, fixed, round_half_away, shortest

REPO = pathlib.Path(__file__).resolve().parents[2]
BEGIN = "<!-- bench.sh:begin"
END = "<!-- bench.sh:end -->"
BEGIN_LINE = (BEGIN + " (written by tools/write_benchmarks.py from a results folder of"
              " scripts/bench.sh; edits here are overwritten) -->")
SIZES = [1000, 10000, 100000]


def verdict(met):
    return "**met**" if met else "**missed**"


def per_record(high, low, records):
    """µs per record between two sizes, three decimals."""
    return fixed((high - low) / records * 1e6, 3)


def step_ratio(high_step, low_step):
    return fixed(float(high_step) / float(low_step))


def block(rows):
    """Rows of a table or a list, one a line."""
    return "\n".join(rows)


class Growth:
    """What each further record costs; the growth group's commands 0-2 are
    orvanel_testbuild at the three sizes, 3-5 curl."""

    def __init__(self, res):
        self.wall = [res.wall("growth", i) for i in range(6)]
        self.cpu = [res.cpu("growth", i) for i in range(6)]
        t, c = self.wall, self.cpu
        self.step1, self.step2 = per_record(t[1], t[0], 9000), per_record(t[2], t[1], 90000)
        self.step_ratio = step_ratio(self.step2, self.step1)
        self.cpu_step1, self.cpu_step2 = per_record(c[1], c[0], 9000), per_record(c[2], c[1], 90000)
        self.cpu_step_ratio = step_ratio(self.cpu_step2, self.cpu_step1)
        self.ir = [res.ir(f"orvanel_testbuild_{n}") for n in SIZES]
        self.ir_step_text = "-"
        if None not in self.ir:
            ir_step1 = fixed((self.ir[1] - self.ir[0]) / 9000, 0)
            ir_step2 = fixed((self.ir[2] - self.ir[1]) / 90000, 0)
            self.ir_step_text = f"{ir_step2} / {ir_step1} = {step_ratio(ir_step2, ir_step1)}"


def timing_table(res, group, ref):
    """One row per command: wall time (median, fastest run), CPU time, and
    both ratios to command `ref`."""
    rows = [f"| command | wall median ms | wall min ms | CPU ms | wall ratio to"
            f" `{res.command_name(group, ref)}` | CPU ratio |",
            "|---|---:|---:|---:|---:|---:|"]
    for i in range(len(res.commands(group))):
        fastest = min(res.of_rounds(group, i, "min"))
        rows.append(f"| `{res.command_name(group, i)}` | {fixed(res.wall(group, i) * 1000)}"
                    f" | {fixed(fastest * 1000)} | {fixed(res.cpu(group, i) * 1000)}"
                    f" | {res.ratio(group, i, ref)} | {res.ratio(group, i, ref, 'cpu')} |")
    return block(rows)


def heading(res, results_shown):
    m = res.manifest
    when = f"{m['finished'][:10]} {m['finished'][11:16]} UTC"
    machine = "{cpu}, {cores} cores, {memory}, {kernel}; {compiler}; {libcurl}; {openssl}"
    tools = m["tools"]
    loads = block(f"- {load['part']}: {load['load']}" for load in m["loads"])
    return f"""\
{BEGIN_LINE}
## Figures

Measured by `bash scripts/bench.sh` on {when}, Release build; the raw results
were kept in `{results_shown}/` (not in git), and
`python3 tools/write_benchmarks.py {results_shown}` writes this section from them.
Every ratio compares commands measured in the same run.  Each hyperfine group ran
{res.rounds} round(s), every command once per round; a ratio is the median over the rounds of the
ratio within a round (of median wall times, or of mean CPU times), with the range over the
rounds in brackets.

Machine: {machine.format_map(m["machine"])}.
Tools: {tools['hyperfine']}, {tools['jq']}, {tools['valgrind'] or 'no valgrind'}.
Load average (1, 5, 15 min) when each part began:
{loads}

"""


def aims(res, growth):
    rss = res.manifest["rss"]
    rss_orvanel = rss["orvanel_testbuild"]["kib"]
    rss_curl = rss["curl"]["kib"]
    g = growth

    def row(aim, group, a, b, counts, limit):
        """An aim on the ratio of command a to command b of a hyperfine group;
        `counts` names the callgrind keys of the same pair, if any."""
        ir = res.ir_ratio(*counts) if counts else "-"
        if limit is None:
            verdicts = "(reference)"
        else:
            verdicts = (f"{verdict(res.ratio_shown(group, a, b) <= limit)}"
                        f" / {verdict(res.ratio_shown(group, a, b, 'cpu') <= limit)}")
        return (f"| {aim} | {res.ratio(group, a, b)} | {res.ratio(group, a, b, 'cpu')} | {ir}"
                f" | {verdicts} |")

    ratio_rows = [
        row(f"start-up: `orvanel -author` at most half the time of an eager"
            f" {res.manifest['certificates']}-certificate store",
            "startup", 0, 1, ("orvanel_author", "eager_store"), 0.5),
        row("start-up: the floor it approaches (bare_print, same libraries)",
            "startup", 0, 2, ("orvanel_author", "bare_print"), None),
        row("fetch and render no slower than curl",
            "fetch", 0, 1, ("orvanel_testbuild", "curl"), 1.0),
        row("fetch and render at most half the time of curl \\| jq \\| column",
            "fetch", 0, 2, None, 0.5),
    ]
    linear = (f"{verdict(float(g.step_ratio) <= 1.25)}"
              f" / {verdict(float(g.cpu_step_ratio) <= 1.25)}")
    return f"""\
### Aims

Ratios are orvanel's figure over the reference's (below 1: orvanel is faster or smaller).
The verdicts are given on wall time and on CPU time (user + system, which the machine's
other work disturbs far less); instruction counts, where given, do not depend on load at all.

| aim | wall time | CPU time | instructions | verdict (wall / CPU) |
|---|---|---|---|---|
{block(ratio_rows)}
| peak resident memory no more than curl's | {rss_orvanel} / {rss_curl} KiB \
= {fixed(rss_orvanel / rss_curl)} | | | {verdict(rss_orvanel <= rss_curl)} |
| rendering grows linearly: cost of a further record from 10k to 100k over that from 1k to 10k \
| {g.step2} / {g.step1} µs = {g.step_ratio} | {g.cpu_step2} / {g.cpu_step1} µs = {g.cpu_step_ratio} \
| {g.ir_step_text} | {linear} |

"""


def startup(res):
    return f"""\
### Start-up

hyperfine without a shell (`-N`), {res.option('startup', '--warmup')} warm-up runs and \
{res.manifest['settings']['startup_runs']} runs per command and round.

{timing_table(res, "startup", 0)}

{block(res.listing("startup"))}

"""


def fetch(res):
    m = res.manifest
    sample = m["inputs"]["sample_reply"]
    folder = pathlib.PurePosixPath(sample["path"]).parent
    rss = m["rss"]
    orvanel, curl = rss["orvanel_testbuild"]["kib"], rss["curl"]["kib"]
    pipeline = rss["pipeline"]
    pipeline_sum = pipeline["curl"] + pipeline["jq"] + pipeline["column"]
    return f"""\
### One fetch and render from the loopback stand-in

The sample reply of {folder}/ ({sample['bytes']} bytes, {sample['records']} records).
hyperfine through `sh` (its start-up subtracted), {res.option('fetch', '--warmup')} warm-up runs \
and {m['settings']['fetch_runs']} runs per command and round.

{timing_table(res, "fetch", 0)}

{block(res.listing("fetch"))}

where $TMP/headers holds the header lines orvanel sends, as `$BUILD/bench/request_facts header`
prints them, and $TMP/table.jq makes a header line of the report's titles (from
`$BUILD/bench/request_facts titles`) and one line per record in orvanel's column order.

Peak resident memory (`/usr/bin/time -f %M`, largest of {m['settings']['rss_runs']} runs):

| process | peak KiB | ratio to curl |
|---|---:|---:|
| orvanel_testbuild | {orvanel} | {fixed(orvanel / curl)} |
| curl | {curl} | 1.00 |
| pipeline: curl + jq + column (stages at once) | {pipeline['curl']} + {pipeline['jq']} \
+ {pipeline['column']} = {pipeline_sum} | {fixed(pipeline_sum / curl)} |

"""


def growth_section(res, growth):
    """Whole processes at three sizes, then text_table_bench's figures."""
    m = res.manifest
    g = growth
    t = g.wall
    replies = "; ".join(f"{r['records']}: {r['bytes']} bytes" for r in m["inputs"]["growth_replies"])
    peaks = {r["records"]: r["kib"] for r in m["rss"]["growth"]}
    process_rows = [
        f"| {n} | {fixed(t[i] * 1000)} | {fixed(g.cpu[i] * 1000)} | {fixed(t[i + 3] * 1000)}"
        f" | {fixed(g.cpu[i + 3] * 1000)} | {res.ratio('growth', i, i + 3)}"
        f" | {res.ratio('growth', i, i + 3, 'cpu')} | {peaks[n]} |"
        for i, n in enumerate(SIZES)]

    def ms(benchmark, n):
        return res.gb("text_table_bench", f"{benchmark}/{n}", "ms")

    def per_row(benchmark, n):
        """ns per row, three decimals."""
        return fixed(ms(benchmark, n) / n * 1e6, 3)

    def fit(benchmark):
        coefficient = res.gb_entry("text_table_bench", f"{benchmark}_BigO")["cpu_coefficient"]
        rms = res.gb_entry("text_table_bench", f"{benchmark}_RMS")["rms"]
        return (f"{shortest(round_half_away(coefficient * 10) / 10)} ns × N",
                shortest(round_half_away(rms * 100)))

    def growth_of(benchmark):
        return (f"{step_ratio(per_row(benchmark, 10000), per_row(benchmark, 1000))} and"
                f" {step_ratio(per_row(benchmark, 100000), per_row(benchmark, 10000))}")

    draw_fit, draw_rms = fit("BM_DrawTable")
    print_fit, print_rms = fit("BM_PrintTable")
    table_rows = [
        f"| {n} | {fixed(ms('BM_DrawTable', n))} | {fixed(float(per_row('BM_DrawTable', n)), 0)}"
        f" | {fixed(ms('BM_PrintTable', n))} | {fixed(float(per_row('BM_PrintTable', n)), 0)} |"
        for n in SIZES]
    return f"""\
### Rendering 1,000, 10,000 and 100,000 records

Whole processes against stand-ins serving generated replies
({replies}),
{res.option('growth', '--warmup')} warm-up run and {m['settings']['size_runs']} runs per command \
and round.

| records | orvanel_testbuild wall ms | CPU ms | curl wall ms | CPU ms | orvanel / curl, wall \
| CPU | orvanel peak KiB |
|---:|---:|---:|---:|---:|---:|---:|---:|
{block(process_rows)}

Wall time of each further record: {g.step1} µs from 1k to 10k, {g.step2} µs from 10k to 100k
(ratio {g.step_ratio}; 1.00 is exactly linear); CPU time: {g.cpu_step1} µs and {g.cpu_step2} µs \
(ratio {g.cpu_step_ratio}).
curl alone, wall time: {per_record(t[4], t[3], 9000)} µs and {per_record(t[5], t[4], 90000)} µs.

{block(res.listing("growth"))}

Inside the process (Google Benchmark text_table_bench, median of \
{m['settings']['gbench_repetitions']} repetition(s)). Google
Benchmark figures here are CPU time, which other processes on the machine disturb less than
wall time:

| records | DrawTable ms | ns per row | PrintTable ms | ns per row |
|---:|---:|---:|---:|---:|
{block(table_rows)}

Per-row time, 10k over 1k and 100k over 10k: DrawTable {growth_of('BM_DrawTable')},
PrintTable {growth_of('BM_PrintTable')}.
Google Benchmark's fit: DrawTable {draw_fit}
(RMS {draw_rms} %),
PrintTable {print_fit}
(RMS {print_rms} %).

"""


def micro(res):
    m = res.manifest
    build = res.gb("trust_store_bench", "BM_BuildStore", "ms")
    decoder_rows = []
    for n in (27, 1000, 10000, 100000):
        entry = res.gb_median("reply_decoder_bench", f"BM_DecodeReply/{n}")
        decoder_rows.append(
            f"| {n} | {entry['reply_bytes']:.0f}"
            f" | {fixed(res.gb('reply_decoder_bench', f'BM_DecodeReply/{n}', 'ms'), 3)}"
            f" | {entry['bytes_per_second'] / 1e6:.0f} |")
    width_rows = []
    for kind in range(3):
        for cps in (1, 4, 16, 64):
            row = [res.gb("display_width_bench", f"BM_{b}/kind:{kind}/cps:{cps}", "ns")
                   for b in ("Measure", "Hit", "HitMany", "Miss")]
            label = res.gb_entry("display_width_bench", f"BM_Measure/kind:{kind}/cps:{cps}")["label"]
            width_rows.append(f"| {label} | {cps} | {' | '.join(fixed(v, 1) for v in row)}"
                              f" | {fixed(row[1] / row[0])} |")

    def command(name):
        entry = m["gbench"][name]
        return "`" + " ".join([res.shown(entry["command"]), *entry["args"]]) + "`"

    return f"""\
### Micro-benchmarks

trust_store_bench ({m['certificates']} certificates): building the store, every certificate
parsed by OpenSSL, {fixed(build, 3)} ms, paid by the first exchange of a run.

reply_decoder_bench, decoding replies made of the sample's records (CPU time):

| records | reply bytes | ms | MB/s |
|---:|---:|---:|---:|
{block(decoder_rows)}

display_width_bench, ns per call (CPU time), by kind of text and code points:

| kind | code points | Measure | Hit | HitMany | Miss | Hit / Measure |
|---|---:|---:|---:|---:|---:|---:|
{block(width_rows)}

Commands: {command('text_table_bench')}, {command('trust_store_bench')},
{command('reply_decoder_bench')},
{command('display_width_bench')} (each with `--benchmark_format=json`).
"""


def counts(res, growth):
    """callgrind's counts; nothing when valgrind was missing."""
    if res.manifest.get("callgrind") is None:
        return ""

    def row(program, key, ref):
        value = res.ir(key)
        ratio = "1.00" if key == ref else res.ir_ratio(key, ref)
        return f"| {program} | {'-' if value is None else value} | {ratio} |"

    growth_rows = [f"| `orvanel_testbuild`, {n} records"
                   f" | {'(fetch timed out)' if ir is None else ir} | |"
                   for n, ir in zip(SIZES, growth.ir)]
    per_record_line = ""
    if growth.ir_step_text != "-":
        per_record_line = ("\nInstructions per further record, 10k→100k over 1k→10k:"
                           f" {growth.ir_step_text}.\n")
    return f"""
### Instruction counts

`valgrind --tool=callgrind`, user-space instructions executed (Ir) in the process itself.
They do not depend on the load, but they leave out the kernel's work (mapping the
libraries, page faults), which is most of a short process's time.

| program | instructions | ratio |
|---|---:|---:|
{row("`orvanel -author`", "orvanel_author", "orvanel_author")}
{row("`eager_store`", "eager_store", "orvanel_author")}
{row("`bare_print`", "bare_print", "orvanel_author")}
{row("`bare_print_no_curl`", "bare_print_no_curl", "orvanel_author")}
{row("`orvanel_testbuild` (fetch and render)", "orvanel_testbuild", "orvanel_testbuild")}
{row("`curl` (the same fetch)", "curl", "orvanel_testbuild")}
{block(growth_rows)}
{per_record_line}"""


def section(res, results_shown):
    """The whole section, from its first marker line to its last."""
    sizes = [r["records"] for r in res.manifest["inputs"]["growth_replies"]]
    if sizes != SIZES:
        raise ResultsError(f"growth sizes {sizes}, expected 1000, 10000, 100000")
    growth = Growth(res)
    return (heading(res, results_shown) + aims(res, growth) + startup(res) + fetch(res)
            + growth_section(res, growth) + micro(res) + counts(res, growth) + END + "\n")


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


def write(folder, out):
    """Writes the section from results folder `folder` into Markdown file `out`."""
    try:
        new_section = section(Results(folder), shown_folder(folder))
    except (KeyError, IndexError) as error:
        raise ResultsError(f"{folder}: no {error} in the results") from error
    out = pathlib.Path(out)
    text = out.read_text(encoding="utf-8") if out.exists() else None
    out.write_text(with_section(text, new_section), encoding="utf-8")
    print(f"wrote {out}", file=sys.stderr)
