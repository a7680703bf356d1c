#!/usr/bin/env bash
# Remakes data/roots.pem from Mozilla's own root list: certdata.txt with
# nssckbi.h beside it, as Debian's source packages carry them (nss in
# nss/lib/ckfw/builtins/, ca-certificates in mozilla/).
#
# Every version of both packages that the suites of data/roots.lock list is a
# candidate.  A version counts when every one of its files downloads and
# matches the SHA-256 of the suites' signed source lists (the private apt of
# tools/debian-archive.sh; nothing is installed).  Candidates are compared by
# their root-list version (NSS_BUILTINS_LIBRARY_VERSION), not by package
# version; at equal root lists nss wins, since it names the NSS release.  The
# lock then pins the package version, the SHA-256 of each of its files and of
# certdata.txt and nssckbi.h; tools/make_roots.py writes the bundle; the
# script prints which roots came and went.
#
#   scripts/refresh-roots.sh
#
# It never moves to an older root list than the lock's.
# Exit status: 0 remade (changed or not); 75 the archive cannot be reached, or
# serves no copy of the root list as new as the lock's.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd -P)"
lock="$root/data/roots.lock"
packages=(nss ca-certificates)

log() { printf 'refresh-roots: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
unavailable() { log "unavailable: $*"; exit 75; }

read -r -a suites < <(awk '$1 == "suites" { $1 = ""; print; exit }' "$lock")
[ "${#suites[@]}" -gt 0 ] || die "no suites line in $lock"
locked="$(awk '$1 == "root-list" { print $2; exit }' "$lock")"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-roots.XXXXXX")"
LISTS="$WORK/lists"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=../tools/debian-archive.sh
. "$root/tools/debian-archive.sh"
setup_private_apt "${suites[@]}"
update_private_apt || { cat "$WORK/apt-update.log" >&2; unavailable "cannot read the source lists of ${suites[*]}"; }

# "2.74" -> "0002.0074", so that root-list versions sort as text.
sortable() { awk -F. '{ printf "%04d.%04d\n", $1, $2 }' <<<"$1"; }

# One line per served candidate: "sortable-list package version folder".
: >"$WORK/candidates"
for p in "${packages[@]}"; do
  while read -r v; do
    dir="$WORK/src/$p-${v//[:~+]/_}"
    if ! fetch_source_version "$p" "$v" "$dir/files"; then
      log "$p $v is listed but its files are not served"
      continue
    fi
    dpkg-source --no-check -x "$dir"/files/*.dsc "$dir/tree" >"$dir/unpack.log" 2>&1 ||
      die "cannot unpack $p $v: $(tail -n 3 "$dir/unpack.log")"
    case "$p" in
      nss) data="$dir/tree/nss/lib/ckfw/builtins" ;;
      *) data="$dir/tree/mozilla" ;;
    esac
    if [ ! -f "$data/certdata.txt" ] || [ ! -f "$data/nssckbi.h" ]; then
      log "$p $v carries no certdata.txt with nssckbi.h"
      continue
    fi
    ln -s "$data" "$dir/data"
    list="$(sed -n 's/^#define NSS_BUILTINS_LIBRARY_VERSION "\([0-9.]*\)".*/\1/p' "$data/nssckbi.h")"
    [ -n "$list" ] || die "no NSS_BUILTINS_LIBRARY_VERSION in $p $v"
    log "$p $v: root list $list"
    # nss sorts before ca-certificates at equal root lists (rank 1 over 0).
    printf '%s %d %s %s %s\n' "$(sortable "$list")" "$([ "$p" = nss ] && echo 1 || echo 0)" \
      "$p" "$v" "$dir" >>"$WORK/candidates"
  done < <(source_versions "$p")
done
[ -s "$WORK/candidates" ] || unavailable "no nss or ca-certificates version is served by ${suites[*]}"
read -r best _ package version dir < <(sort -r "$WORK/candidates" | head -n1)
list="$(sed -n 's/^#define NSS_BUILTINS_LIBRARY_VERSION "\([0-9.]*\)".*/\1/p' "$dir/data/nssckbi.h")"
if [ -n "$locked" ] && [[ "$best" < "$(sortable "$locked")" ]]; then
  unavailable "the newest root list served is $list ($package $version), older than the lock's $locked; data/roots.pem is kept"
fi

# The NSS release: nss's upstream version, or that of a served nss whose
# certdata.txt is the same file.
certdata_sum="$(sha256sum "$dir/data/certdata.txt" | cut -d' ' -f1)"
nss_version=""
while read -r _ _ p v d; do
  if [ "$p" = nss ] && [ "$(sha256sum "$d/data/certdata.txt" | cut -d' ' -f1)" = "$certdata_sum" ]; then
    nss_version="${v#*:}"
    nss_version="${nss_version%-*}"
    break
  fi
done < <(sort -r "$WORK/candidates")
case "$package" in
  nss) inner="nss/lib/ckfw/builtins" ;;
  *) inner="mozilla" ;;
esac

{
  sed -n '1,/^# a refresh never moves/p' "$lock"
  echo "root-list $list"
  echo "# package version sha256 file; then the sha256 of the two files read from it."
  source_files "$package" "$version" "$dir/files"
  echo "$package $version $certdata_sum $inner/certdata.txt"
  echo "$package $version $(sha256sum "$dir/data/nssckbi.h" | cut -d' ' -f1) $inner/nssckbi.h"
} >"$WORK/roots.lock"

titles() { grep -B1 '^=\+$' "$1" | grep -v '^=\+$\|^--$' | sort; }
titles "$root/data/roots.pem" >"$WORK/before"
python3 "$root/tools/make_roots.py" "$dir/data/certdata.txt" "$dir/data/nssckbi.h" \
  "$root/data/roots.pem" --source "Debian source package $package $version, $inner/certdata.txt" \
  ${nss_version:+--nss-version "$nss_version"}
cp "$WORK/roots.lock" "$lock"
titles "$root/data/roots.pem" >"$WORK/after"
comm -13 "$WORK/before" "$WORK/after" | sed 's/^/  + /' >"$WORK/came"
comm -23 "$WORK/before" "$WORK/after" | sed 's/^/  - /' >"$WORK/went"
echo "came: $(wc -l <"$WORK/came")"
cat "$WORK/came"
echo "went: $(wc -l <"$WORK/went")"
cat "$WORK/went"
