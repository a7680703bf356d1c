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
# costs seconds) and its output folder is used.  The loopback stand-in and a
# host test build come from the host build: $ORVANEL_HOST_BUILD if set, else
# build-dev/ of this checkout (scripts/test.sh), else a small host build of
# just those two targets (the release preset) in the static cache folder.
# The texts of the program (author screen, table, error messages) are not
# written here: the static executables must print what the host build
# prints.  "all" builds and tests every target in turn, goes on after a
# failed one and fails if any did.
#
# Besides the file's form (static-pie and RELRO where the target's PIE column
# says so, a stack that is not executable;
# on x86_64 also the read-only tables of a running process), the command
# line, a fetch from the stand-in and reply heads up to
# and past the limits compiled into its libcurl, it checks the
# ClientHello that the stand-in recorded (the hybrid group first, key shares
# for it and X25519, no HelloRetryRequest against the stand-in's classic
# groups), and that the build is reproducible: the shipped executable is
# built a second time from a copy of the checkout in another folder, into
# another build folder, under another time zone and umask, and must have
# the same SHA-256.  That second build costs as much as the first one's
# program build; ORVANEL_STATIC_SKIP_REBUILD=1 leaves it out (CI keeps it for
# mips).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=../tools/static/targets.sh
. "$root/tools/static/targets.sh"
log() { printf 'test-static: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

[ "$#" -le 2 ] || die "usage: scripts/test-static.sh [TARGET [DIR]] | all"
if [ "${1:-}" = all ] && [ "$#" -eq 1 ]; then
  failed_targets=()
  for name in $(static_target_names); do
    bash "$0" "$name" || failed_targets+=("$name")
  done
  [ "${#failed_targets[@]}" -eq 0 ] || die "failed: ${failed_targets[*]}"
  log "every target passed: $(static_target_names | paste -sd' ')"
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
head_limit="$(sed -n 's/^set(ORVANEL_CURL_MAX_HEAD \([0-9]*\))$/\1/p' "$prefix/curl-limits.cmake")"

packages=(file)
[ "$TARGET_QEMU" = - ] || packages+=(qemu-user-static)
bash "$root/scripts/install-deps.sh" "${packages[@]}" >&2
mapfile -t qemu < <(target_runner)

host_tools() {
  local dir="${ORVANEL_HOST_BUILD:-}"
  if [ -z "$dir" ] && [ -x "$root/build-dev/tests/support/orvanel_standin" ] &&
    [ -x "$root/build-dev/tests/app/orvanel_testbuild" ]; then
    dir="$root/build-dev"
  fi
  if [ -z "$dir" ]; then
    dir="$STATIC_CACHE/host"
    # One folder, started afresh for another checkout.
    grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$dir/CMakeCache.txt" 2>/dev/null || rm -rf "$dir"
    log "building the host stand-in and test build in $dir"
    (cd "$root" && cmake --preset release -B "$dir" >&2)
    cmake --build "$dir" -j2 --target orvanel_standin orvanel_testbuild >&2
  fi
  standin="$dir/tests/support/orvanel_standin"
  host_testbuild="$dir/tests/app/orvanel_testbuild"
  [ -x "$standin" ] && [ -x "$host_testbuild" ] || die "no orvanel_standin or orvanel_testbuild in $dir"
  host_head_limit="$(sed -n 's/^ORVANEL_CURL_MAX_HEAD:STRING=//p' "$dir/CMakeCache.txt")"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-static-test.XXXXXX")"
standin_pid=""
long_head_pid=""
silent_pid=""
waiting_pid=""
cleanup() {
  local pid
  for pid in "$standin_pid" "$long_head_pid" "$silent_pid" "$waiting_pid"; do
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

# Runs a program of the target; leaves out, err, status.
run() {  # <program> <args...>
  status=0
  "${qemu[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}
# Runs the host test build, with the environment of the call, the same way;
# leaves host_out and host_err.
run_host() {  # <args...>
  "$host_testbuild" "$@" >"$work/host_out" 2>"$work/host_err" </dev/null || true
}
# A log line without its local time, and with a number of the build's own
# (a limit) given as LIMIT.
message() {  # <file> [number]
  cut -d' ' -f3- "$1" | sed "${2:+s/\b$2\b/LIMIT/g}"
}
lines_of() { wc -l <"$1" | tr -d ' '; }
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
empty() { [ ! -s "$1" ]; }
contains() { grep -qF -- "$2" "$1"; }
same() { cmp -s "$1" "$2"; }
not() { ! "$@"; }

# --- the file itself ---------------------------------------------------------
kind="$(file -b "$static_bin")"
check "file: $TARGET_FILE" grep -qE -- "$TARGET_FILE" <<<"$kind"
if [ "$TARGET_PIE" = ON ]; then
  check "file: static-pie linked" contains <(echo "$kind") "static-pie linked"
else
  check "file: statically linked" contains <(echo "$kind") "statically linked"
fi
check "file: stripped" contains <(echo "$kind") ", stripped"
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

# --- command line --------------------------------------------------------------
host_tools
run "$static_bin" -author
ORVANEL_TEST_URL=https://127.0.0.1:9/ ORVANEL_TEST_ROOTS=/dev/null run_host -author
check "-author: status 0" is "$status" 0
check "-author: six lines" is "$(lines_of "$work/out")" 6
check "-author: the host build's author screen" same "$work/out" "$work/host_out"
check "-author: nothing on stderr" empty "$work/err"

for help in -h -help --help; do
  run "$static_bin" "$help"
  check "$help: status 0" is "$status" 0
  check "$help: usage on stderr" contains "$work/err" "-author"
  check "$help: nothing on stdout" empty "$work/out"
done

for bad in -nosuchflag -author=maybe "--=x"; do
  run "$static_bin" "$bad"
  check "$bad: status 2" is "$status" 2
  check "$bad: usage on stderr" contains "$work/err" "-author"
  check "$bad: nothing on stdout" empty "$work/out"
done

# --- a fetch from the loopback stand-in --------------------------------------
"$standin" "$root/tests/testdata/latest_reply.json" "$work/ca.pem" "$work/hellos" \
  >"$work/url" 2>"$work/standin.err" &
standin_pid=$!
wait_until 100 test -s "$work/url" || die "the stand-in printed no address: $(cat "$work/standin.err")"
url="$(head -n1 "$work/url")"

export ORVANEL_TEST_URL="$url" ORVANEL_TEST_ROOTS="$work/ca.pem"
run "$static_testbuild"
cp "$work/out" "$work/table"
check "fetch: status 0" is "$status" 0
check "fetch: nothing on stderr" empty "$work/err"
check "fetch: table frame" contains "$work/table" "+-"
check "fetch: a quoted currency" contains "$work/table" "| USD "
# The stand-in logs each handshake within a tenth of a second of its end.
wait_until 50 test -s "$work/hellos" || true
hello="$(head -n1 "$work/hellos" 2>/dev/null || true)"
field() { tr ' ' '\n' <<<"$hello" | sed -n "s/^$1=//p"; }
check "hello: groups X25519MLKEM768, X25519, P-256, P-384, P-521" is "$(field groups)" "4588,29,23,24,25"
check "hello: key shares X25519MLKEM768 and X25519" is "$(field key_shares)" "4588,29"
check "hello: no HelloRetryRequest from a server without the hybrid group" is "$(field hello_retry)" 0
check "hello: TLS 1.3" is "$(field version)" 772

run_host
check "fetch: same table as the host build (rows and notes)" same "$work/table" "$work/host_out"

# A CA of its own that signed nothing the stand-in shows.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=Orvanel unrelated test CA" -keyout "$work/other.key" -out "$work/other.pem" 2>/dev/null
ORVANEL_TEST_ROOTS="$work/other.pem" run "$static_testbuild"
ORVANEL_TEST_ROOTS="$work/other.pem" run_host
check "wrong CA: status 0" is "$status" 0
check "wrong CA: nothing on stdout" empty "$work/out"
check "wrong CA: one log line" is "$(lines_of "$work/err")" 1
check "wrong CA: refused with the host build's message" same <(message "$work/err") <(message "$work/host_err")
check "wrong CA: line ends with CR LF" is "$(tail -c 2 "$work/err" | od -An -c | tr -d ' ')" '\r\n'

# --- long reply heads -----------------------------------------------------------
# This build compiles libcurl with limits of 10 MiB on a header line and on
# the whole head (tools/static/build-deps.sh); Debian's libcurl, in the host
# build, refuses the first two heads below.
long_head() {  # <LINE,HEAD>: runs both test builds against a stand-in sending such a head
  "$standin" "--long-head=$1" "$work/long-ca.pem" >"$work/long-url" 2>"$work/long.err" &
  long_head_pid=$!
  wait_until 100 test -s "$work/long-url" || true
  ORVANEL_TEST_URL="$(head -n1 "$work/long-url")" ORVANEL_TEST_ROOTS="$work/long-ca.pem" \
    run "$static_testbuild"
  ORVANEL_TEST_URL="$(head -n1 "$work/long-url")" ORVANEL_TEST_ROOTS="$work/long-ca.pem" run_host
  kill "$long_head_pid" 2>/dev/null || true
  wait "$long_head_pid" 2>/dev/null || true
  long_head_pid=""
  rm -f "$work/long-url"
}
for head in "150000,150000 one header line of 150,000 bytes" "8000,400000 a head of 400,000 bytes" \
  "8000,$((head_limit - (64 << 10))) a head 64 KiB within the limit"; do
  long_head "${head%% *}"
  check "${head#* }: the table" contains "$work/out" "+-"
  check "${head#* }: nothing on stderr" empty "$work/err"
done
long_head "8000,$((head_limit + (1 << 20)))"
check "a head 1 MiB past the limit: nothing on stdout" empty "$work/out"
check "a head 1 MiB past the limit: names it ($head_limit bytes)" contains "$work/err" " $head_limit "
check "a head 1 MiB past the limit: refused as the host build refuses one past its own" \
  same <(message "$work/err" "$head_limit") <(message "$work/host_err" "$host_head_limit")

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
  ORVANEL_TEST_URL="https://127.0.0.1:$(head -n1 "$work/silent")/" ORVANEL_TEST_ROOTS="$work/ca.pem" \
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
