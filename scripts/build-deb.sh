#!/usr/bin/env bash
# Builds the Debian package of the host build, orvanel_<version>_<arch>.deb:
# the deb preset (Release, the tests off) in build-deb/ (or ORVANEL_DEB_BUILD),
# compiled with Debian's hardening flags (dpkg-buildflags, hardening=+all, its
# -g and -O2 left out so that Release's -O3 applies), then packaged by CPack
# (cmake/deb-package.cmake: stripped executable, gzipped manual page and
# documents, dependencies from dpkg-shlibdeps).
#
# Needs cmake, g++, the -dev packages of scripts/install-deps.sh, dpkg-dev
# (dpkg-buildflags, dpkg-shlibdeps) and file; it installs nothing itself
# (scripts/check-deb.sh does).
#
# Progress goes to standard error; standard output gets the package's path
# alone, on its last line.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# The same package from any checkout, user or clock, as dpkg-buildpackage
# would make it: files and folders readable by all whatever the caller's
# umask (CPack takes their modes from the staged tree), and every time stamp
# in the archives set to the date of the changelog's latest entry (CPack
# reads SOURCE_DATE_EPOCH).
umask 022
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$root/packaging/deb/changelog" -STimestamp)}"
export SOURCE_DATE_EPOCH
build="${ORVANEL_DEB_BUILD:-$root/build-deb}"
jobs="${ORVANEL_DEB_JOBS:-2}"

# -ffile-prefix-map in the flags maps the checkout to "." so that no build
# path ends up in the executable; dpkg-buildflags takes it from the current
# folder.
flags() {
  (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all \
    DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2" \
    dpkg-buildflags --get "$1")
}
cppflags="$(flags CPPFLAGS)"

# The deb preset of CMakePresets.json, in the chosen folder and with those
# flags.
mkdir -p "$build"
build="$(cd "$build" && pwd)"
(cd "$root" && cmake --preset deb -B "$build" \
  -DCMAKE_C_FLAGS="$cppflags $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >&2)
cmake --build "$build" -j "$jobs" >&2

# A package left from an earlier version would confuse whoever picks up
# "the" package from the folder.
rm -f "$build"/orvanel_*.deb
(cd "$build" && cpack -G DEB >&2)

packages=("$build"/orvanel_*.deb)
if [ "${#packages[@]}" -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "build-deb: expected one orvanel_*.deb in $build, found: ${packages[*]}" >&2
  exit 1
fi
echo "${packages[0]}"
