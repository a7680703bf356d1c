#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh) and checks it:
#   1. lintian: errors fail the check; warnings and information are printed;
#   2. the control data: name, version, architecture, no maintainer scripts;
#   3. the file list: exactly the expected paths, modes and owners;
#   4. Depends, as dpkg-shlibdeps worked it out: exactly the expected
#      packages, each with a minimum version;
#   5. piuparts, in a minimal chroot of this machine's Debian release: the
#      package installs with its dependencies, `orvanel -author` from the
#      PATH there prints what the packaged build prints, and a purge leaves
#      nothing of the package behind.
#
# Needs root (piuparts makes the chroot).  It installs what it needs through
# scripts/install-deps.sh (dpkg-dev, file, lintian and piuparts beyond the
# build's packages); the package itself is installed in the chroot only,
# never on this machine.  The chroot's base system, which debootstrap makes
# from the machine's own Debian archive, is kept as a tarball in
# ORVANEL_PIUPARTS_CACHE (default ~/.cache/orvanel-piuparts); piuparts
# brings it up to date at every run, and the first run makes it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANEL_DEB_BUILD:-$root/build-deb}"
export ORVANEL_DEB_BUILD="$build"
started=$(date +%s)

say() { printf '== %s\n' "$*"; }
fail() { printf 'check-deb: FAILED: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run it as root: piuparts makes a chroot"

say "packages the check needs"
bash "$root/scripts/install-deps.sh" dpkg-dev file lintian piuparts

say "building the package"
built="$(bash "$root/scripts/build-deb.sh" | tail -n1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
name="orvanel_${version}_${arch}.deb"
[ "$(basename "$built")" = "$name" ] || fail "package file is $(basename "$built"), expected $name"
echo "$built ($(stat -c %s "$built") bytes)"
built_at=$(date +%s)

# A copy in a folder of its own that every user may read: lintian runs as an
# unprivileged user, whatever the permissions of the checkout.
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
deb="$work/$name"
cp "$built" "$deb"
chmod 644 "$deb"

say "lintian"
lintian_cmd=(lintian --fail-on error --display-info --pedantic "$deb")
if id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
  lintian_cmd=(runuser -u nobody -- env HOME="$work" "${lintian_cmd[@]}")
fi
lintian_rc=0
lintian_out="$(cd "$work" && "${lintian_cmd[@]}" 2>&1)" || lintian_rc=$?
printf '%s\n' "${lintian_out:-(no tags)}"
errors=$(grep -c '^E: ' <<<"$lintian_out" || true)
warnings=$(grep -c '^W: ' <<<"$lintian_out" || true)
echo "lintian: $errors errors, $warnings warnings"
if [ "$lintian_rc" -ne 0 ] || [ "$errors" -ne 0 ]; then
  fail "lintian reported errors (status $lintian_rc)"
fi

say "control data"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvanel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
# Maintainer scripts would change the system beyond the files; there are none.
control_files="$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')"
[ "$control_files" = "control md5sums " ] || fail "control archive holds: $control_files"
for f in Package Version Architecture Maintainer Section Priority; do
  printf '%s: %s\n' "$f" "$(field "$f")"
done

say "file list"
# Mode, owner and path of every entry; sizes and times vary.
actual="$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '{print $1, $2, $6}')"
expected="$(cat <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/orvanel
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/orvanel/
-rw-r--r-- root/root ./usr/share/doc/orvanel/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/orvanel/RELEASING.md.gz
-rw-r--r-- root/root ./usr/share/doc/orvanel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/orvanel/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/orvanel.1.gz
EOF
)"
if ! diff <(sort <<<"$expected") <(sort <<<"$actual"); then
  fail "the file list differs from the expected one (< expected, > package)"
fi
echo "$(wc -l <<<"$actual") entries as expected"

say "dependencies"
depends="$(field Depends)"
echo "Depends: $depends"
names=()
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  clause="$(sed 's/^ *//; s/ *$//' <<<"$clause")"
  [[ "$clause" =~ ^([a-z0-9.+-]+)\ \(\>=\ [^\)]+\)$ ]] ||
    fail "dependency '$clause' is not one package with a minimum version"
  names+=("${BASH_REMATCH[1]}")
done
got="$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')"
want="libc6 libcurl4 libgcc-s1 libssl3 libstdc++6 zlib1g "
[ "$got" = "$want" ] || fail "Depends names '$got', expected '$want'"

say "piuparts: install, orvanel -author, purge"
codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
# The archive that this machine's apt sources name for its release.
# shellcheck source=../tools/debian-archive.sh
. "$root/tools/debian-archive.sh"
mirror="$(machine_archive "$codename")" || true
[ -n "$mirror" ] || fail "no deb source for '$codename' in this machine's apt sources"
# Run by piuparts in the chroot once the package is installed, with the
# author screen of the packaged build, taken from that build now.
mkdir "$work/scripts"
author="$(cd / && env -i "$build/app/orvanel" -author | base64 -w0)"
# shellcheck disable=SC2016  # the lines of a script for the chroot
printf '%s\n' '#!/bin/sh' 'set -e' \
  '[ "$(command -v orvanel)" = /usr/bin/orvanel ]' \
  "echo $author | base64 -d >/tmp/author.expected" \
  'cd / && orvanel -author >/tmp/author 2>/tmp/author.err' \
  'cat /tmp/author /tmp/author.err' \
  '[ ! -s /tmp/author.err ]' 'diff /tmp/author.expected /tmp/author' \
  'rm /tmp/author /tmp/author.expected /tmp/author.err' >"$work/scripts/post_install_author"
chmod 755 "$work/scripts/post_install_author"
cache="${ORVANEL_PIUPARTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvanel-piuparts}"
base="$cache/$codename-$arch.tar.gz"
mkdir -p "$cache"
piuparts=(piuparts --distribution="$codename" --mirror="$mirror" --scriptsdir="$work/scripts")
if [ -f "$base" ]; then
  piuparts+=(--basetgz="$base")
else
  echo "no base system in $base yet: debootstrap makes it"
  piuparts+=(--save="$work/base.tar.gz")
fi
piuparts_rc=0
"${piuparts[@]}" "$deb" >"$work/piuparts.log" 2>&1 || piuparts_rc=$?
if [ "$piuparts_rc" -ne 0 ]; then
  tail -n 60 "$work/piuparts.log"
  fail "piuparts failed (status $piuparts_rc)"
fi
[ ! -f "$work/base.tar.gz" ] || mv "$work/base.tar.gz" "$base"
# What orvanel -author printed in the chroot, and piuparts' verdict.
sed -n '/Running scripts post_install/,/Command ok/{/^  /s/^  //p}' "$work/piuparts.log"
grep -E ' INFO: ' "$work/piuparts.log" | cut -d' ' -f3- | tail -n 2

now=$(date +%s)
say "package checked: build $((built_at - started)) s, checks $((now - built_at)) s, total $((now - started)) s"
