#!/usr/bin/env python3
"""python3 tools/write_benchmarks.py FOLDER [--out FILE], as BENCHMARKS.md says:
the same as python3 -m tools.benchmarks report FOLDER [--out FILE]."""
import pathlib
import sys

sys.dont_write_bytecode = True  # no __pycache__ folders left in the checkout
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from tools.benchmarks.__main__ import main  # noqa: E402

sys.exit(main(["report", *sys.argv[1:]]))
