#!/usr/bin/env bash
# Installs what is missing, builds Orvanel and runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release --target orvanel -j "$(nproc)" >/dev/null)
exec "$root/build/app/orvanel" "$@"
