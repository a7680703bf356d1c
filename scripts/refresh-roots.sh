#!/usr/bin/env bash
# Remakes data/roots.pem from Mozilla's own root list as NSS compiles it into
# its built-in root token: usr/lib/x86_64-linux-gnu/libnssckbi.so of Debian's
# libnss3 binary package (amd64).
#
# The newest libnss3 version that the suites of data/roots.lock serve is
# downloaded through the private apt of tools/debian-archive.sh, which checks
# it against the SHA-256 of the suites' signed package lists, and unpacked
# with dpkg-deb; nothing is installed from it.  tools/make_roots.py, run by
# Debian's /usr/bin/python3 for its PyKCS11 module (python3-pykcs11, installed
# through scripts/install-deps.sh), reads the token through PKCS#11 and writes
# the bundle; the module loads against the machine's own libnspr4.  The lock
# then pins the package version, the .deb's SHA-256 and the root-list version
# (the token's library version); the script prints which roots came and went.
#
#   scripts/refresh-roots.sh
#
# It never moves to an older root list than the lock's, nor to an older
# libnss3 when the newest does not load.
# Exit status: 0 remade (changed or not); 75 the archive cannot be reached,
# serves no libnss3 with a root list as new as the lock's, or the token of
# the newest does not load here.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd -P)"
lock="$root/data/roots.lock"
package=libnss3
arch=amd64
module=usr/lib/x86_64-linux-gnu/libnssckbi.so
# Debian's own Python: one from a version manager, found first on PATH,
# lacks Debian's modules.
python=/usr/bin/python3

log() { printf 'refresh-roots: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
unavailable() { log "unavailable: $*"; exit 75; }

read -r -a suites < <(awk '$1 == "suites" { $1 = ""; print; exit }' "$lock")
[ "${#suites[@]}" -gt 0 ] || die "no suites line in $lock"
locked="$(awk '$1 == "root-list" { print $2; exit }' "$lock")"

bash "$root/scripts/install-deps.sh" python3-pykcs11 libnspr4 >&2

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-roots.XXXXXX")"
LISTS="$WORK/lists"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../tools/debian-archive.sh
. "$root/tools/debian-archive.sh"
setup_private_apt --arch "$arch" "${suites[@]}"
update_private_apt || { cat "$WORK/apt-update.log" >&2; unavailable "cannot read the package lists of ${suites[*]}"; }

version="$(newest_served binary_versions fetch_binary "$package" "$WORK/deb")" ||
  unavailable "no version of $package is served by ${suites[*]}"
deb="$(echo "$WORK"/deb/*.deb)"
[ -f "$deb" ] || die "apt-get download of $package $version did not leave one .deb: $deb"
deb_sha256="$(sha256sum "$deb" | cut -d' ' -f1)"
dpkg-deb -x "$deb" "$WORK/tree"
[ -f "$WORK/tree/$module" ] || unavailable "$package $version carries no $module"

# The token's own version; make_roots.py exits 75 when the module does not
# load, with the loader's reason.
list="$("$python" "$root/tools/make_roots.py" --root-list "$WORK/tree/$module")" ||
  { status=$?; [ "$status" -eq 75 ] && unavailable "the token of $package $version does not load here (see above); data/roots.pem is kept"; exit "$status"; }
log "$package $version: root list $list"

# "2.74" -> "0002.0074", so that root-list versions sort as text.
sortable() { awk -F. '{ printf "%04d.%04d\n", $1, $2 }' <<<"$1"; }
if [ -n "$locked" ] && [[ "$(sortable "$list")" < "$(sortable "$locked")" ]]; then
  unavailable "the newest root list served is $list ($package $version), older than the lock's $locked; data/roots.pem is kept"
fi

"$python" "$root/tools/make_roots.py" "$WORK/tree/$module" "$root/data/roots.pem" \
  --package "$package $version $arch" --deb-sha256 "$deb_sha256"
{
  sed -n '1,/^# a refresh never moves/p' "$lock"
  echo "root-list $list"
  echo "# package version sha256 file: the binary package whose built-in token was read."
  echo "$package $version $deb_sha256 $(basename "$deb")"
} >"$WORK/roots.lock"
cp "$WORK/roots.lock" "$lock"
