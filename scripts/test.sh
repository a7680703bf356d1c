#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a normal
# build and under AddressSanitizer + UndefinedBehaviorSanitizer (the presets
# dev and asan of CMakePresets.json).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
bash scripts/install-deps.sh

run_suite() {  # <preset>
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

echo "== tests =="
run_suite dev
echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
run_suite asan
