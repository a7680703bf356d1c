#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh) and checks it:
#   1. lintian: errors fail the check; warnings and information are printed;
#   2. the control data: name, version, architecture, no maintainer scripts;
#   3. the file list: exactly the expected paths, modes and owners;
#   4. Depends, as dpkg-shlibdeps worked it out: exactly the expected
#      packages, each with a minimum version;
#   5. apt-get install of the file, then `orvanel -author` from the PATH
#      prints the six lines of the author screen;
#   6. apt-get purge, then nothing of the package is left: no dpkg record,
#      no file, no folder that was not there before.
#
# Needs root (or sudo) for the install.  It installs what it needs through
# scripts/install-deps.sh (dpkg-dev, file and lintian beyond the build's
# packages; those stay).  The install and purge leave the system as it was:
# the check refuses to start when orvanel is installed or one of its files
# exists, refuses a package that would upgrade or remove anything, purges
# exactly what the install added, and purges on any failure after the
# install as well.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVANEL_DEB_BUILD:-$root/build-deb}"
export ORVANEL_DEB_BUILD="$build"
started=$(date +%s)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 "$@"
}

say() { printf '== %s\n' "$*"; }
fail() { printf 'check-deb: FAILED: %s\n' "$*" >&2; exit 1; }

# "installed", "config-files", ... or "absent" when dpkg has no record.
package_state() {
  local status
  status="$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" || { echo absent; return; }
  case "$status" in
    *" not-installed") echo absent ;;
    *) echo "${status##* }" ;;
  esac
}

# True when dpkg's path filters (path-exclude/path-include in
# /etc/dpkg/dpkg.cfg.d, as in slim container images) keep <path> off the
# disk.  The last matching rule wins, as in dpkg.
excluded_by_dpkg() {
  local path="$1" verdict=1 kind pattern
  while read -r kind pattern; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    if [[ "$path" == $pattern ]]; then
      if [ "$kind" = path-exclude ]; then verdict=0; else verdict=1; fi
    fi
  done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null |
           grep -E '^[[:space:]]*path-(exclude|include)[[:space:]]' || true)
  return "$verdict"
}

say "packages the check needs"
bash "$root/scripts/install-deps.sh" dpkg-dev file lintian

say "building the package"
built="$(bash "$root/scripts/build-deb.sh" | tail -n1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
name="orvanel_${version}_${arch}.deb"
[ "$(basename "$built")" = "$name" ] || fail "package file is $(basename "$built"), expected $name"
echo "$built ($(stat -c %s "$built") bytes)"
built_at=$(date +%s)

# A copy in a folder of its own that every user may read: lintian runs as an
# unprivileged user and apt reads local packages as _apt, whatever the
# permissions of the checkout.
work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-deb.XXXXXX")"
chmod 755 "$work"
deb="$work/$name"
cp "$built" "$deb"
chmod 644 "$deb"

installed=0
pulled=()
cleanup() {
  local rc=$?
  if [ "$installed" -eq 1 ]; then
    echo "check-deb: purging what the check installed" >&2
    apt_get purge -y -qq orvanel "${pulled[@]}" >&2 || rc=1
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

say "lintian"
lintian_cmd=(lintian --fail-on error --display-info --pedantic "$deb")
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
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
# Paths without the leading "." as dpkg lists them; files apart from folders.
mapfile -t paths < <(sed 's|^[^ ]* [^ ]* \.||; s|/$||' <<<"$actual")
mapfile -t files < <(awk '$1 ~ /^-/ {sub(/^\./, "", $3); print $3}' <<<"$actual")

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

say "install"
[ "$(package_state orvanel)" = absent ] ||
  fail "orvanel is already on this system ($(package_state orvanel)); the check would not leave it as it was"
declare -A existed=()
for p in "${paths[@]}"; do
  if [ -e "$p" ] || [ -L "$p" ]; then existed[$p]=1; fi
done
for f in "${files[@]}"; do
  [ -z "${existed[$f]:-}" ] || fail "$f exists before the install; the check would not leave it as it was"
done
# What apt would do, so that the purge can undo exactly that: new packages
# only, nothing upgraded or removed.
plan="$(apt-get -s -o DPkg::Lock::Timeout=600 install --no-install-recommends "$deb" 2>/dev/null |
        grep -E '^(Inst|Remv|Purg) ' || true)"
if grep -qE '^(Remv|Purg) |^Inst [^ ]+ \[' <<<"$plan"; then
  printf '%s\n' "$plan"
  fail "installing the package would upgrade or remove packages"
fi
mapfile -t pulled < <(awk '$1 == "Inst" && $2 != "orvanel" {print $2}' <<<"$plan")
echo "packages it brings in besides itself: ${pulled[*]:-none}"
installed=1
apt_get install -y -qq --no-install-recommends "$deb"
[ "$(package_state orvanel)" = installed ] || fail "orvanel is not installed after apt-get install"

listed="$(dpkg -L orvanel | grep -v '^/\.$' | sort)"
diff <(printf '%s\n' "${paths[@]}" | sort) <(printf '%s\n' "$listed") ||
  fail "dpkg -L differs from the package's file list (< package, > dpkg)"
checked=0
while read -r sum path; do
  if excluded_by_dpkg "/$path"; then
    echo "/$path: not on disk by dpkg's path filters, not checked"
    continue
  fi
  [ "$(md5sum < "/$path" | cut -d' ' -f1)" = "$sum" ] || fail "/$path differs from the package"
  checked=$((checked + 1))
done < <(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./md5sums)
echo "${checked} installed files match the package"

say "orvanel -author"
[ "$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin sh -c 'command -v orvanel')" = /usr/bin/orvanel ] ||
  fail "orvanel on the PATH is not /usr/bin/orvanel"
cache_value() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
rule="----------------------------------------"
want_screen="$(printf '%s\n' \
  "welcome to our website $(cache_value ORVANEL_WEBSITE_ADDRESS)" "$rule" \
  "软件名称：Orvanel" "腾讯扣扣：$(cache_value ORVANEL_CONTACT_NUMBER)" \
  "电子邮箱：$(cache_value ORVANEL_CONTACT_EMAIL)" "$rule")"
screen_rc=0
screen="$(cd / && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin orvanel -author 2>"$work/stderr")" || screen_rc=$?
printf '%s\n' "$screen"
[ "$screen_rc" -eq 0 ] || fail "orvanel -author exited with status $screen_rc"
[ ! -s "$work/stderr" ] || fail "orvanel -author wrote to standard error: $(cat "$work/stderr")"
diff <(printf '%s\n' "$want_screen") <(printf '%s\n' "$screen") ||
  fail "the author screen differs (< expected, > printed)"

say "purge"
apt_get purge -y -qq orvanel "${pulled[@]}"
installed=0
for pkg in orvanel "${pulled[@]}"; do
  [ "$(package_state "$pkg")" = absent ] || fail "$pkg is still known to dpkg as $(package_state "$pkg")"
done
! dpkg -s orvanel >/dev/null 2>&1 || fail "dpkg -s still describes orvanel"
! dpkg -L orvanel >/dev/null 2>&1 || fail "dpkg -L still lists orvanel's files"
leftovers="$(compgen -G '/var/lib/dpkg/info/orvanel.*' || true)"
[ -z "$leftovers" ] || fail "dpkg's records remain: $leftovers"
for p in "${paths[@]}"; do
  if [ -n "${existed[$p]:-}" ]; then
    [ -d "$p" ] || fail "$p existed before the install and is gone"
  elif [ -e "$p" ] || [ -L "$p" ]; then
    fail "$p is left after the purge"
  fi
done
echo "nothing of orvanel is left; folders shared with other packages are still there"

now=$(date +%s)
say "package checked: build $((built_at - started)) s, checks $((now - built_at)) s, total $((now - started)) s"
