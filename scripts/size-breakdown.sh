#!/usr/bin/env bash
# What a shipped static executable is made of, by library: the program's
# own code, libssl, libcrypto, libcurl, zlib, and the C and C++ runtime
# (musl, libc++).  For BENCHMARKS.md.
#
#   bash scripts/size-breakdown.sh [TARGET [BUILD]]
#
# TARGET defaults to the default target of scripts/lib/targets.sh; BUILD is
# the program's build folder of `scripts/build-static.sh TARGET` (default
# <cache>/TARGET/build).  The executable is linked once more from the same
# inputs without -s, so that its symbol table survives; every symbol's size
# is then credited to the library whose archive defines a symbol of that
# name (llvm-nm reads the bitcode archives of the link-time-optimised
# libraries; installed from Debian's llvm-16, whose bitcode reader matches
# Zig 0.11's LLVM; the runtime's archives are in Zig's cache).  A name that
# several libraries define, or that none does, is shown as such.  Code that
# link-time optimisation inlined into a caller counts for the caller.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd -P)"
# shellcheck source=lib/targets.sh
. "$root/scripts/lib/targets.sh"
# shellcheck source=lib/log.sh
. "$root/scripts/lib/log.sh"
select_target "${1:-$STATIC_DEFAULT_TARGET}" ||
  die "unknown target '$1'; the targets: $(static_target_names | paste -sd' ')"
binutils="${TARGET_STRIP%-strip}"
build="$(cd "${2:-$STATIC_CACHE/$TARGET_NAME/build}" && pwd -P)"
prefix="$(sed -n 's/^ORVANEL_STATIC_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -d "$prefix/lib" ] || die "no dependency prefix in $build/CMakeCache.txt"

bash "$root/scripts/install-deps.sh" llvm-16 >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The link line of orvanel, without -s and writing elsewhere.
app="$build/orvanel/app"
link="$(cat "$app/CMakeFiles/orvanel.dir/link.txt")"
link="${link// -s / }"
link="${link/ -o orvanel / -o $work/orvanel }"
(cd "$app" && eval "$link")
# The sections and the size are the shipped file's: linked without -s, Zig
# also gives its runtime debugging information, and with it every function
# a call-frame entry, which changes the tables but not the symbols' sizes.
shipped="$build/dist/orvanel"
[ -f "$shipped" ] || die "no $shipped"

# name -> library, from each archive's defined symbols.
for lib in ssl crypto curl z; do
  llvm-nm-16 --defined-only --format=just-symbols "$prefix/lib/lib$lib.a" 2>/dev/null |
    sed "s/^/lib$lib /"
done >"$work/names"
find "$build/orvanel" -name 'liborvanel_*.a' -print0 |
  xargs -0 -n1 llvm-nm-16 --defined-only --format=just-symbols 2>/dev/null |
  sed 's/^/orvanel /' >>"$work/names"
# The runtime that Zig built into its cache (bitcode for a link-time
# optimised link): musl, compiler-rt, libc++, libc++abi, libunwind.
zig_cache="$(dirname "$(dirname "$prefix")")/zig-cache/o"
for archive in "$zig_cache"/*/libc.a "$zig_cache"/*/libcompiler_rt.a "$zig_cache"/*/libunwind.a \
  "$zig_cache"/*/libc++.a "$zig_cache"/*/libc++abi.a; do
  [ -f "$archive" ] || continue
  case "$archive" in */libc.a | */libcompiler_rt.a) part=musl ;; *) part=libc++ ;; esac
  llvm-nm-16 --defined-only --format=just-symbols "$archive" 2>/dev/null | sed "s/^/$part /"
done | sort -u >>"$work/names"
"$binutils-nm" -S --size-sort "$work/orvanel" >"$work/symbols"
"$binutils-size" -A "$shipped" >"$work/sections"

python3 - "$work/names" "$work/symbols" "$work/sections" "$(stat -c %s "$shipped")" <<'PY'
import collections, re, sys
names_file, symbols_file, sections_file, stripped = sys.argv[1:5]
owner = {}
for line in open(names_file):
    lib, _, name = line.rstrip("\n").partition(" ")
    owner.setdefault(name, set()).add(lib)
label = {"orvanel": "Orvanel's own code", "libssl": "libssl (OpenSSL)", "libcrypto": "libcrypto (OpenSSL)",
         "libcurl": "libcurl", "libz": "zlib", "libc++": "libc++, libc++abi, libunwind",
         "musl": "musl (C library) and compiler-rt", "shared": "name defined by more than one library",
         "unattributed": "in no archive by that name (renamed or merged by the optimiser)"}
sizes = collections.Counter()
total = 0
for line in open(symbols_file):
    parts = line.split()
    if len(parts) != 4:
        continue
    size, kind, name = int(parts[1], 16), parts[2], parts[3]
    if kind in "UuwvNn" or kind.lower() == "a":
        continue
    # Local names made unique by the optimiser: "name.1234", "name.llvm.5678".
    base = re.sub(r"(\.(llvm|constprop|isra|part|cold)\..*|\.[0-9]+)$", "", name)
    libs = owner.get(name) or owner.get(base)
    if libs is None:
        lib = "unattributed"
    elif len(libs) == 1:
        lib = next(iter(libs))
    else:
        lib = "shared"
    sizes[lib] += size
    total += size
alloc = 0
for line in open(sections_file):
    parts = line.split()
    if len(parts) == 3 and parts[0].startswith(".") and parts[1].isdigit():
        alloc += int(parts[1])
print("| part | bytes | share |")
print("|:---|---:|---:|")
for lib, size in sizes.most_common():
    print("| %s | %s | %.1f %% |" % (label.get(lib, lib), format(size, ","), 100.0 * size / total))
print("| symbols in all | %s | |" % format(total, ","))
print("| sections in all (code, data, tables) | %s | |" % format(alloc, ","))
print("| the stripped file | %s | |" % format(int(stripped), ","))
PY
