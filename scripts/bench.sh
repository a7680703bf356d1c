#!/usr/bin/env bash
# Builds what the benchmarks run (Release, the bench preset) and measures
# orvanel against its references with `python3 -m tools.benchmarks measure`,
# which keeps every raw result in bench-results/UTC-TIME/ and writes the
# figures section of BENCHMARKS.md; tools/benchmarks/measure.py tells what
# is measured and which BENCH_* settings it takes.
#
#   bash scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"
bash "$root/scripts/install-deps.sh" time
echo "building $build (Release)" >&2
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)" --target orvanel orvanel_testbuild orvanel_standin \
  eager_store bare_print bare_print_no_curl request_facts \
  display_width_bench text_table_bench trust_store_bench reply_decoder_bench >/dev/null
# -P: the package of this checkout, whatever the working folder holds;
# -B: no __pycache__ folders left in the checkout.
BENCH_BUILD="$build" PYTHONPATH="$root${PYTHONPATH:+:$PYTHONPATH}" \
  exec python3 -B -P -m tools.benchmarks measure
