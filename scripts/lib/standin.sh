# shellcheck shell=bash
# The one way a command starts the loopback stand-in of the quotation service
# (tests/support/orvanel_standin of a host build) and ends it.
#
# A library, sourced and never run; it reads log.sh beside it and defines
# functions and variables only:
#
#   start_standin STANDIN REPLY CA_PEM [HELLO_LOG]
#                   starts one, waits for the URL it prints, and sets
#       standin_url, standin_port
#       standin_pids  (array) every stand-in started, which stop_standins ends
#   stop_standins   ends them all (a command's EXIT trap calls it)

# shellcheck source=log.sh
. "$(dirname "${BASH_SOURCE[0]}")/log.sh"

# Starts the stand-in program STANDIN serving REPLY (a file, or one of the
# program's modes such as --fill=KIND,BYTES), with its test CA written to
# CA_PEM and, when given, its log of handshakes to HELLO_LOG.  The URL comes
# through a named pipe: the wait ends when the stand-in prints it, or fails
# when the stand-in exits without.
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
