"""The project's own tools; tools.benchmarks is run as `python3 -m tools.benchmarks`."""
