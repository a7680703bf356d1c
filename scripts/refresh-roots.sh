#!/usr/bin/env bash
# Remakes data/roots.pem from the newest ca-certificates package that
# Debian's archive serves in its development suites (unstable and testing),
# which carry the newest editions of Mozilla's CA list.  The package is
# downloaded through a private apt (tools/debian-archive.sh; apt checks it
# against the archive's signed lists) and unpacked into a scratch folder,
# never installed: the certificates are the package's own, whatever this
# machine has installed.  Prints which certificates came and went.
#
#   scripts/refresh-roots.sh
#
# Exit status: 0 remade (changed or not); 75 the archive cannot be reached.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd -P)"
suites=(sid forky)

log() { printf 'refresh-roots: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
unavailable() { log "unavailable: $*"; exit 75; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-roots.XXXXXX")"
LISTS="$WORK/lists"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../tools/debian-archive.sh
. "$root/tools/debian-archive.sh"
APT_TYPE=deb setup_private_apt "${suites[@]}"
update_private_apt || { cat "$WORK/apt-update.log" >&2; unavailable "cannot read the package lists of ${suites[*]}"; }

# The newest version whose package downloads (a list can name a version
# before the mirror holds its file).
versions="$(apt-cache "${APT[@]}" madison ca-certificates | awk '{ print $3 }' | sort -u)"
[ -n "$versions" ] || unavailable "ca-certificates is not served by ${suites[*]}"
mkdir -p "$WORK/deb"
chosen=""
# sort -V orders this package's versions (dates, maybe a suffix) as dpkg does.
for v in $(sort -V -r <<<"$versions"); do
  if (cd "$WORK/deb" && apt-get "${APT[@]}" download -qq "ca-certificates=$v") >>"$WORK/download.log" 2>&1; then
    chosen="$v"
    break
  fi
  log "ca-certificates $v is listed but not served; trying an older version"
done
[ -n "$chosen" ] || { cat "$WORK/download.log" >&2; unavailable "no ca-certificates package could be downloaded"; }
deb="$(ls "$WORK"/deb/ca-certificates_*.deb)"
dpkg-deb -x "$deb" "$WORK/unpacked"
source="$WORK/unpacked/usr/share/ca-certificates/mozilla"
[ -d "$source" ] || die "no mozilla/ folder in $(basename "$deb")"
# The Mozilla edition, from the package's changelog ("... bundle to
# version 2.90").
edition="$(zcat "$WORK/unpacked/usr/share/doc/ca-certificates/changelog.gz" |
  grep -m1 -o 'certificate authority bundle to version [0-9.]*' | awk '{ print $NF }')"
log "ca-certificates $chosen (Mozilla's bundle ${edition:-of unknown version})"

titles() { grep -B1 '^=\+$' "$1" | grep -v '^=\+$\|^--$' | sort; }
titles "$root/data/roots.pem" >"$WORK/before"
python3 "$root/tools/make_roots.py" "$source" "$root/data/roots.pem" "$chosen" "$edition"
titles "$root/data/roots.pem" >"$WORK/after"
comm -13 "$WORK/before" "$WORK/after" | sed 's/^/  + /' >"$WORK/came"
comm -23 "$WORK/before" "$WORK/after" | sed 's/^/  - /' >"$WORK/went"
echo "came: $(wc -l <"$WORK/came")"
cat "$WORK/came"
echo "went: $(wc -l <"$WORK/went")"
cat "$WORK/went"
