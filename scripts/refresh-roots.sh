#!/usr/bin/env bash
# Upgrades Debian's ca-certificates package and remakes data/roots.pem from it.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""; if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --only-upgrade ca-certificates
python3 tools/make_roots.py
