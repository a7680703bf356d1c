#!/usr/bin/env bash
# Figures of a static build for BENCHMARKS.md: size, start-up time of
# `orvanel -author`, one fetch from the loopback stand-in and peak memory,
# all under the target's qemu and processor model (scripts/lib/targets.sh).
#
#   bash scripts/bench-static.sh TARGET DIST HOST_BUILD
#
# DIST: the folder with orvanel and orvanel_testbuild from
# `scripts/build-static.sh TARGET`.
# HOST_BUILD: a host build with tests/support/orvanel_standin (loopback only).
# Peak memory is qemu's own maximum resident set, which includes the
# emulator; a do-nothing static program of the target gives the emulator's
# share.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=lib/targets.sh
. "$root/scripts/lib/targets.sh"
# shellcheck source=lib/standin.sh
. "$root/scripts/lib/standin.sh"
[ "$#" -eq 3 ] || die "usage: scripts/bench-static.sh TARGET DIST HOST_BUILD (TARGET: $(static_target_names | paste -sd' '))"
select_target "$1" || die "unknown target '$1'; the targets: $(static_target_names | paste -sd' ')"
dist="$(cd "$2" && pwd)"
host="$(cd "$3" && pwd)"
mapfile -t emulator < <(target_runner_package)
bash "$root/scripts/install-deps.sh" time "${emulator[@]}" >&2
mapfile -t qemu < <(target_runner)
work="$(mktemp -d)"
trap 'stop_standins; rm -rf "$work"' EXIT

# The do-nothing program, built with the same toolchain wrappers.
cc="$(ls -d "$STATIC_CACHE/$TARGET_NAME"/tools-*/cc | head -n1)"
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
"$cc" -static -s "$work/empty.c" -o "$work/empty"

peak_kb() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1; }

echo "size: $(stat -c %s "$dist/orvanel") bytes"
echo "empty program under qemu, peak RSS: $(peak_kb "${qemu[@]}" "$work/empty") KB"
echo "orvanel -author under qemu, peak RSS: $(peak_kb "${qemu[@]}" "$dist/orvanel" -author) KB"

start_standin "$host/tests/support/orvanel_standin" "$root/tests/testdata/latest_reply.json" \
  "$work/ca.pem"
export ORVANEL_TEST_URL="$standin_url" ORVANEL_TEST_ROOTS="$work/ca.pem"
echo "fetch from the loopback stand-in, peak RSS: $(peak_kb "${qemu[@]}" "$dist/orvanel_testbuild") KB"

hyperfine -N --warmup 3 --runs 30 --export-markdown "$work/startup.md" \
  -n "empty program" "${qemu[*]} $work/empty" \
  -n "orvanel -author" "${qemu[*]} $dist/orvanel -author" \
  -n "fetch (loopback)" "${qemu[*]} $dist/orvanel_testbuild" >&2
cat "$work/startup.md"
