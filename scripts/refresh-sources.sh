#!/usr/bin/env bash
# Updates tools/static/sources.lock to the newest versions of zlib, OpenSSL and
# libcurl that the lock's suites serve (Debian source packages), with the
# SHA-256 of every file of each: the .dsc, the upstream tarball and its
# signature, the Debian tarball.  Run by a person; the change is reviewed as
# a diff and committed.  scripts/build-static.sh fetches exactly what the lock
# names.
#
#   scripts/refresh-sources.sh
#
# A version counts as served when every one of its files downloads and
# matches the SHA-256 of the suites' signed source lists: an archive can list
# a version (a security update, say) before its mirror holds the files.  The
# suites line of the lock says which release the sources come from; to move
# to another release, edit that line and run this script.
#
# Exit status: 0 the lock is up to date (changed or not); 75 the archive
# cannot be reached or serves no version of a package.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
lock="$root/tools/static/sources.lock"
packages=(zlib openssl curl)

log() { printf 'refresh-sources: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
unavailable() { log "unavailable: $*"; exit 75; }

read -r -a suites < <(awk '$1 == "suites" { $1 = ""; print; exit }' "$lock")
[ "${#suites[@]}" -gt 0 ] || die "no suites line in $lock"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-refresh.XXXXXX")"
LISTS="$WORK/lists"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../tools/debian-archive.sh
. "$root/tools/debian-archive.sh"
setup_private_apt "${suites[@]}"
update_private_apt || { cat "$WORK/apt-update.log" >&2; unavailable "cannot read the source lists of ${suites[*]}"; }

{
  sed -n '1,/^# package /p' "$lock"
  for p in "${packages[@]}"; do
    chosen="$(newest_served source_versions fetch_source_version "$p" "$WORK/try")" ||
      unavailable "no version of $p is served by ${suites[*]}"
    log "$p $chosen"
    source_files "$p" "$chosen" "$WORK/try"
  done
} >"$WORK/sources.lock"

if cmp -s "$lock" "$WORK/sources.lock"; then
  log "unchanged: the lock names the newest versions served"
else
  diff -u "$lock" "$WORK/sources.lock" >&2 || true
  cp "$WORK/sources.lock" "$lock"
  log "updated $lock; review and commit it"
fi
