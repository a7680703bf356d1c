#!/usr/bin/env bash
# Checks that a release is reproducible: two release runs of the committed
# HEAD, from two clones in different folders, under a different umask and
# time zone, each with a static cache of its own, must give files with the
# same SHA-256.
#
# Reproducible, the dependencies and the package: the whole release twice,
# the second with a fresh static cache, so zlib, OpenSSL, libcurl and the
# Debian package are built twice.  The program alone, rebuilt with the
# dependencies reused, is scripts/test-static.sh's.  Neither check varies
# the machine: its kernel, processors, installed tools, user, host name and
# locale are the same for both builds.
#
#   bash scripts/check-reproducible.sh [TARGET...]
#
# The targets default to the ones CI releases (STATIC_CI_TARGETS of
# scripts/lib/targets.sh).
#
# The first run uses the usual static cache (ORVANEL_STATIC_CACHE, default
# ~/.cache/orvanel-static), so a cached dependency build is reused there.
# The second run uses ORVANEL_REPRO_CACHE, by default a new folder that is
# removed afterwards: the toolchain is unpacked and zlib, OpenSSL and libcurl
# are built again from the pinned sources in another folder (about 12 minutes
# per target on two cores).  Both runs go through scripts/release.sh, tests
# included, so the Debian package is built twice too.
#
# Prints each file's SHA-256 in both runs; exit status 0 when every file is
# the same, 1 when any differs, 75 when the toolchain or the sources cannot
# be fetched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=lib/targets.sh
. "$root/scripts/lib/targets.sh"
log() { printf 'check-reproducible: %s\n' "$*" >&2; }

targets=("$@")
[ "${#targets[@]}" -gt 0 ] || read -r -a targets <<<"$STATIC_CI_TARGETS"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-repro.XXXXXX")"
second_cache="${ORVANEL_REPRO_CACHE:-$work/second-cache}"
trap 'rm -rf "$work"' EXIT

release() {  # <clone folder> <umask> <time zone> <static cache>
  git clone -q "$root" "$1"
  log "release in $1 (umask $2, TZ=$3, cache $4)"
  (cd "$1" && umask "$2" && TZ="$3" ORVANEL_STATIC_CACHE="$4" \
    bash scripts/release.sh "${targets[@]}" >"$1.log" 2>&1) ||
    { local rc=$?; tail -n 40 "$1.log" >&2; log "the release in $1 failed"; exit "$rc"; }
  grep -E '^build-static: (target|.* built in|done in)' "$1.log" >&2 || true
}

release "$work/a/orvanel" 022 UTC "$STATIC_CACHE"
release "$work/elsewhere/deeper/orvanel" 077 Asia/Shanghai "$second_cache"

first="$work/a/orvanel/dist" second="$work/elsewhere/deeper/orvanel/dist"
differ=0
for file in $(cd "$first" && ls); do
  a="$(sha256sum <"$first/$file" | cut -d' ' -f1)"
  b="$(sha256sum <"$second/$file" 2>/dev/null | cut -d' ' -f1)"
  if [ "$a" = "$b" ]; then
    echo "same       $a  $file"
  else
    echo "DIFFERENT  $a  $file"
    echo "           ${b:-(missing)}"
    differ=1
  fi
done
if [ "$differ" -eq 0 ]; then
  log "every file is the same in both releases"
else
  log "some files differ"
fi
exit "$differ"
