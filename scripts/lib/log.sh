# shellcheck shell=bash
# Messages of a command on standard error, each line named after the command
# that sourced this ($0 without .sh, e.g. "test-static: ...").
#
# A library, sourced and never run; it defines functions only:
#
#   log TEXT...          one line
#   die TEXT...          an "error:" line, then exit status 1
#   unavailable TEXT...  an "unavailable:" line, then exit status 75
#                        (EX_TEMPFAIL): what the command needs cannot be
#                        fetched now, which CI tells from a failure

log() { printf '%s: %s\n' "$(basename "$0" .sh)" "$*" >&2; }
die() {
  log "error: $*"
  exit 1
}
unavailable() {
  log "unavailable: $*"
  exit 75
}
