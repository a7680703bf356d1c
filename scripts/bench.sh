#!/usr/bin/env bash
# Measures orvanel against its references, side by side in one run, keeps
# every raw result in a results folder, then has tools/write_benchmarks.py
# write the figures, the commands and the machine to BENCHMARKS.md:
#
#   start-up   `orvanel -author` against bench/eager_store (the root bundle
#              parsed eagerly into an OpenSSL store), bench/bare_print (the
#              same libraries, printing only) and bench/bare_print_no_curl
#              (printing, without libcurl);
#   fetch      one fetch and render from the loopback stand-in against curl
#              fetching the same reply with the same CA, and against a
#              curl | jq | column pipeline; peak resident memory of each;
#   growth     whole processes against stand-ins serving 1,000, 10,000 and
#              100,000 records, and the text_table_bench figures;
#   micro      display_width_bench, trust_store_bench and reply_decoder_bench;
#   counts     callgrind instruction counts (only when valgrind is installed;
#              they do not depend on the machine's load).
#
#   bash scripts/bench.sh
#
# The references take what they share with orvanel from the program itself:
# curl sends the header lines that bench/request_facts prints from the
# client's code, and the jq table's header row is the report's own titles.
#
# Results: bench-results/<UTC start time>/ in the checkout (git ignores the
# folder; it lives outside the build tree so that a fresh build keeps it):
#   manifest.json          settings, machine and tool versions, load averages,
#                          every command, peak resident sizes, instruction
#                          counts, and the names of the files below
#   hyperfine/GROUP.ROUND.json (and .txt)   hyperfine's exports and output
#   gbench/NAME.json       Google Benchmark's JSON
#   inputs/                the curl header file and the jq program
# The Markdown is written from that folder alone, so it can be written again
# later without measuring:
#
#   python3 tools/write_benchmarks.py bench-results/<UTC start time>
#
# Environment (all optional):
#   BENCH_BUILD    build tree (default: build-bench/ in the checkout)
#   BENCH_OUT      the Markdown file (default: BENCHMARKS.md in the checkout)
#   BENCH_RESULTS  where results folders go (default: bench-results/ in the
#                  checkout)
#   BENCH_ROUNDS   hyperfine rounds per group (default 5); each round runs every
#                  command of the group, and the ratio reported is the median of
#                  the rounds' ratios, so that a change of load between two
#                  commands of one round shows up as spread instead of as a
#                  figure
#   BENCH_QUICK=1  few runs, for trying the script itself
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"
out="${BENCH_OUT:-$root/BENCHMARKS.md}"
rounds="${BENCH_ROUNDS:-5}"
quick="${BENCH_QUICK:-0}"

# ---------------------------------------------------------------- set-up

bash "$root/scripts/install-deps.sh" jq bsdextrautils time

echo "building $build (Release)" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVANEL_BUILD_BENCH=ON \
  -DORVANEL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvanel orvanel_testbuild orvanel_standin \
  eager_store bare_print bare_print_no_curl request_facts display_width_bench text_table_bench \
  trust_store_bench reply_decoder_bench >/dev/null

orvanel="$build/app/orvanel"
testbuild="$build/tests/app/orvanel_testbuild"
# The growth replies reach 22 MB, past the 4 MiB reply cap of the shipped
# program; the test build takes a larger cap for them.
export ORVANEL_TEST_MAX_BODY=$((64 << 20))
standin="$build/tests/support/orvanel_standin"
eager="$build/bench/eager_store"
bare="$build/bench/bare_print"
bare_no_curl="$build/bench/bare_print_no_curl"
facts="$build/bench/request_facts"

work="$(mktemp -d)"
standin_pids=()
cleanup() {
  for pid in "${standin_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date -u '+%Y-%m-%dT%H:%M:%SZ')
results_parent="${BENCH_RESULTS:-$root/bench-results}"
mkdir -p "$results_parent"
results="$(cd "$results_parent" && pwd)/$(date -u -d "$started" '+%Y%m%dT%H%M%SZ')"
mkdir "$results" "$results/hyperfine" "$results/gbench" "$results/inputs"
echo "results in $results" >&2

if [ "$quick" = 1 ]; then
  startup_runs=20 fetch_runs=5 size_runs=2 gbench_reps=1 rounds=1 rss_runs=2 width_min_time=0.01
else
  startup_runs=60 fetch_runs=20 size_runs=4 gbench_reps=3 rss_runs=5 width_min_time=0.1
fi
growth_rss_runs=2

# ---------------------------------------------------------------- helpers

# The manifest is written as the run goes, so an interrupted run still leaves
# what it measured.  keep [jq options] FILTER: applies FILTER to it.
manifest="$results/manifest.json"
keep() {
  jq "$@" "$manifest" >"$manifest.new"
  mv "$manifest.new" "$manifest"
}
# json_strings WORD...: the words as a JSON array of strings.
json_strings() { jq -nc '$ARGS.positional' --args -- "$@"; }

jq -n --arg started "$started" --arg root "$root" --arg build "$build" --arg tmp "$work" \
  --argjson rounds "$rounds" --argjson quick "$([ "$quick" = 1 ] && echo true || echo false)" '
  {format: 1, complete: false, started: $started,
   paths: {root: $root, build: $build, tmp: $tmp},
   settings: {rounds: $rounds, quick: $quick}}' >"$manifest"
keep --argjson s "$(jq -n --argjson a "$startup_runs" --argjson b "$fetch_runs" \
  --argjson c "$size_runs" --argjson d "$gbench_reps" --argjson e "$rss_runs" \
  --argjson f "$growth_rss_runs" \
  '{startup_runs: $a, fetch_runs: $b, size_runs: $c, gbench_repetitions: $d, rss_runs: $e,
    growth_rss_runs: $f}')" '.settings += $s'

note_load() {
  keep --arg part "$1" --arg load "$(cut -d' ' -f1-3 /proc/loadavg)" \
    '.loads += [{part: $part, load: $load}]'
}
note_load "start"

# hf GROUP ROUND [hyperfine options] -- name1 cmd1 name2 cmd2 ...
# One hyperfine run of every command of a group; its export lands in
# hyperfine/GROUP.ROUND.json, and the group's options and commands in the
# manifest.
hf() {
  local group=$1 round=$2
  shift 2
  local opts=()
  while [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  local args=() pairs=("$@")
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  local file="hyperfine/$group.$round.json"
  hyperfine --style basic "${opts[@]}" --export-json "$results/$file" "${args[@]}" \
    >"$results/hyperfine/$group.$round.txt" 2>&1
  keep --arg g "$group" --arg file "$file" --argjson opts "$(json_strings "${opts[@]}")" \
    --argjson pairs "$(json_strings "${pairs[@]}")" '
    .hyperfine[$g].options = $opts
    | .hyperfine[$g].commands = [range(0; $pairs | length; 2) as $i
                                 | {name: $pairs[$i], command: $pairs[$i + 1]}]
    | .hyperfine[$g].rounds += [$file]'
}

# peak_kib RUNS COMMAND...: the largest of RUNS peak resident sizes, in KiB.
peak_kib() {
  local runs=$1 i
  shift
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    tail -1 "$work/rss"
  done | sort -n | tail -1
}

# start_standin NAME REPLY: a stand-in serving REPLY; sets NAME_url and
# writes $work/NAME.ca.pem (its CA, which curl trusts) and $work/NAME.roots.pem
# (the whole compiled-in root list with that CA added, which the test build
# trusts, so that its trust store is as large as the shipped program's).
start_standin() {
  mkfifo "$work/$1.url"
  "$standin" "$2" "$work/$1.ca.pem" >"$work/$1.url" 2>/dev/null &
  standin_pids+=($!)
  local url
  read -r url <"$work/$1.url"
  printf -v "${1}_url" '%s' "$url"
  cat "$root/data/roots.pem" "$work/$1.ca.pem" >"$work/$1.roots.pem"
}

# ---------------------------------------------------------------- machine

keep --arg cpu "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)" \
  --argjson cores "$(nproc)" \
  --arg memory "$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)" \
  --arg kernel "$(uname -sr)" \
  --arg compiler "$(g++ --version | head -1)" \
  --arg libcurl "$(curl --version | head -1 | cut -d' ' -f1-5)" \
  --arg openssl "$(openssl version | cut -d' ' -f1-2)" \
  --arg hyperfine "$(hyperfine --version)" \
  --arg jq "$(jq --version)" \
  --arg valgrind "$(valgrind --version 2>/dev/null || true)" '
  .machine = {cpu: $cpu, cores: $cores, memory: $memory, kernel: $kernel, compiler: $compiler,
              libcurl: $libcurl, openssl: $openssl}
  | .tools = {hyperfine: $hyperfine, jq: $jq,
              valgrind: (if $valgrind == "" then null else $valgrind end)}'

# ---------------------------------------------------------------- start-up

echo "start-up" >&2
note_load "start-up"
for ((r = 1; r <= rounds; r++)); do
  hf startup "$r" -N --warmup 20 --runs "$startup_runs" -- \
    "orvanel -author" "$orvanel -author" \
    "eager_store" "$eager" \
    "bare_print" "$bare" \
    "bare_print_no_curl" "$bare_no_curl"
done
keep --argjson n "$("$eager" -n)" '.certificates = $n'

# ---------------------------------------------------------------- fetch

echo "fetch" >&2
sample="$root/tests/testdata/latest_reply.json"
start_standin sample "$sample"
keep --arg path "${sample#"$root/"}" --argjson bytes "$(wc -c <"$sample")" \
  --argjson records "$(jq '.data | length' "$sample")" \
  '.inputs.sample_reply = {path: $path, bytes: $bytes, records: $records}'

# The request orvanel sends: POST with an empty body, HTTP/1.1 without ALPN,
# and its header lines, which curl then writes in the same order.
"$facts" header >"$work/headers"
# The same table from jq and column: the report's titles, then one line per
# record in orvanel's column order, cells separated by "|".
"$facts" titles >"$work/titles"
{
  echo "($(jq -Rsc 'rtrimstr("\n") | split("\n")' "$work/titles") | join(\"|\")),"
  echo '(.data[] | [.currencyCHName, .currencyENName, .foreignBuy, .cashBuy, .foreignSell, .cashSell,'
  echo '            .publishDate + " " + .publishTime] | join("|"))'
} >"$work/table.jq"
cp "$work/headers" "$work/table.jq" "$results/inputs/"
keep --argjson header "$(jq -Rsc 'rtrimstr("\n") | split("\n")' "$work/headers")" \
  --argjson titles "$(jq -Rsc 'rtrimstr("\n") | split("\n")' "$work/titles")" '
  .inputs.header_lines = $header | .inputs.titles = $titles
  | .inputs.headers = "inputs/headers" | .inputs.table_jq = "inputs/table.jq"'

curl_cmd() {  # curl_cmd NAME: the curl fetch from stand-in NAME, to standard output
  local url_var="${1}_url"
  echo "curl -sS --fail --http1.1 --no-alpn --cacert $work/$1.ca.pem -d '' -H @$work/headers ${!url_var}"
}
pipeline_cmd() {
  echo "$(curl_cmd "$1") | jq -r -f $work/table.jq | column -t -s '|' -o ' | '"
}
testbuild_cmd() {
  local url_var="${1}_url"
  echo "ORVANEL_TEST_URL=${!url_var} ORVANEL_TEST_ROOTS=$work/$1.roots.pem $testbuild"
}

# Each command must succeed and print what it should before it is timed.
sh -c "$(testbuild_cmd sample)" | grep -q '^| 美元 *| USD' ||
  { echo "bench.sh: orvanel_testbuild did not draw the table" >&2; exit 1; }
sh -c "$(pipeline_cmd sample)" | grep -q '^美元 *| USD' ||
  { echo "bench.sh: the curl | jq | column pipeline failed" >&2; exit 1; }

note_load "fetch"
# A shell runs all three (the pipeline needs one); hyperfine subtracts the
# shell's own start-up from every figure.
for ((r = 1; r <= rounds; r++)); do
  hf fetch "$r" --warmup 5 --runs "$fetch_runs" -- \
    "orvanel_testbuild" "$(testbuild_cmd sample)" \
    "curl" "$(curl_cmd sample) -o /dev/null" \
    "curl | jq | column" "$(pipeline_cmd sample)"
done

export ORVANEL_TEST_URL="$sample_url" ORVANEL_TEST_ROOTS="$work/sample.roots.pem"
rss_orvanel=$(peak_kib "$rss_runs" "$testbuild")
read -ra curl_words <<<"$(curl_cmd sample)"
curl_words=("${curl_words[@]//\'\'/}")  # -d '' as one empty word
rss_curl=$(peak_kib "$rss_runs" "${curl_words[@]}")
# Each stage of the pipeline under its own /usr/bin/time: the stages run at
# the same time, so their sum is what the pipeline holds at its peak at most.
pipeline_peaks() {
  local i
  for ((i = 0; i < rss_runs; i++)); do
    /usr/bin/time -f %M -o "$work/rss.curl" "${curl_words[@]}" 2>/dev/null |
      /usr/bin/time -f %M -o "$work/rss.jq" jq -r -f "$work/table.jq" |
      /usr/bin/time -f %M -o "$work/rss.column" column -t -s '|' -o ' | ' >/dev/null
    echo "$(tail -1 "$work/rss.curl") $(tail -1 "$work/rss.jq") $(tail -1 "$work/rss.column")"
  done | sort -n -k1,1 | tail -1
}
read -r rss_p_curl rss_p_jq rss_p_column <<<"$(pipeline_peaks)"
keep --argjson orvanel "$rss_orvanel" --argjson curl "$rss_curl" --argjson p_curl "$rss_p_curl" \
  --argjson p_jq "$rss_p_jq" --argjson p_column "$rss_p_column" \
  --arg orvanel_cmd "$(testbuild_cmd sample)" --arg curl_cmd "$(curl_cmd sample) -o /dev/null" \
  --arg pipeline_cmd "$(pipeline_cmd sample)" '
  .rss.orvanel_testbuild = {kib: $orvanel, command: $orvanel_cmd}
  | .rss.curl = {kib: $curl, command: $curl_cmd}
  | .rss.pipeline = {curl: $p_curl, jq: $p_jq, column: $p_column, command: $pipeline_cmd}'
unset ORVANEL_TEST_URL ORVANEL_TEST_ROOTS

# ---------------------------------------------------------------- growth

echo "growth" >&2
sizes=(1000 10000 100000)
# A reply of N records shaped like the bank's: eight currencies in turn,
# prices that differ from record to record.
for n in "${sizes[@]}"; do
  jq -cn --argjson n "$n" '
    [["美元","USD"],["欧元","EUR"],["日元","JPY"],["英镑","GBP"],["港币","HKD"],
     ["瑞士法郎","CHF"],["加拿大元","CAD"],["澳大利亚元","AUD"]] as $names
    | def price($i; $c): "\(100 + ($i * 7 + $c * 13) % 900).\(((($i + $c) % 100) + 100) | tostring | .[1:])";
    {code: 0, message: "success",
     data: [range($n) as $i | $names[$i % 8] as $name
            | {currencyType: "\($i % 8 + 1)", currencyCHName: $name[0], currencyENName: $name[1],
               reference: "", foreignBuy: price($i; 0), foreignSell: price($i; 1),
               cashBuy: price($i; 2), cashSell: price($i; 3),
               publishDate: "2025-11-20", publishTime: "10:30:00"}]}' >"$work/reply$n.json"
  start_standin "r$n" "$work/reply$n.json"
  keep --argjson n "$n" --argjson bytes "$(wc -c <"$work/reply$n.json")" \
    '.inputs.growth_replies += [{records: $n, bytes: $bytes}]'
done
for n in "${sizes[@]}"; do
  lines=$(sh -c "$(testbuild_cmd "r$n")" | grep -c '^| ')
  [ "$lines" -eq $((n + 1)) ] ||
    { echo "bench.sh: $n records drew $lines rows" >&2; exit 1; }
done

note_load "growth"
for ((r = 1; r <= rounds; r++)); do
  growth_args=()
  for n in "${sizes[@]}"; do
    growth_args+=("orvanel_testbuild $n" "$(testbuild_cmd "r$n")")
  done
  for n in "${sizes[@]}"; do
    growth_args+=("curl $n" "$(curl_cmd "r$n") -o /dev/null")
  done
  hf growth "$r" --warmup 1 --runs "$size_runs" -- "${growth_args[@]}"
done
for n in "${sizes[@]}"; do
  url_var="r${n}_url"
  keep --argjson n "$n" --arg command "$(testbuild_cmd "r$n")" --argjson kib "$(
    ORVANEL_TEST_URL="${!url_var}" ORVANEL_TEST_ROOTS="$work/r$n.roots.pem" \
      peak_kib "$growth_rss_runs" "$testbuild")" \
    '.rss.growth += [{records: $n, kib: $kib, command: $command}]'
done

# ---------------------------------------------------------------- Google Benchmark

echo "micro-benchmarks" >&2
note_load "micro"
gbench() {  # gbench NAME [options]: JSON in gbench/NAME.json
  local name=$1
  shift
  "$build/bench/$name" --benchmark_format=json --benchmark_out="$results/gbench/$name.json" \
    --benchmark_out_format=json "$@" >/dev/null 2>"$work/$name.err"
  keep --arg name "$name" --arg command "$build/bench/$name" --argjson args "$(json_strings "$@")" \
    '.gbench[$name] = {file: "gbench/\($name).json", command: $command, args: $args}'
}
aggregates=(--benchmark_repetitions="$gbench_reps" --benchmark_report_aggregates_only=true)
[ "$gbench_reps" -gt 1 ] || aggregates=()
gbench text_table_bench "${aggregates[@]}"
gbench trust_store_bench "${aggregates[@]}"
gbench reply_decoder_bench "${aggregates[@]}"
gbench display_width_bench --benchmark_min_time="$width_min_time"

# ---------------------------------------------------------------- counts

if command -v valgrind >/dev/null; then
  echo "instruction counts" >&2
  keep '.callgrind = {}'
  # count KEY COMMAND...: instructions executed by the program, children
  # excluded, kept under KEY with the command and the test build's settings
  # (null when the program left no count); $work/cg.stdout holds what it
  # printed.
  count() {
    local key=$1 ir
    shift
    rm -f "$work/cg.out"
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >"$work/cg.stdout" \
      2>"$work/cg.err" || true
    ir=$(awk '/^summary:/ { print $2 }' "$work/cg.out" 2>/dev/null || true)
    keep --arg key "$key" --argjson ir "${ir:-null}" --argjson command "$(json_strings "$@")" \
      --arg url "${ORVANEL_TEST_URL:-}" --arg roots "${ORVANEL_TEST_ROOTS:-}" '
      .callgrind[$key] = {ir: $ir, command: $command}
      | if $url != "" then .callgrind[$key].env = {ORVANEL_TEST_URL: $url,
                                                    ORVANEL_TEST_ROOTS: $roots} else . end'
  }
  count orvanel_author "$orvanel" -author
  count eager_store "$eager"
  count bare_print "$bare"
  count bare_print_no_curl "$bare_no_curl"
  ORVANEL_TEST_URL="$sample_url" ORVANEL_TEST_ROOTS="$work/sample.roots.pem" \
    count orvanel_testbuild "$testbuild"
  count curl "${curl_words[@]}" -o /dev/null
  # The generated replies; a run slowed so much that its fetch timed out
  # would draw no table, and its count is kept as null.
  for n in "${sizes[@]}"; do
    url_var="r${n}_url"
    ORVANEL_TEST_URL="${!url_var}" ORVANEL_TEST_ROOTS="$work/r$n.roots.pem" \
      count "orvanel_testbuild_$n" "$testbuild"
    [ "$(grep -c '^| ' "$work/cg.stdout")" -eq $((n + 1)) ] ||
      keep --arg key "orvanel_testbuild_$n" '.callgrind[$key].ir = null'
  done
fi
note_load "end"
keep --arg finished "$(date -u '+%Y-%m-%dT%H:%M:%SZ')" '.finished = $finished | .complete = true'

# ---------------------------------------------------------------- report

python3 "$root/tools/write_benchmarks.py" "$results" --out "$out"
