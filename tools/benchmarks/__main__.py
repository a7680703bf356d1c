"""python3 -m tools.benchmarks report FOLDER [--out FILE]"""

import argparse
import sys

from . import report
from .figures import ResultsError


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tools.benchmarks",
                                     description="Writes BENCHMARKS.md from a results folder.")
    commands = parser.add_subparsers(dest="command", required=True)
    report_parser = commands.add_parser("report",
                                        help="write the figures section from a results folder")
    report_parser.add_argument("results", help="a results folder of scripts/bench.sh")
    report_parser.add_argument("--out", default=str(report.REPO / "BENCHMARKS.md"),
                               help="the Markdown file (default: BENCHMARKS.md in the checkout)")
    args = parser.parse_args(argv)
    try:
        report.write(args.results, args.out)
    except ResultsError as error:
        print(f"benchmarks: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
