"""Benchmarks: `python3 -m tools.benchmarks measure`, then `report FOLDER`; see BENCHMARKS.md."""
