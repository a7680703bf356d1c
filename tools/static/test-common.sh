# shellcheck shell=bash
# What the tests of a static build share, sourced by scripts/test-static.sh
# and scripts/test-kernel.sh, and the one way a shell script starts the
# loopback stand-in (also scripts/demo.sh and bench.sh next to this file).
# Sourcing it reads targets.sh beside it and defines functions only:
#
#   log, die, unavailable   messages on standard error, named after the
#                     script ($0 without .sh); unavailable exits with 75
#   static_test_begin USAGE DEFAULT "$@"
#                     the preamble of a test script: handles "all" (runs the
#                     script for every target and exits), selects the
#                     target (DEFAULT when the arguments name none; empty:
#                     a target is required) and sets
#       TARGET_*      the target's columns (select_target of targets.sh)
#       DIST          the folder with orvanel and orvanel_testbuild: the
#                     second argument, or else scripts/build-static.sh
#                     TARGET is run and its output folder taken
#   static_test_setup PACKAGE...
#                     the rest of it: installs the packages
#                     (install_test_packages) and sets
#       RUNNER        (array) the command words that run a program of the
#                     target: its user-mode emulator, or none (target_runner)
#       FACTS         (associative array) the client options of the target's
#                     build, from its test build under RUNNER (read_facts)
#   install_test_packages PACKAGE...
#                     installs them, and the user-mode emulator where the
#                     target needs one
#   host_build CHECKOUT PROGRAM TARGET...
#                     the folder of the host build to take PROGRAM from
#   read_facts ARRAY COMMAND...
#                     the client options a test build prints
#   start_standin, stop_standins
#                     the loopback stand-in (standin_url, standin_port,
#                     standin_pids)

# shellcheck source=targets.sh
. "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

log() { printf '%s: %s\n' "$(basename "$0" .sh)" "$*" >&2; }
die() {
  log "error: $*"
  exit 1
}
unavailable() {
  log "unavailable: $*"
  exit 75
}

static_test_begin() {  # <usage> <default target> "$@"
  local usage="$1" default="$2" script
  script="scripts/$(basename "$0")"
  shift 2
  { [ "$#" -ge 1 ] || [ -n "$default" ]; } && [ "$#" -le 2 ] ||
    die "usage: $script $usage | all"
  if [ "${1:-}" = all ] && [ "$#" -eq 1 ]; then
    run_every_target "$0"
    exit 0
  fi
  select_target "${1:-$default}" ||
    die "unknown target '${1:-}'; the targets: $(static_target_names | paste -sd' ')"
  if [ "$#" -ge 2 ]; then
    DIST="$(cd "$2" && pwd)"
  else
    DIST="$(dirname "$(bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/build-static.sh" \
      "$TARGET_NAME" | tail -n1)")"
  fi
  [ -x "$DIST/orvanel" ] && [ -x "$DIST/orvanel_testbuild" ] ||
    die "no orvanel and orvanel_testbuild in $DIST"
}

static_test_setup() {  # <package>...
  install_test_packages "$@"
  mapfile -t RUNNER < <(target_runner)
  # shellcheck disable=SC2034  # read by the sourcing script
  declare -gA FACTS=()
  read_facts FACTS "${RUNNER[@]}" "$DIST/orvanel_testbuild"
}

install_test_packages() {  # <package>...
  local packages=("$@")
  [ "$TARGET_QEMU" = - ] || packages+=(qemu-user-static)
  bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/install-deps.sh" "${packages[@]}" >&2
}

# The client options of the program that a test build was built from, as it
# prints them with ORVANEL_TEST_FACTS=1, one NAME=VALUE a line, into the
# associative array named first: get_latest_url, service_host,
# max_body_bytes, max_reply_records, and the reply-head limits of the
# libcurl it links, max_header_line_bytes and max_head_bytes.
read_facts() {  # <array name> <command words of the test build>...
  local -n facts_into="$1"
  local name value
  shift
  while IFS='=' read -r name value; do
    [ -z "$name" ] || facts_into["$name"]="$value"
  done < <(ORVANEL_TEST_FACTS=1 "$@" </dev/null)
  for name in get_latest_url service_host max_body_bytes max_reply_records \
    max_header_line_bytes max_head_bytes; do
    [ -n "${facts_into[$name]:-}" ] || die "no $name among the client options that $* prints"
  done
}

# The host build that the static tests take the stand-in and the host
# programs from, its folder printed: $ORVANEL_HOST_BUILD if set, else
# build-dev/ of the checkout when it holds <program> (scripts/test.sh builds
# it), else one folder in the cache, started afresh for another checkout,
# where the release preset builds the CMake targets asked for now.
host_build() {  # <checkout> <program> <CMake target>...
  local checkout="$1" program="$2" dir="${ORVANEL_HOST_BUILD:-}"
  shift 2
  if [ -z "$dir" ] && [ -x "$checkout/build-dev/$program" ]; then
    dir="$checkout/build-dev"
  fi
  if [ -z "$dir" ]; then
    dir="$STATIC_CACHE/host"
    grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$checkout" "$dir/CMakeCache.txt" 2>/dev/null || rm -rf "$dir"
    log "building $* in the host build $dir"
    (cd "$checkout" && cmake --preset release -B "$dir" >&2)
    nice cmake --build "$dir" -j2 --target "$@" >&2
  fi
  echo "$dir"
}

# Starts the stand-in program STANDIN (tests/support/orvanel_standin of a
# host build) serving REPLY (a file, or one of the program's modes such as
# --fill=KIND,BYTES), with its test CA written to CA_PEM and, when given,
# its log of handshakes to HELLO_LOG.  Waits for the URL it prints and sets
# standin_url and standin_port; its process joins standin_pids, which
# stop_standins ends.
standin_pids=()
standin_url=""
standin_port=""
start_standin() {  # <standin> <reply> <CA_PEM> [HELLO_LOG]
  local fifo
  fifo="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-standin.XXXXXX")/url"
  mkfifo "$fifo"
  "$@" >"$fifo" &
  standin_pids+=("$!")
  standin_url=""
  read -r standin_url <"$fifo" || true
  rm -r "${fifo%/url}"
  [ -n "$standin_url" ] || die "the stand-in gave no URL: $*"
  standin_port="${standin_url#https://localhost:}"
  standin_port="${standin_port%%/*}"
}

stop_standins() {
  local pid
  for pid in "${standin_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  standin_pids=()
}
