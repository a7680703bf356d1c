"""python3 -m tools.benchmarks measure | report FOLDER [--out FILE]"""

import argparse
import subprocess
import sys

from . import measure, report
from .figures import ResultsError


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tools.benchmarks",
                                     description="Measures orvanel, then writes BENCHMARKS.md.")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("measure", help="build, measure into a new results folder, then report"
                        " (settings: BENCH_BUILD, BENCH_OUT, BENCH_RESULTS, BENCH_ROUNDS,"
                        " BENCH_QUICK; see measure.py)")
    report_parser = commands.add_parser("report",
                                        help="write the figures section from a results folder")
    report_parser.add_argument("results", help="a results folder of `measure`")
    report_parser.add_argument("--out", default=str(report.REPO / "BENCHMARKS.md"),
                               help="the Markdown file (default: BENCHMARKS.md in the checkout)")
    args = parser.parse_args(argv)
    try:
        if args.command == "measure":
            measure.main()
        else:
            report.write(args.results, args.out)
    except (ResultsError, measure.MeasureError) as error:
        print(f"benchmarks: {error}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as error:
        print(f"benchmarks: {error}", file=sys.stderr)
        if isinstance(error.stderr, str):
            print(error.stderr, end="", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
