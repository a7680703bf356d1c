"""Measures orvanel against its references side by side, keeps every raw
result in a new folder of bench-results/, then writes the report from it.
The programs must have been built (scripts/bench.sh builds them first).

  start-up  `orvanel -author` against bench/eager_store (the root bundle
            parsed into an OpenSSL store at once), bench/bare_print (the same
            libraries, printing only) and bench/bare_print_no_curl;
  fetch     one fetch and render from the loopback stand-in, against curl
            with the same reply, header lines and roots;
  growth    the same with 1,000, 10,000 and 100,000 records, against curl;
  micro     the Google Benchmark programs of bench/.

With peak resident sizes, and instruction counts when valgrind is installed.
Environment: BENCH_BUILD, the build tree (default build-bench/ in the
checkout); BENCH_ROUNDS, hyperfine rounds per group, each running every
command once (default 5); BENCH_QUICK=1, few runs, to try the measuring.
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
SAMPLE = ROOT / "tests/testdata/latest_reply.json"
# How many runs of each kind, as measured and with BENCH_QUICK=1.
RUNS = {"rounds": (5, 1), "startup_runs": (60, 20), "fetch_runs": (20, 5), "size_runs": (4, 2),
        "rss_runs": (5, 2), "gbench_repetitions": (3, 1), "gbench_min_time": (0.1, 0.01)}


class MeasureError(Exception):
    """A command that did not print what it should before being timed."""


def output(*argv):
    """What a command prints; what it says on standard error goes into the
    message when it fails."""
    return subprocess.run([str(a) for a in argv], check=True, capture_output=True,
                          encoding="utf-8", errors="replace").stdout


def wrapped(command, tool):
    """A shell command with `tool` put before its program, after the settings
    of the environment that it may start with."""
    return re.sub(r"^((?:\w+=\S+ )*)", lambda m: f"{m[1]}{tool} ", command)


def table_rows(printed):
    """The rows of a drawn table, its title row included."""
    return sum(line.startswith("| ") for line in printed.splitlines())


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def growth_reply(records):
    """A reply of that many records: the sample's records in turn, as the
    reply decoder's benchmark makes its larger replies."""
    data = json.loads(SAMPLE.read_bytes())["data"]
    reply = {"code": 0, "message": "success", "data": [data[i % len(data)] for i in range(records)]}
    return json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n"


class Run:
    """One measuring run: the build tree, the results folder and its
    manifest, and a temporary folder for the stand-ins' files."""

    def __init__(self, build, results, work):
        self.build, self.results, self.work = build, results, work
        quick = os.environ.get("BENCH_QUICK") == "1"
        self.settings = {key: runs[quick] for key, runs in RUNS.items()}
        self.settings["rounds"] = int(os.environ.get("BENCH_ROUNDS", self.settings["rounds"]))
        self.manifest = {"format": report.FORMAT, "started": utc_now(), "settings": self.settings,
                         "loads": [], "hyperfine": {}, "rss": {}, "gbench": {}, "callgrind": {}}
        self.urls = {}
        self.standins = []

    def part(self, name):
        """Notes the load average as a part of the run begins."""
        print(name, file=sys.stderr)
        load = " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
        self.manifest["loads"].append({"part": name, "load": load})

    def hyperfine(self, group, options, commands):
        """Every round of a group: one hyperfine run of all its (name, command)
        pairs, exported to hyperfine/GROUP.ROUND.json and .md, its output to
        .txt."""
        named = [word for name, command in commands for word in ("-n", name, command)]
        self.manifest["hyperfine"][group] = {"options": options, "commands": dict(commands)}
        for r in range(1, self.settings["rounds"] + 1):
            stem = self.results / f"hyperfine/{group}.{r}"
            with open(f"{stem}.txt", "w") as log:
                subprocess.run(["hyperfine", "--style", "basic", *options,
                                "--export-json", f"{stem}.json", "--export-markdown", f"{stem}.md",
                                *named], check=True, stdout=log, stderr=subprocess.STDOUT)

    def peak_kib(self, name, command):
        """The largest peak resident size of a shell command's program over
        the runs, in KiB."""
        timed = wrapped(command, f"/usr/bin/time -f %M -o {self.work}/rss")
        peaks = []
        for _ in range(self.settings["rss_runs"]):
            output("sh", "-c", timed + " >/dev/null")
            peaks.append(int((self.work / "rss").read_text().split()[-1]))
        self.manifest["rss"][name] = max(peaks)

    def count(self, name, command, rows=None):
        """Instructions executed by a shell command's program (children
        excluded); null when it failed, or drew another number of table `rows`
        than asked, three times: under valgrind a fetch can run out of its
        time while other work loads the machine."""
        if not shutil.which("valgrind"):
            return
        out = self.work / "callgrind.out"
        self.manifest["callgrind"][name] = None
        for _ in range(3):
            ran = subprocess.run(["sh", "-c", wrapped(command, "valgrind --tool=callgrind"
                                                      f" --callgrind-out-file={out}")],
                                 capture_output=True, encoding="utf-8", errors="replace")
            summary = ran.returncode == 0 and re.search(r"^summary: (\d+)", out.read_text(), re.M)
            if summary and (rows is None or table_rows(ran.stdout) == rows):
                self.manifest["callgrind"][name] = int(summary[1])
                return

    def start_standin(self, name, reply):
        """A stand-in serving `reply`.  Both the test build and curl trust the
        whole root list and the stand-in's CA, so that each has a trust store
        as large as the shipped program's: curl reads NAME.roots.pem, the two
        in one file; the test build has the root list compiled in with its
        index and reads the CA, NAME.ca.pem, beside it.  Started as
        start_standin of scripts/lib/standin.sh starts it for the shell
        scripts: the reply and the CA file as arguments, the URL the first
        line it prints."""
        ca = self.work / f"{name}.ca.pem"
        standin = subprocess.Popen([self.build / "tests/support/orvanel_standin", reply, ca],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.standins.append(standin)
        self.urls[name] = standin.stdout.readline().strip()
        if not self.urls[name]:
            raise MeasureError(f"the stand-in serving {reply} did not start")
        roots = (ROOT / "data/roots.pem").read_bytes() + ca.read_bytes()
        (self.work / f"{name}.roots.pem").write_bytes(roots)

    def curl(self, name):
        """curl's fetch from stand-in `name` as orvanel makes it, to standard
        output: POST with an empty body, HTTP/1.1 without ALPN, orvanel's
        header lines in its order."""
        return shlex.join(["curl", "-sS", "--fail", "--http1.1", "--no-alpn", "--cacert",
                           f"{self.work}/{name}.roots.pem", "-d", "",
                           "-H", f"@{self.results}/inputs/headers", self.urls[name]])

    def orvanel(self, name, trusted="roots"):
        """The test build's fetch from stand-in `name`, as a shell command,
        trusting the compiled-in roots and NAME.ca.pem ("roots") or NAME.ca.pem
        alone ("ca")."""
        alone = " ORVANEL_TEST_COMPILED_ROOTS=0" if trusted == "ca" else ""
        return (f"ORVANEL_TEST_URL={self.urls[name]}"
                f" ORVANEL_TEST_ROOTS={self.work}/{name}.ca.pem{alone}"
                f" {self.build}/tests/app/orvanel_testbuild")


def machine(run):
    """The machine and the versions of the tools, as the report names them."""
    cpu = re.search(r"^model name[^:]*: (.*)", pathlib.Path("/proc/cpuinfo").read_text(), re.M)
    memory = re.search(r"^MemTotal: *(\d+)", pathlib.Path("/proc/meminfo").read_text(), re.M)
    tools = [["g++", "--version"], ["curl", "--version"], ["openssl", "version"],
             ["hyperfine", "--version"]]
    tools += [["valgrind", "--version"]] if shutil.which("valgrind") else []
    run.manifest["machine"] = "; ".join([
        f"{cpu[1] if cpu else 'unknown processor'}, {len(os.sched_getaffinity(0))} cores,"
        f" {int(memory[1]) / 1048576:.1f} GiB, {os.uname().sysname} {os.uname().release}",
        *(" ".join(output(*tool).splitlines()[0].split()[:5]) for tool in tools)])


def startup(run):
    run.part("start-up")
    commands = [("orvanel -author", f"{run.build}/app/orvanel -author")]
    commands += [(name, f"{run.build}/bench/{name}")
                 for name in ("eager_store", "bare_print", "bare_print_no_curl")]
    run.hyperfine("startup", ["-N", "--warmup", "20", "--runs", str(run.settings["startup_runs"])],
                  commands)
    run.manifest["certificates"] = int(output(run.build / "bench/eager_store", "-n"))
    for name, command in commands:
        run.count(name, command)


def fetch(run):
    run.start_standin("sample", SAMPLE)
    records = len(json.loads(SAMPLE.read_bytes())["data"])
    run.manifest["inputs"] = {"sample_reply": {"bytes": SAMPLE.stat().st_size, "records": records}}
    # curl sends the header lines of the client's code, as request_facts
    # prints them.
    (run.results / "inputs/headers").write_text(output(run.build / "bench/request_facts"),
                                                encoding="utf-8")
    if table_rows(output("sh", "-c", run.orvanel("sample"))) != records + 1:
        raise MeasureError(f"no table of {records} records from {run.orvanel('sample')}")

    run.part("fetch")
    # Both through a shell, whose start-up hyperfine subtracts from every
    # figure.
    commands = [("orvanel_testbuild", run.orvanel("sample")),
                ("curl", run.curl("sample") + " -o /dev/null")]
    run.hyperfine("fetch", ["--warmup", "5", "--runs", str(run.settings["fetch_runs"])], commands)
    for name, command in commands:
        run.peak_kib(name, command)
    run.count("orvanel_testbuild", commands[0][1], records + 1)
    run.count("curl", commands[1][1])


def growth(run):
    run.manifest["inputs"]["growth"] = {}
    for n in report.SIZES:
        reply = run.work / f"reply{n}.json"
        reply.write_text(growth_reply(n), encoding="utf-8")
        run.start_standin(f"r{n}", reply)
        run.manifest["inputs"]["growth"][n] = reply.stat().st_size
        rows = table_rows(output("sh", "-c", run.orvanel(f"r{n}")))
        if rows != n + 1:  # the records and the title row
            raise MeasureError(f"{n} records drew {rows} rows")

    run.part("growth")
    commands = [(f"orvanel_testbuild {n}", run.orvanel(f"r{n}")) for n in report.SIZES]
    commands += [(f"curl {n}", run.curl(f"r{n}") + " -o /dev/null") for n in report.SIZES]
    run.hyperfine("growth", ["--warmup", "1", "--runs", str(run.settings["size_runs"])], commands)
    # Counted with the stand-in's CA alone as the trust store, as they were
    # counted while the whole root list was parsed at every fetch (which took
    # most of the 5-second deadline under valgrind): the figures stay
    # comparable, and the roots cost the same at every size.
    for n in report.SIZES:
        run.peak_kib(f"orvanel_testbuild {n}", run.orvanel(f"r{n}"))
        run.count(f"orvanel_testbuild {n}", run.orvanel(f"r{n}", "ca"), n + 1)


def micro(run):
    """Each Google Benchmark program's table into gbench/NAME.txt, its JSON
    into gbench/NAME.json."""
    run.part("micro")
    repetitions = run.settings["gbench_repetitions"]
    repeated = [f"--benchmark_repetitions={repetitions}",
                "--benchmark_report_aggregates_only=true"] if repetitions > 1 else []
    # display_width_bench has 48 benchmarks of a few nanoseconds: each runs
    # once for a short time rather than repeated.
    for name in report.GBENCH:
        args = repeated
        if name == "display_width_bench":
            args = [f"--benchmark_min_time={run.settings['gbench_min_time']}"]
        argv = [run.build / "bench" / name, "--benchmark_color=false", *args]
        table = output(*argv, f"--benchmark_out={run.results}/gbench/{name}.json",
                       "--benchmark_out_format=json")
        (run.results / f"gbench/{name}.txt").write_text(table, encoding="utf-8")
        run.manifest["gbench"][name] = [str(a) for a in argv]


def main():
    build = pathlib.Path(os.environ.get("BENCH_BUILD", ROOT / "build-bench")).absolute()
    results = ROOT / "bench-results" / re.sub("[-:]", "", utc_now())
    for folder in ("hyperfine", "gbench", "inputs"):
        (results / folder).mkdir(parents=True)
    print(f"results in {results}", file=sys.stderr)
    # The growth replies reach 22 MB, past the 4 MiB reply cap of the shipped
    # program; the test build takes a larger cap for them.
    os.environ["ORVANEL_TEST_MAX_BODY"] = str(64 << 20)
    with tempfile.TemporaryDirectory() as work:
        run = Run(build, results, pathlib.Path(work))
        try:
            for part in (machine, startup, fetch, growth, micro):
                part(run)
        finally:
            for standin in run.standins:
                standin.terminate()
                standin.wait()
    run.part("end")
    run.manifest.update(finished=utc_now(), complete=True)
    (results / "manifest.json").write_text(json.dumps(run.manifest, indent=2, ensure_ascii=False),
                                           encoding="utf-8")
    report.write(results, ROOT / "BENCHMARKS.md")
