#!/usr/bin/env bash
# Runs the README's "Install" commands, as they are written there, in a
# release folder: every command that can run on this machine.  Left out, and
# listed: the copy to a router and the commands run on it (no router here),
# and the runs without -author (they fetch from the bank's service).
#
#   bash scripts/check-install.sh [DIST]    # default: dist/ of this checkout
#
# DIST holds what scripts/release.sh wrote, the executable of the target that
# this machine runs itself (scripts/lib/targets.sh) and the Debian package at
# least.  Needs root (the package is installed, then purged); "sudo " is
# dropped from a command when root has no sudo.  Refuses to run when orvanel
# is already installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=lib/targets.sh
. "$root/scripts/lib/targets.sh"
dist="$(cd "${1:-$root/dist}" && pwd)"
log() { printf 'check-install: %s\n' "$*" >&2; }

[ "$(id -u)" -eq 0 ] || { log "run it as root: it installs and purges the package"; exit 1; }
if dpkg-query -W -f='${Status}' orvanel 2>/dev/null | grep -q 'install ok installed'; then
  log "orvanel is installed already; purge it first"
  exit 1
fi

# The command lines of the sh blocks in the Install section.
mapfile -t commands < <(awk '
  /^## / { section = ($0 == "## Install") }
  section && /^```sh$/ { block = 1; next }
  section && /^```$/ { block = 0; next }
  section && block && NF' "$root/README.md")
[ "${#commands[@]}" -gt 0 ] || { log "no commands in the README's Install section"; exit 1; }

installed=0
cleanup() { [ "$installed" -eq 0 ] || apt-get purge -y -qq orvanel >/dev/null 2>&1 || true; }
trap cleanup EXIT

ran=0
for command in "${commands[@]}"; do
  case "$command" in
    scp\ * | ssh\ *) log "not run here (needs a router): $command"; continue ;;
    *" -author") ;;
    orvanel | ./orvanel-*) log "not run here (fetches from the bank): $command"; continue ;;
  esac
  run="$command"
  [[ "$run" == "sudo "* ]] && ! command -v sudo >/dev/null && run="${run#sudo }"
  log "\$ $command"
  [[ "$run" == *"apt install"* ]] && installed=1
  (cd "$dist" && bash -c "$run" </dev/null)
  ran=$((ran + 1))
done

# The installed orvanel shows the same author screen as the release's
# executable for this machine.
if [ "$installed" -eq 1 ]; then
  log "\$ orvanel -author"
  static=("$dist"/orvanel-*-"$(static_native_target)")
  diff <(orvanel -author) <("${static[0]}" -author) >&2 ||
    { log "the installed orvanel's author screen differs from ${static[0]##*/}'s"; exit 1; }
fi
log "$ran commands of the README's Install section ran as written"
