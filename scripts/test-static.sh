#!/usr/bin/env bash
# Runs a target's static executables under qemu user emulation on a
# processor of the target's class (the QEMU and QEMU_CPU columns of
# scripts/lib/targets.sh), as they would run on a board; a target whose
# QEMU column is "-" runs natively.
#
#   scripts/test-static.sh [TARGET [DIR]]
#   scripts/test-static.sh all
#
# TARGET defaults to the table's default target.  DIR is the output folder of
# `scripts/build-static.sh TARGET` (dist/ in its build folder), with orvanel
# and orvanel_testbuild; without it the build script is run (a cached build
# costs seconds) and its output folder is used.  "all" builds and tests every
# target in turn, goes on after a failed one and fails if any did.
#
# The behaviour of the whole program is checked by the host build's process
# tests (tests/app/orvanel_process_test.cc), run here against the static
# executables through the target's emulator, with the reply-head limits
# compiled into their libcurl (as their test build prints them) and the
# hybrid key exchange of their OpenSSL (offered first).  The tests come from
# the host build: $ORVANEL_HOST_BUILD if set, else build-dev/ of this
# checkout (scripts/test.sh), else a small host build of just them (the
# release preset) in the static cache folder.  The preamble and the
# stand-in are scripts/lib/static-test.sh's.
#
# What is left here is the static build's own: the file's form (static-pie
# and RELRO where the target's PIE column says so, a stack that is not
# executable; natively also the read-only tables of a running process), the
# flags every object of the program was compiled with, and that the program
# is reproducible.
#
# Reproducible, the program alone: the shipped executable is built a second
# time from a copy of the checkout in another folder, into another build
# folder, under another time zone and umask, with the cached toolchain and
# dependency builds reused, and must have the same SHA-256.  The
# dependencies and the package are scripts/check-reproducible.sh's (a whole
# release twice, the second with a fresh static cache).  Neither check
# varies the machine: its kernel, processors, installed tools, user, host
# name and locale are the same for both builds.  The second build costs as
# much as the first one's program build; ORVANEL_STATIC_SKIP_REBUILD=1 leaves
# it out (CI keeps it for the default target).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=lib/static-test.sh
. "$root/scripts/lib/static-test.sh"
if [ "$*" = all ]; then
  failed_targets=()
  for name in $(static_target_names); do bash "$0" "$name" || failed_targets+=("$name"); done
  end_every_target "${failed_targets[@]}"
fi
static_test_begin "[TARGET [DIR]]" "$STATIC_DEFAULT_TARGET" "$@"
if [ -z "$DIST" ]; then
  built="$(bash "$root/scripts/build-static.sh" "$TARGET_NAME")"
  static_test_dist "$(dirname "$(tail -n1 <<<"$built")")"
fi
mapfile -t emulator < <(target_runner_package)
bash "$root/scripts/install-deps.sh" file "${emulator[@]}" >&2
static_test_setup
static_bin="$DIST/orvanel"
static_testbuild="$DIST/orvanel_testbuild"

host_tools() {
  local dir
  dir="$(host_build "$root" tests/app/orvanel_process_tests orvanel_process_tests orvanel_standin)"
  process_tests="$dir/tests/app/orvanel_process_tests"
  standin="$dir/tests/support/orvanel_standin"
  [ -x "$process_tests" ] && [ -x "$standin" ] || die "no orvanel_process_tests and orvanel_standin in $dir"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-static-test.XXXXXX")"
waiting_pid=""
cleanup() {
  if [ -n "$waiting_pid" ]; then
    kill "$waiting_pid" 2>/dev/null || true
    wait "$waiting_pid" 2>/dev/null || true
  fi
  stop_standins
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
  python3 - "$(dirname "$DIST")/compile_commands.json" <<'PYTHON'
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
log "running $process_tests against $DIST${RUNNER[*]:+ under ${RUNNER[*]}}"
process_status=0
ORVANEL_TEST_PROGRAM="$static_bin" ORVANEL_TEST_TESTBUILD="$static_testbuild" \
  ORVANEL_TEST_RUNNER="${RUNNER[*]}" ORVANEL_TEST_CURL_MAX_HEADER_LINE="${FACTS[max_header_line_bytes]}" \
  ORVANEL_TEST_CURL_MAX_HEAD="${FACTS[max_head_bytes]}" ORVANEL_TEST_HYBRID_GROUP=1 \
  "$process_tests" --gtest_brief=1 </dev/null ||
  process_status=$?
check "process tests (tests/app/orvanel_process_test.cc)" is "$process_status" 0

# --- hardening at run time ---------------------------------------------------
# The relocated constant tables are read-only while the program runs (musl's
# start-up for a static PIE leaves that to the program).  Read from the maps
# of a test build that waits for a stand-in that never answers, once its
# handshake is logged; only on a target this machine runs itself, whose maps
# are its own.
relro_at_run_time() {
  local relro base address="" perms="" range _
  start_standin "$standin" --stall=head "$work/silent-ca.pem" "$work/silent-hellos"
  ORVANEL_TEST_URL="$standin_url" ORVANEL_TEST_ROOTS="$work/silent-ca.pem" \
    "$static_testbuild" >/dev/null 2>&1 </dev/null &
  waiting_pid=$!
  wait_until 100 test -s "$work/silent-hellos" || true
  relro="$(readelf -lW "$static_testbuild" | awk '$1 == "GNU_RELRO" { print $3 }')"
  base="$(awk -v f="$(readlink -f "$static_testbuild")" '$6 == f { print $1; exit }' "/proc/$waiting_pid/maps" | cut -d- -f1)"
  [ -n "$relro" ] && [ -n "$base" ] && address=$((0x$base + relro))
  local start end mode _rest
  while read -r range mode _rest; do
    start=$((0x${range%-*})) end=$((0x${range#*-}))
    [ -n "$address" ] && [ "$address" -ge "$start" ] && [ "$address" -lt "$end" ] && { perms="$mode"; break; }
  done <"/proc/$waiting_pid/maps" 2>/dev/null || true
  kill "$waiting_pid" 2>/dev/null || true
  wait "$waiting_pid" 2>/dev/null || true
  waiting_pid=""
  stop_standins
  check "run time: the relocated tables are read-only (maps: ${perms:-none})" is "$perms" r--p
}
if [ "$TARGET_QEMU" = - ]; then relro_at_run_time; fi

# --- reproducible: the same executable from another folder -------------------
reproducibility() {
  # The checkout's files as they are (committed or not, and without those
  # deleted since), copied elsewhere.
  local copy="$work/elsewhere/orvanel-copy" rebuilt=""
  mkdir -p "$copy"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 -r sh -c 'for f; do [ ! -e "$f" ] || printf "%s\0" "$f"; done' sh |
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
