"""python3 -m tools.benchmarks measure | report FOLDER [--out FILE]"""

import argparse
import subprocess
import sys

from . import measure, report


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m tools.benchmarks", description=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("measure", help="measure into a new results folder, then report"
                        " (what and how: tools/benchmarks/measure.py)")
    report_command = commands.add_parser("report", help="write BENCHMARKS.md from a results folder")
    report_command.add_argument("results", help="the results folder")
    report_command.add_argument("--out", default=report.REPO / "BENCHMARKS.md",
                                help="the Markdown file (default: BENCHMARKS.md in the checkout)")
    args = parser.parse_args(argv)
    try:
        if args.command == "measure":
            measure.main()
        else:
            report.write(args.results, args.out)
    except (report.ResultsError, measure.MeasureError, subprocess.CalledProcessError) as error:
        print(f"benchmarks: {error}", file=sys.stderr)
        if getattr(error, "stderr", None):
            print(error.stderr, end="", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
