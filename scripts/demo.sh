#!/usr/bin/env bash
# Shows orvanel at work without the internet: starts the loopback stand-in of
# the quotation service with a sample reply and a test CA made for this run,
# and runs the test build of orvanel against it.
#
#   bash scripts/demo.sh [REPLY.json] [-- orvanel arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reply="$root/tests/testdata/latest_reply.json"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then reply="$(realpath "$1")"; shift; fi
[ "${1:-}" = "--" ] && shift

bash "$root/scripts/install-deps.sh"
# The test programs of the dev preset, which scripts/test.sh builds too.
build="$root/build-dev"
(cd "$root" && cmake --preset dev >/dev/null &&
  cmake --build --preset dev -j "$(nproc)" --target orvanel_standin orvanel_testbuild >/dev/null)

# shellcheck source=lib/standin.sh
. "$root/scripts/lib/standin.sh"
work="$(mktemp -d)"
trap 'stop_standins; rm -rf "$work"' EXIT
start_standin "$build/tests/support/orvanel_standin" "$reply" "$work/ca.pem"
echo "stand-in at $standin_url" >&2
ORVANEL_TEST_URL="$standin_url" ORVANEL_TEST_ROOTS="$work/ca.pem" \
  "$build/tests/app/orvanel_testbuild" "$@"
