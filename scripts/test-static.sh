#!/usr/bin/env bash
# Runs a target's static executables under qemu user emulation on a
# processor of the target's class (tools/static/targets.sh: mips on a MIPS
# 24Kc without FPU, mipsel on a 24KEc, armv7 on a Cortex-A7, aarch64 on a
# Cortex-A53), as they would run on a board; x86_64 runs natively.
#
#   scripts/test-static.sh [TARGET [DIR]]
#   scripts/test-static.sh all
#
# TARGET defaults to mips.  DIR is the output folder of
# `scripts/build-static.sh TARGET` (dist/ in its build folder), with orvanel
# and orvanel_testbuild; without it the build script is run (a cached build
# costs seconds) and its output folder is used.  "all" builds and tests every
# target in turn, goes on after a failed one and fails if any did.
#
# The behaviour of the whole program is checked by the host build's process
# tests (tests/app/orvanel_process_test.cc), run here against the static
# executables through the target's emulator, with the reply-head limits
# compiled into their libcurl and the hybrid key exchange of their OpenSSL
# (offered first).  The tests come from the host build: $ORVANEL_HOST_BUILD
# if set, else build-dev/ of this checkout (scripts/test.sh), else a small
# host build of just them (the release preset) in the static cache folder.
#
# What is left here is the static build's own: the file's form (static-pie
# and RELRO where the target's PIE column says so, a stack that is not
# executable; on x86_64 also the read-only tables of a running process), the
# flags every object of the program was compiled with, and
# that the build is reproducible: the shipped executable is built a second
# time from a copy of the checkout in another folder, into another build
# folder, under another time zone and umask, and must have the same SHA-256.
# That second build costs as much as the first one's program build;
# ORVANEL_STATIC_SKIP_REBUILD=1 leaves it out (CI keeps it for mips).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=../tools/static/targets.sh
. "$root/tools/static/targets.sh"
log() { printf 'test-static: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

[ "$#" -le 2 ] || die "usage: scripts/test-static.sh [TARGET [DIR]] | all"
if [ "${1:-}" = all ] && [ "$#" -eq 1 ]; then
  run_every_target "$0"
  exit 0
fi
select_target "${1:-$STATIC_DEFAULT_TARGET}" ||
  die "unknown target '$1'; the targets: $(static_target_names | paste -sd' ')"
if [ "$#" -ge 2 ]; then
  dist="$(cd "$2" && pwd)"
else
  dist="$(dirname "$(bash "$root/scripts/build-static.sh" "$TARGET_NAME" | tail -n1)")"
fi
static_bin="$dist/orvanel"
static_testbuild="$dist/orvanel_testbuild"
[ -x "$static_bin" ] && [ -x "$static_testbuild" ] || die "no orvanel and orvanel_testbuild in $dist"

# The limits on a reply head that the dependency build compiled libcurl with
# (tools/static/build-deps.sh writes them next to the libraries).
prefix="$(sed -n 's/^ORVANEL_STATIC_PREFIX:[A-Z]*=//p' "$(dirname "$dist")/CMakeCache.txt" 2>/dev/null)"
[ -f "$prefix/curl-limits.cmake" ] || die "no curl-limits.cmake of the dependency build of $dist"
curl_limit() { sed -n "s/^set(ORVANEL_CURL_MAX_$1 \([0-9]*\))\$/\1/p" "$prefix/curl-limits.cmake"; }
header_line_limit="$(curl_limit HEADER_LINE)"
head_limit="$(curl_limit HEAD)"
[ -n "$header_line_limit" ] && [ -n "$head_limit" ] || die "no limits in $prefix/curl-limits.cmake"

packages=(file)
[ "$TARGET_QEMU" = - ] || packages+=(qemu-user-static)
bash "$root/scripts/install-deps.sh" "${packages[@]}" >&2
mapfile -t qemu < <(target_runner)

host_tools() {
  local dir
  dir="$(host_build "$root" tests/app/orvanel_process_tests orvanel_process_tests)"
  process_tests="$dir/tests/app/orvanel_process_tests"
  [ -x "$process_tests" ] || die "no orvanel_process_tests in $dir"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-static-test.XXXXXX")"
silent_pid=""
waiting_pid=""
cleanup() {
  local pid
  for pid in "$silent_pid" "$waiting_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # <name> <condition...>
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

is() { [ "$1" = "$2" ]; }
wait_until() {  # <tenths of a second> <condition...>: polls; false if it never held
  local tries="$1"
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
same() { cmp -s "$1" "$2"; }
not() { ! "$@"; }

# --- the file itself ---------------------------------------------------------
check "file: $(file -b "$static_bin")" target_file_kind_ok "$static_bin"
# Hardened: no interpreter, a stack that is not executable, and where the
# target is position-independent (the kernel picks its address), full RELRO.
readelf -hldW "$static_bin" >"$work/elf"
check "elf: no interpreter" not grep -q 'INTERP' "$work/elf"
if [ "$TARGET_PIE" = ON ]; then
  check "elf: position-independent" grep -qE '^ *Type: +DYN ' "$work/elf"
  check "elf: RELRO" grep -q 'GNU_RELRO' "$work/elf"
  check "elf: bound at start-up (full RELRO)" grep -qE '\(FLAGS\) +BIND_NOW' "$work/elf"
fi
check "elf: stack not executable" grep -qE 'GNU_STACK( +0x[0-9a-f]+){5} RW ' "$work/elf"

# --- the program's objects ----------------------------------------------------
# Every C and C++ object of the program is LLVM bitcode, so that the link
# optimises it together with the dependencies, compiled with each function
# and datum in a section of its own (for the linker's --gc-sections), with
# __DATE__ and __TIME__ refused, and with the checkout and the build folder
# mapped to fixed names.  Read from the build's compile commands.
objects_as_shipped() {
  python3 - "$(dirname "$dist")/compile_commands.json" <<'PYTHON'
import json, shlex, sys
from pathlib import Path
needed = ["-flto", "-ffunction-sections", "-fdata-sections", "-Werror=date-time"]
faults, objects = [], 0
for entry in json.loads(Path(sys.argv[1]).read_text()):
    if not entry["file"].endswith((".c", ".cc")):
        continue
    objects += 1
    words = shlex.split(entry["command"])
    mapped = [w.split("=")[1] for w in words if w.startswith("-ffile-prefix-map=")]
    missing = [flag for flag in needed if flag not in words]
    missing += [f"prefix map for {folder}" for folder in (entry["file"], entry["directory"])
                if not any(folder == m or folder.startswith(m + "/") for m in mapped)]
    obj = Path(entry["directory"], words[words.index("-o") + 1])
    if obj.read_bytes()[:4] != b"BC\xc0\xde":
        missing.append("bitcode")
    if missing:
        faults.append(f"{entry['file']}: no {', no '.join(missing)}")
print("\n".join(faults), file=sys.stderr)
sys.exit(1 if faults or objects < 20 else 0)
PYTHON
}
check "objects: bitcode, own sections, no __DATE__, folders mapped" objects_as_shipped

# --- the whole program: the host build's process tests ------------------------
host_tools
log "running $process_tests against $dist${qemu[*]:+ under ${qemu[*]}}"
process_status=0
ORVANEL_TEST_PROGRAM="$static_bin" ORVANEL_TEST_TESTBUILD="$static_testbuild" \
  ORVANEL_TEST_RUNNER="${qemu[*]}" ORVANEL_TEST_CURL_MAX_HEADER_LINE="$header_line_limit" \
  ORVANEL_TEST_CURL_MAX_HEAD="$head_limit" ORVANEL_TEST_HYBRID_GROUP=1 \
  "$process_tests" --gtest_brief=1 </dev/null ||
  process_status=$?
check "process tests (tests/app/orvanel_process_test.cc)" is "$process_status" 0

# --- hardening at run time ---------------------------------------------------
# The relocated constant tables are read-only while the program runs (musl's
# start-up for a static PIE leaves that to the program).  Read from the maps
# of a test build that waits for a server that accepts and never answers;
# only on a target this machine runs itself, whose maps are its own.
relro_at_run_time() {
  local relro base address="" perms="" range _
  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); print("accepted", flush=True); time.sleep(10)' >"$work/silent" &
  silent_pid=$!
  wait_until 100 test -s "$work/silent" || true
  ORVANEL_TEST_URL="https://127.0.0.1:$(head -n1 "$work/silent")/" ORVANEL_TEST_ROOTS=/dev/null \
    "$static_testbuild" >/dev/null 2>&1 </dev/null &
  waiting_pid=$!
  wait_until 100 grep -q accepted "$work/silent" || true
  relro="$(readelf -lW "$static_testbuild" | awk '$1 == "GNU_RELRO" { print $3 }')"
  base="$(awk -v f="$(readlink -f "$static_testbuild")" '$6 == f { print $1; exit }' "/proc/$waiting_pid/maps" | cut -d- -f1)"
  [ -n "$relro" ] && [ -n "$base" ] && address=$((0x$base + relro))
  local start end mode _rest
  while read -r range mode _rest; do
    start=$((0x${range%-*})) end=$((0x${range#*-}))
    [ -n "$address" ] && [ "$address" -ge "$start" ] && [ "$address" -lt "$end" ] && { perms="$mode"; break; }
  done <"/proc/$waiting_pid/maps" 2>/dev/null || true
  kill "$waiting_pid" "$silent_pid" 2>/dev/null || true
  wait "$waiting_pid" "$silent_pid" 2>/dev/null || true
  waiting_pid="" silent_pid=""
  check "run time: the relocated tables are read-only (maps: ${perms:-none})" is "$perms" r--p
}
if [ "$TARGET_QEMU" = - ]; then relro_at_run_time; fi

# --- reproducible: the same executable from another folder -------------------
reproducibility() {
  # The checkout's files as they are (committed or not), copied elsewhere.
  local copy="$work/elsewhere/orvanel-copy" rebuilt=""
  mkdir -p "$copy"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
      tar --null -T - -cf -) | tar -C "$copy" -xf -
  else
    tar -C "$root" --exclude='./build*' -cf - . | tar -C "$copy" -xf -
  fi
  log "building the shipped executable again from $copy"
  if rebuilt="$(cd "$copy" && TZ=Asia/Shanghai ORVANEL_STATIC_BUILD="$work/elsewhere/build" \
    ORVANEL_STATIC_SHIPPED_ONLY=1 sh -c 'umask 077; exec bash scripts/build-static.sh "$1"' sh "$TARGET_NAME" \
    2>"$work/rebuild.err" | tail -n1)"; then
    log "SHA-256 $(sha256sum <"$static_bin" | cut -d' ' -f1) of $static_bin"
    log "SHA-256 $(sha256sum <"$rebuilt" | cut -d' ' -f1) of $rebuilt"
    check "reproducible: same SHA-256 from another checkout and build folder" same "$static_bin" "$rebuilt"
  else
    tail -n 20 "$work/rebuild.err" >&2
    check "reproducible: the second build succeeded" false
  fi
}
if [ "${ORVANEL_STATIC_SKIP_REBUILD:-0}" = 1 ]; then
  log "reproducibility rebuild skipped (ORVANEL_STATIC_SKIP_REBUILD=1)"
else
  reproducibility
fi

echo "$TARGET_NAME: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
