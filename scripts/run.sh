#!/usr/bin/env bash
# Installs what is missing, builds Orvanel and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DORVANEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target orvanel -j "$(nproc)" >/dev/null
exec "$root/build/app/orvanel" "$@"
