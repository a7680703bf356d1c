#!/usr/bin/env bash
# Measures orvanel against its references, keeps every raw result in a
# results folder and writes BENCHMARKS.md from it: this is
# `python3 -m tools.benchmarks measure`, whose tools/benchmarks/measure.py
# tells what is measured and which BENCH_* settings it takes.
#
#   bash scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# -P: the package of this checkout, whatever the working folder holds;
# -B: no __pycache__ folders left in the checkout.
PYTHONPATH="$root${PYTHONPATH:+:$PYTHONPATH}" exec python3 -B -P -m tools.benchmarks measure
