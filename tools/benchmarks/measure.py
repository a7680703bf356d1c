"""Measures orvanel against its references, side by side in one run, keeps
every raw result in a results folder, then writes the report from it:

  start-up   `orvanel -author` against bench/eager_store (the root bundle
             parsed eagerly into an OpenSSL store), bench/bare_print (the
             same libraries, printing only) and bench/bare_print_no_curl
             (printing, without libcurl);
  fetch      one fetch and render from the loopback stand-in against curl
             fetching the same reply with the same CA, and against a
             curl | jq | column pipeline; peak resident memory of each;
  growth     whole processes against stand-ins serving 1,000, 10,000 and
             100,000 records, and the text_table_bench figures;
  micro      display_width_bench, trust_store_bench and reply_decoder_bench;
  counts     callgrind instruction counts (only when valgrind is installed;
             they do not depend on the machine's load).

The references take what they share with orvanel from the program itself:
curl sends the header lines that bench/request_facts prints from the
client's code, and the jq table's header row is the report's own titles.

Environment (all optional):
  BENCH_BUILD    build tree (default: build-bench/ in the checkout)
  BENCH_OUT      the Markdown file (default: BENCHMARKS.md in the checkout)
  BENCH_RESULTS  where results folders go (default: bench-results/ in the
                 checkout)
  BENCH_ROUNDS   hyperfine rounds per group (default 5), each running every
                 command of the group once (figures.py tells why)
  BENCH_QUICK=1  few runs, for trying the measuring itself
"""

import datetime
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from . import report

ROOT = report.REPO
SIZES = report.SIZES
TARGETS = ["orvanel", "orvanel_testbuild", "orvanel_standin", "eager_store", "bare_print",
           "bare_print_no_curl", "request_facts", "display_width_bench", "text_table_bench",
           "trust_store_bench", "reply_decoder_bench"]


class MeasureError(Exception):
    """A command that did not print what it should before being timed."""


def output(*argv):
    """What a command prints; what it says on standard error goes into the
    message when it fails."""
    return subprocess.run([str(a) for a in argv], check=True, capture_output=True,
                          encoding="utf-8", errors="replace").stdout


def environment(test_env):
    """The environment with the test build's settings, if any, added."""
    return None if test_env is None else dict(os.environ, **test_env)


def table_rows(printed):
    """The rows of a drawn table, its title row included."""
    return sum(1 for line in printed.splitlines() if line.startswith("| "))


def peak(path):
    """The peak resident size in KiB that /usr/bin/time -f %M wrote last."""
    return int(path.read_text().splitlines()[-1])


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def growth_reply(records):
    """A reply of that many records shaped like the bank's: eight currencies in
    turn, prices that differ from record to record."""
    names = [("美元", "USD"), ("欧元", "EUR"), ("日元", "JPY"), ("英镑", "GBP"), ("港币", "HKD"),
             ("瑞士法郎", "CHF"), ("加拿大元", "CAD"), ("澳大利亚元", "AUD")]

    def price(i, c):
        return f"{100 + (i * 7 + c * 13) % 900}.{(i + c) % 100:02d}"

    data = [{"currencyType": str(i % 8 + 1), "currencyCHName": names[i % 8][0],
             "currencyENName": names[i % 8][1], "reference": "",
             "foreignBuy": price(i, 0), "foreignSell": price(i, 1),
             "cashBuy": price(i, 2), "cashSell": price(i, 3),
             "publishDate": "2025-11-20", "publishTime": "10:30:00"} for i in range(records)]
    reply = {"code": 0, "message": "success", "data": data}
    return json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n"


def settings():
    """The run's settings from the environment; BENCH_QUICK=1 takes few runs."""
    if os.environ.get("BENCH_QUICK", "0") == "1":
        return {"rounds": 1, "quick": True, "startup_runs": 20, "fetch_runs": 5, "size_runs": 2,
                "gbench_repetitions": 1, "rss_runs": 2, "growth_rss_runs": 2}
    return {"rounds": int(os.environ.get("BENCH_ROUNDS", "5")), "quick": False,
            "startup_runs": 60, "fetch_runs": 20, "size_runs": 4, "gbench_repetitions": 3,
            "rss_runs": 5, "growth_rss_runs": 2}


class Run:
    """One measuring run: the build tree, a temporary folder with the
    stand-ins' files, and the results folder with its manifest."""

    def __init__(self, build, results, work, started):
        self.build = build
        self.results = results
        self.work = work
        self.settings = settings()
        self.orvanel = build / "app/orvanel"
        self.testbuild = build / "tests/app/orvanel_testbuild"
        self.standins = []
        self.urls = {}
        self.manifest = {
            "format": 1,
            "complete": False,
            "started": started,
            "paths": {"root": str(ROOT), "build": str(build), "tmp": str(work)},
            "settings": self.settings,
        }

    def bench(self, name):
        return self.build / "bench" / name

    def keep(self):
        """Writes the manifest again, after each part and each hyperfine round,
        so that an interrupted run still leaves what it measured."""
        new = self.results / "manifest.json.new"
        new.write_text(json.dumps(self.manifest, indent=2, ensure_ascii=False) + "\n",
                       encoding="utf-8")
        new.replace(self.results / "manifest.json")

    def part(self, name, title=None):
        """Notes the load average as a part of the run begins."""
        if title:
            print(title, file=sys.stderr)
        load = " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
        self.manifest.setdefault("loads", []).append({"part": name, "load": load})
        self.keep()

    def hyperfine(self, group, options, commands):
        """Every round of a group: one hyperfine run of all its (name, command)
        pairs, exported to hyperfine/GROUP.ROUND.json; the group's options and
        commands go into the manifest."""
        named = [word for name, command in commands for word in ("-n", name, command)]
        entry = {
            "options": options,
            "commands": [{"name": name, "command": command} for name, command in commands],
            "rounds": [],
        }
        self.manifest.setdefault("hyperfine", {})[group] = entry
        for r in range(1, self.settings["rounds"] + 1):
            file = f"hyperfine/{group}.{r}.json"
            with open(self.results / f"hyperfine/{group}.{r}.txt", "w") as log:
                subprocess.run(["hyperfine", "--style", "basic", *options,
                                "--export-json", self.results / file, *named],
                               check=True, stdout=log, stderr=subprocess.STDOUT)
            entry["rounds"].append(file)
            self.keep()

    def peak_kib(self, runs, argv, test_env=None):
        """The largest of `runs` peak resident sizes of a command, in KiB."""
        peaks = []
        for _ in range(runs):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", self.work / "rss", *argv],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=environment(test_env))
            peaks.append(peak(self.work / "rss"))
        return max(peaks)

    def start_standin(self, name, reply):
        """A stand-in serving `reply`; writes NAME.ca.pem (its CA) and
        NAME.roots.pem (the whole compiled-in root list with that CA added,
        which both the test build and curl trust, so that each reads a trust
        store as large as the shipped program's) in the temporary folder."""
        ca = self.work / f"{name}.ca.pem"
        standin = subprocess.Popen([self.build / "tests/support/orvanel_standin", reply, ca],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.standins.append(standin)
        self.urls[name] = standin.stdout.readline().strip()
        if not self.urls[name]:
            raise MeasureError(f"the stand-in serving {reply} did not start")
        roots = (ROOT / "data/roots.pem").read_bytes() + ca.read_bytes()
        (self.work / f"{name}.roots.pem").write_bytes(roots)

    def stop_standins(self):
        for standin in self.standins:
            standin.terminate()
            standin.wait()

    def curl_argv(self, name):
        """The curl fetch from stand-in `name`, to standard output."""
        return ["curl", "-sS", "--fail", "--http1.1", "--no-alpn",
                "--cacert", str(self.work / f"{name}.roots.pem"), "-d", "",
                "-H", f"@{self.work}/headers", self.urls[name]]

    def curl_cmd(self, name):
        return shlex.join(self.curl_argv(name))

    def pipeline_cmd(self, name):
        return f"{self.curl_cmd(name)} | jq -r -f {self.work}/table.jq | column -t -s '|' -o ' | '"

    def testbuild_env(self, name):
        """The test build's settings for a fetch from stand-in `name`."""
        return {"ORVANEL_TEST_URL": self.urls[name],
                "ORVANEL_TEST_ROOTS": str(self.work / f"{name}.roots.pem")}

    def testbuild_cmd(self, name):
        settings = " ".join(f"{key}={value}" for key, value in self.testbuild_env(name).items())
        return f"{settings} {self.testbuild}"

    def gbench(self, name, args):
        """Runs bench/NAME; its JSON lands in gbench/NAME.json."""
        output(self.bench(name), "--benchmark_format=json",
               f"--benchmark_out={self.results}/gbench/{name}.json",
               "--benchmark_out_format=json", *args)
        self.manifest.setdefault("gbench", {})[name] = {
            "file": f"gbench/{name}.json", "command": str(self.bench(name)), "args": args}

    def count(self, key, argv, test_env=None, rows=None):
        """Instructions executed by the program, children excluded, kept under
        `key` with the command and the test build's settings; null when the
        program left no count, or drew another number of `rows` than asked."""
        count_file = self.work / "cg.out"
        count_file.unlink(missing_ok=True)
        printed = subprocess.run(["valgrind", "--tool=callgrind",
                                  f"--callgrind-out-file={count_file}", *argv],
                                 capture_output=True, env=environment(test_env),
                                 encoding="utf-8", errors="replace").stdout
        summary = None
        if count_file.exists():
            summary = re.search(r"^summary: (\d+)", count_file.read_text(), re.M)
        if rows is not None and table_rows(printed) != rows:
            summary = None
        entry = {"ir": int(summary[1]) if summary else None, "command": [str(a) for a in argv]}
        if test_env is not None:
            entry["env"] = test_env
        self.manifest["callgrind"][key] = entry


def machine(run):
    cpuinfo = pathlib.Path("/proc/cpuinfo").read_text()
    cpu = re.search(r"^model name[^:]*: (.*)", cpuinfo, re.M)
    memory = re.search(r"^MemTotal: *(\d+)", pathlib.Path("/proc/meminfo").read_text(), re.M)
    valgrind = shutil.which("valgrind")
    run.manifest["machine"] = {
        "cpu": cpu[1] if cpu else "",
        "cores": len(os.sched_getaffinity(0)),
        "memory": "%.1f GiB" % (int(memory[1]) / 1048576),
        "kernel": f"{os.uname().sysname} {os.uname().release}",
        "compiler": output("g++", "--version").splitlines()[0],
        "libcurl": " ".join(output("curl", "--version").splitlines()[0].split(" ")[:5]),
        "openssl": " ".join(output("openssl", "version").split(" ")[:2]),
    }
    run.manifest["tools"] = {
        "hyperfine": output("hyperfine", "--version").strip(),
        "jq": output("jq", "--version").strip(),
        "valgrind": output(valgrind, "--version").strip() if valgrind else None,
    }


def startup(run):
    run.part("start-up", "start-up")
    commands = [("orvanel -author", f"{run.orvanel} -author")]
    commands += [(name, str(run.bench(name)))
                 for name in ("eager_store", "bare_print", "bare_print_no_curl")]
    run.hyperfine("startup", ["-N", "--warmup", "20", "--runs", str(run.settings["startup_runs"])],
                  commands)
    run.manifest["certificates"] = int(output(run.bench("eager_store"), "-n"))


def fetch(run):
    print("fetch", file=sys.stderr)
    sample = ROOT / "tests/testdata/latest_reply.json"
    run.start_standin("sample", sample)
    # The request orvanel sends: POST with an empty body, HTTP/1.1 without
    # ALPN, and its header lines, which curl then writes in the same order.
    # The same table from jq and column: the report's titles, then one line
    # per record in orvanel's column order, cells separated by "|".
    headers = output(run.bench("request_facts"), "header")
    titles = output(run.bench("request_facts"), "titles").rstrip("\n").split("\n")
    table_jq = f"""\
({json.dumps(titles, ensure_ascii=False, separators=(',', ':'))} | join("|")),
(.data[] | [.currencyCHName, .currencyENName, .foreignBuy, .cashBuy, .foreignSell, .cashSell,
            .publishDate + " " + .publishTime] | join("|"))
"""
    for file, text in (("headers", headers), ("table.jq", table_jq)):
        (run.work / file).write_text(text, encoding="utf-8")
        shutil.copy(run.work / file, run.results / "inputs")
    run.manifest["inputs"] = {
        "sample_reply": {"path": str(sample.relative_to(ROOT)), "bytes": sample.stat().st_size,
                         "records": len(json.loads(sample.read_bytes())["data"])},
        "header_lines": headers.rstrip("\n").split("\n"),
        "titles": titles,
        "headers": "inputs/headers",
        "table_jq": "inputs/table.jq",
    }

    # Each command must succeed and print what it should before it is timed.
    if not re.search(r"^\| 美元 *\| USD", output("sh", "-c", run.testbuild_cmd("sample")), re.M):
        raise MeasureError("orvanel_testbuild did not draw the table")
    if not re.search(r"^美元 *\| USD", output("sh", "-c", run.pipeline_cmd("sample")), re.M):
        raise MeasureError("the curl | jq | column pipeline did not draw the table")

    run.part("fetch")
    # A shell runs all three (the pipeline needs one); hyperfine subtracts the
    # shell's own start-up from every figure.
    commands = [("orvanel_testbuild", run.testbuild_cmd("sample")),
                ("curl", run.curl_cmd("sample") + " -o /dev/null"),
                ("curl | jq | column", run.pipeline_cmd("sample"))]
    run.hyperfine("fetch", ["--warmup", "5", "--runs", str(run.settings["fetch_runs"])], commands)

    runs = run.settings["rss_runs"]
    rss_orvanel = run.peak_kib(runs, [run.testbuild], run.testbuild_env("sample"))
    rss_curl = run.peak_kib(runs, run.curl_argv("sample"))

    # Each stage of the pipeline under its own /usr/bin/time: the stages run
    # at the same time, so their sum is what the pipeline holds at its peak
    # at most.  The run with curl's largest figure is kept.
    def timed(stage):
        return f"/usr/bin/time -f %M -o {run.work}/rss.{stage} "

    pipeline = (timed("curl") + run.curl_cmd("sample") + " 2>/dev/null | "
                + timed("jq") + f"jq -r -f {run.work}/table.jq | "
                + timed("column") + "column -t -s '|' -o ' | ' >/dev/null")
    peaks = []
    for _ in range(runs):
        output("sh", "-c", pipeline)
        peaks.append([peak(run.work / f"rss.{stage}") for stage in ("curl", "jq", "column")])
    run.manifest["rss"] = {
        "orvanel_testbuild": {"kib": rss_orvanel, "command": commands[0][1]},
        "curl": {"kib": rss_curl, "command": commands[1][1]},
        "pipeline": dict(zip(("curl", "jq", "column"), max(peaks)), command=commands[2][1]),
    }


def growth(run):
    print("growth", file=sys.stderr)
    run.manifest["inputs"]["growth_replies"] = []
    for n in SIZES:
        reply = run.work / f"reply{n}.json"
        reply.write_text(growth_reply(n), encoding="utf-8")
        run.start_standin(f"r{n}", reply)
        run.manifest["inputs"]["growth_replies"].append(
            {"records": n, "bytes": reply.stat().st_size})
    for n in SIZES:
        rows = table_rows(output("sh", "-c", run.testbuild_cmd(f"r{n}")))
        if rows != n + 1:
            raise MeasureError(f"{n} records drew {rows} rows")

    run.part("growth")
    commands = [(f"orvanel_testbuild {n}", run.testbuild_cmd(f"r{n}")) for n in SIZES]
    commands += [(f"curl {n}", run.curl_cmd(f"r{n}") + " -o /dev/null") for n in SIZES]
    run.hyperfine("growth", ["--warmup", "1", "--runs", str(run.settings["size_runs"])], commands)
    run.manifest["rss"]["growth"] = []
    for n in SIZES:
        kib = run.peak_kib(run.settings["growth_rss_runs"], [run.testbuild],
                           run.testbuild_env(f"r{n}"))
        run.manifest["rss"]["growth"].append(
            {"records": n, "kib": kib, "command": run.testbuild_cmd(f"r{n}")})


def micro(run):
    run.part("micro", "micro-benchmarks")
    repetitions = run.settings["gbench_repetitions"]
    aggregates = []
    if repetitions > 1:
        aggregates = [f"--benchmark_repetitions={repetitions}",
                      "--benchmark_report_aggregates_only=true"]
    for name in ("text_table_bench", "trust_store_bench", "reply_decoder_bench"):
        run.gbench(name, aggregates)
    min_time = "0.01" if run.settings["quick"] else "0.1"
    run.gbench("display_width_bench", [f"--benchmark_min_time={min_time}"])


def counts(run):
    """Instruction counts, left out when valgrind is missing."""
    if shutil.which("valgrind") is None:
        return
    print("instruction counts", file=sys.stderr)
    run.manifest["callgrind"] = {}
    run.count("orvanel_author", [run.orvanel, "-author"])
    for name in ("eager_store", "bare_print", "bare_print_no_curl"):
        run.count(name, [run.bench(name)])
    run.count("orvanel_testbuild", [run.testbuild], run.testbuild_env("sample"))
    run.count("curl", run.curl_argv("sample") + ["-o", "/dev/null"])
    # The generated replies; a run slowed so much that its fetch timed out
    # would draw no table, and its count is kept as null.
    for n in SIZES:
        run.count(f"orvanel_testbuild_{n}", [run.testbuild], run.testbuild_env(f"r{n}"), n + 1)


def main():
    build = pathlib.Path(os.environ.get("BENCH_BUILD", ROOT / "build-bench")).absolute()
    out = pathlib.Path(os.environ.get("BENCH_OUT", ROOT / "BENCHMARKS.md")).absolute()
    results_parent = pathlib.Path(os.environ.get("BENCH_RESULTS", ROOT / "bench-results"))
    subprocess.run(["bash", ROOT / "scripts/install-deps.sh", "jq", "bsdextrautils", "time"],
                   check=True)

    print(f"building {build} (Release)", file=sys.stderr)
    subprocess.run(["cmake", "--preset", "bench", "-B", build], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(len(os.sched_getaffinity(0))),
                    "--target", *TARGETS], check=True, stdout=subprocess.DEVNULL)
    # The growth replies reach 22 MB, past the 4 MiB reply cap of the shipped
    # program; the test build takes a larger cap for them.
    os.environ["ORVANEL_TEST_MAX_BODY"] = str(64 << 20)

    started = utc_now()
    results_parent.mkdir(parents=True, exist_ok=True)
    results = results_parent.absolute() / re.sub("[-:]", "", started)
    for folder in ("", "hyperfine", "gbench", "inputs"):
        (results / folder).mkdir()
    print(f"results in {results}", file=sys.stderr)

    with tempfile.TemporaryDirectory() as work:
        run = Run(build, results, pathlib.Path(work), started)
        run.part("start")
        try:
            for measure in (machine, startup, fetch, growth, micro, counts):
                measure(run)
                run.keep()
        finally:
            run.stop_standins()
    run.part("end")
    run.manifest["finished"] = utc_now()
    run.manifest["complete"] = True
    run.keep()
    report.write(results, out)
