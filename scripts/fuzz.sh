#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each
# for a given time.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Targets: reply_decoder command_line trust_store display_width text_table
# (all by default); 600 seconds each by default.  Each run starts from the
# committed seeds in tests/fuzz/corpus/<target>/ and grows a working corpus in
# build-fuzz/corpus/<target>/; crashes land in build-fuzz/findings/<target>/.
# A finding worth keeping is copied into the committed corpus, where every
# test run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(reply_decoder command_line trust_store display_width text_table)
fi

bash "$root/scripts/install-deps.sh" clang-19 libclang-rt-19-dev

# The fuzz preset of CMakePresets.json.
build="$root/build-fuzz"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds}s ==" >&2
  "$build/tests/fuzz/${t}_fuzzer" "$corpus" "$root/tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$t.log" || {
      echo "$t: finding, see $build/$t.log and $findings" >&2
      tail -40 "$build/$t.log" >&2
      exit 1
    }
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$build/$t.log" >&2 || true
  grep -E 'cov: [0-9]+' "$build/$t.log" | tail -1 >&2 || true
done
