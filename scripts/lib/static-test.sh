# shellcheck shell=bash
# What the tests of a static build share (scripts/test-static.sh,
# scripts/test-kernel.sh): the preamble that picks the target and the
# executables, the client options the target's test build prints, and the
# host build that the stand-in and the host programs come from.
#
# A library, sourced and never run; it reads targets.sh, log.sh and
# standin.sh beside it and defines functions only (besides theirs).  It runs
# no command of scripts/: the command builds and installs what it needs and
# passes the folder in.
#
#   static_test_begin USAGE DEFAULT "$@"
#                     the preamble of a test command: checks the arguments
#                     (TARGET [DIR]; DEFAULT when they name no target, and
#                     empty when a target is required) and sets
#       TARGET_*      the target's columns (select_target of targets.sh)
#       DIST          the folder with orvanel and orvanel_testbuild: the
#                     second argument, or empty when the arguments name none
#                     (the command then builds the target and calls
#                     static_test_dist with its output)
#   static_test_dist DIST
#                     sets DIST to a folder that must hold both executables
#   static_test_setup
#                     once DIST is set and the target's emulator installed
#                     (target_runner_package), sets
#       RUNNER        (array) the command words that run a program of the
#                     target: its user-mode emulator, or none (target_runner)
#       FACTS         (associative array) the client options of the target's
#                     build, from its test build under RUNNER (read_facts)
#   end_every_target FAILED_TARGET...
#                     ends the run of a command's "all" (which runs the
#                     command for every target in turn): fails (die) naming
#                     the targets whose run failed, or logs that every
#                     target passed and exits with status 0
#   host_build CHECKOUT PROGRAM TARGET...
#                     the folder of the host build to take PROGRAM from
#   read_facts ARRAY COMMAND...
#                     the client options a test build prints
#   log, die, unavailable        (log.sh)
#   start_standin, stop_standins (standin.sh)

# shellcheck source=targets.sh
. "$(dirname "${BASH_SOURCE[0]}")/targets.sh"
# shellcheck source=log.sh
. "$(dirname "${BASH_SOURCE[0]}")/log.sh"
# shellcheck source=standin.sh
. "$(dirname "${BASH_SOURCE[0]}")/standin.sh"

static_test_begin() {  # <usage> <default target> "$@"
  local usage="$1" default="$2"
  shift 2
  if [ "$#" -gt 2 ] || { [ "$#" -eq 0 ] && [ -z "$default" ]; }; then
    die "usage: scripts/$(basename "$0") $usage | all"
  fi
  select_target "${1:-$default}" ||
    die "unknown target '${1:-}'; the targets: $(static_target_names | paste -sd' ') or all"
  DIST=""
  if [ "$#" -ge 2 ]; then static_test_dist "$2"; fi
}

static_test_dist() {  # <folder>
  DIST="$(cd "$1" && pwd)"
  [ -x "$DIST/orvanel" ] && [ -x "$DIST/orvanel_testbuild" ] ||
    die "no orvanel and orvanel_testbuild in $DIST"
}

static_test_setup() {
  mapfile -t RUNNER < <(target_runner)
  # shellcheck disable=SC2034  # read by the sourcing script
  declare -gA FACTS=()
  read_facts FACTS "${RUNNER[@]}" "$DIST/orvanel_testbuild"
}

end_every_target() {  # <failed target>...
  [ "$#" -eq 0 ] || die "failed: $*"
  log "every target passed: $(static_target_names | paste -sd' ')"
  exit 0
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
