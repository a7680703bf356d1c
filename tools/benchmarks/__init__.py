"""Benchmarks: measure orvanel against its references, then write BENCHMARKS.md.

  python3 -m tools.benchmarks measure
  python3 -m tools.benchmarks report FOLDER [--out FILE]

`measure` (also `bash scripts/bench.sh`) builds the bench build, measures, and
keeps every raw result in a results folder, bench-results/<UTC start time>/ in
the checkout (git ignores it; it lives outside the build tree so that a fresh
build keeps it), then writes the report from that folder:

  manifest.json          settings, machine and tool versions, load averages,
                         every command, peak resident sizes, instruction
                         counts, and the names of the files below
  hyperfine/GROUP.ROUND.json (and .txt)   hyperfine's exports and output
  gbench/NAME.json       Google Benchmark's JSON
  inputs/                the curl header file and the jq program

`report` (also `python3 tools/write_benchmarks.py`) writes the figures section
of BENCHMARKS.md (or FILE) from a folder alone, so that a kept folder gives
the same section again without measuring.  Standard library only.
"""
