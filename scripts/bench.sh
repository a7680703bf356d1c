#!/usr/bin/env bash
# Measures orvanel against its references, side by side in one run, and
# writes the figures, the commands and the machine to BENCHMARKS.md:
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
#   micro      display_width_bench, trust_store_bench and reply_decoder_bench,
#              summarised;
#   counts     callgrind instruction counts (only when valgrind is installed;
#              they do not depend on the machine's load).
#
#   bash scripts/bench.sh
#
# Environment (all optional):
#   BENCH_BUILD   build tree (default: build-bench/ in the checkout)
#   BENCH_OUT     the Markdown file (default: BENCHMARKS.md in the checkout)
#   BENCH_ROUNDS  hyperfine rounds per group (default 5); each round runs every
#                 command of the group, and the ratio reported is the median of
#                 the rounds' ratios, so that a change of load between two
#                 commands of one round shows up as spread instead of as a
#                 figure
#   BENCH_QUICK=1 few runs, for trying the script itself
#
# Only this script's section of BENCH_OUT (between its marker comments) is
# rewritten; anything else in the file is kept.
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
  eager_store bare_print bare_print_no_curl display_width_bench text_table_bench trust_store_bench \
  reply_decoder_bench >/dev/null

orvanel="$build/app/orvanel"
testbuild="$build/tests/app/orvanel_testbuild"
standin="$build/tests/support/orvanel_standin"
eager="$build/bench/eager_store"
bare="$build/bench/bare_print"
bare_no_curl="$build/bench/bare_print_no_curl"

work="$(mktemp -d)"
standin_pids=()
cleanup() {
  for pid in "${standin_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$quick" = 1 ]; then
  startup_runs=20 fetch_runs=5 size_runs=2 gbench_reps=1 rounds=1
else
  startup_runs=60 fetch_runs=20 size_runs=4 gbench_reps=3
fi

loads=()
note_load() { loads+=("$1: $(cut -d' ' -f1-3 /proc/loadavg)"); }
note_load "start"

# ---------------------------------------------------------------- helpers

# Arithmetic and formatting with awk: bash has no floating point.
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
ms() { calc "$1 * 1000" "${2:-2}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Readable command text: the build tree and the temporary directory by name.
shown() { sed -e "s|$build|\$BUILD|g" -e "s|$work|\$TMP|g" -e "s|$root/||g" <<<"$1"; }

# hf GROUP ROUND [hyperfine options] -- name1 cmd1 name2 cmd2 ...
# One hyperfine run of every command of a group; the JSON lands in
# $work/GROUP.ROUND.json.
declare -A group_commands
hf() {
  local group=$1 round=$2
  shift 2
  local opts=()
  while [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  local args=() listing=""
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    listing+="- \`$1\`: \`$(shown "$2")\`"$'\n'
    shift 2
  done
  group_commands[$group]="$listing"
  hyperfine --style basic "${opts[@]}" --export-json "$work/$group.$round.json" "${args[@]}" \
    >"$work/$group.$round.txt" 2>&1
}

# field GROUP ROUND INDEX FIELD: one statistic, in seconds.  FIELD "cpu" is
# user plus system time (mean over the runs): on a machine that other work
# keeps busy it varies far less than the wall time, which includes the time a
# run waited for a processor.
field() {
  if [ "$4" = cpu ]; then
    jq -r ".results[$3] | .user + .system" "$work/$1.$2.json"
  else
    jq -r ".results[$3].$4" "$work/$1.$2.json"
  fi
}

# of_rounds GROUP INDEX FIELD: the statistic of every round, one per line.
of_rounds() {
  local r
  for ((r = 1; r <= rounds; r++)); do field "$1" "$r" "$2" "$3"; done
}
medians() { of_rounds "$1" "$2" median; }

# ratio_of GROUP A B [FIELD]: "median [min..max]" of the per-round ratios of
# command A's FIELD (default: the median wall time) over command B's.
ratio_of() {
  local r values=() stat=${4:-median}
  for ((r = 1; r <= rounds; r++)); do
    values+=("$(calc "$(field "$1" "$r" "$2" "$stat") / $(field "$1" "$r" "$3" "$stat")" 3)")
  done
  local mid lo hi
  mid=$(printf '%s\n' "${values[@]}" | median)
  lo=$(printf '%s\n' "${values[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${values[@]}" | sort -g | tail -1)
  if [ "$rounds" -gt 1 ]; then
    echo "$(calc "$mid" 2) [$(calc "$lo" 2)..$(calc "$hi" 2)]"
  else
    calc "$mid" 2
  fi
}
ratio_value() { ratio_of "$@" | cut -d' ' -f1; }

# timing_table GROUP REF COUNT: one row per command: wall time (median of the
# rounds' medians, and the fastest run), CPU time (median of the rounds'
# means), and both ratios to command REF.
timing_table() {
  local group=$1 ref=$2 count=$3 i
  local ref_name
  ref_name=$(field "$group" 1 "$ref" command)
  echo "| command | wall median ms | wall min ms | CPU ms | wall ratio to \`$ref_name\` | CPU ratio |"
  echo "|---|---:|---:|---:|---:|---:|"
  for ((i = 0; i < count; i++)); do
    local name med min cpu
    name=$(field "$group" 1 "$i" command)
    med=$(medians "$group" "$i" | median)
    min=$(of_rounds "$group" "$i" min | sort -g | head -1)
    cpu=$(of_rounds "$group" "$i" cpu | median)
    echo "| \`$name\` | $(ms "$med") | $(ms "$min") | $(ms "$cpu") | $(ratio_of "$group" "$i" "$ref") | $(ratio_of "$group" "$i" "$ref" cpu) |"
  done
}

verdict() { if awk "BEGIN { exit !($1) }"; then echo "**met**"; else echo "**missed**"; fi; }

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
# writes $work/NAME.ca.pem.
start_standin() {
  mkfifo "$work/$1.url"
  "$standin" "$2" "$work/$1.ca.pem" >"$work/$1.url" 2>/dev/null &
  standin_pids+=($!)
  local url
  read -r url <"$work/$1.url"
  printf -v "${1}_url" '%s' "$url"
}

# ---------------------------------------------------------------- machine

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
kernel=$(uname -sr)
compiler=$(g++ --version | head -1)
libcurl=$(curl --version | head -1 | cut -d' ' -f1-5)
openssl_version=$(openssl version | cut -d' ' -f1-2)
tools="$(hyperfine --version), $(jq --version), $(valgrind --version 2>/dev/null || echo 'no valgrind')"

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
certificates=$("$eager" -n)

# ---------------------------------------------------------------- fetch

echo "fetch" >&2
start_standin sample "$root/tests/testdata/latest_reply.json"

# The request orvanel sends: POST with an empty body, HTTP/1.1 without ALPN,
# and its header fields.
cat >"$work/headers" <<'EOF'
Accept: */*
Accept-Language: zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6
Connection: keep-alive
Content-Type: application/json
DNT: 1
Origin: https://www.icbc.com.cn
Referer: https://www.icbc.com.cn/
Sec-Fetch-Dest: empty
Sec-Fetch-Mode: cors
Sec-Fetch-Site: same-site
User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76
sec-ch-ua: "Chromium";v="116", "Not)A;Brand";v="24", "Microsoft Edge";v="116"
sec-ch-ua-mobile: ?0
sec-ch-ua-platform: "Windows"
Accept-Encoding: gzip
EOF
# The same table from jq and column: a header line, then one line per record
# in orvanel's column order, cells separated by "|".
cat >"$work/table.jq" <<'EOF'
(["币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"] | join("|")),
(.data[] | [.currencyCHName, .currencyENName, .foreignBuy, .cashBuy, .foreignSell, .cashSell,
            .publishDate + " " + .publishTime] | join("|"))
EOF
curl_cmd() {  # curl_cmd NAME: the curl fetch from stand-in NAME, to standard output
  local url_var="${1}_url"
  echo "curl -sS --fail --http1.1 --no-alpn --cacert $work/$1.ca.pem -d '' -H @$work/headers ${!url_var}"
}
pipeline_cmd() {
  echo "$(curl_cmd "$1") | jq -r -f $work/table.jq | column -t -s '|' -o ' | '"
}
testbuild_cmd() {
  local url_var="${1}_url"
  echo "ORVANEL_TEST_URL=${!url_var} ORVANEL_TEST_ROOTS=$work/$1.ca.pem $testbuild"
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

export ORVANEL_TEST_URL="$sample_url" ORVANEL_TEST_ROOTS="$work/sample.ca.pem"
rss_runs=$([ "$quick" = 1 ] && echo 2 || echo 5)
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
rss_pipeline_sum=$((rss_p_curl + rss_p_jq + rss_p_column))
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
growth_rss=()
for n in "${sizes[@]}"; do
  url_var="r${n}_url"
  growth_rss+=("$(ORVANEL_TEST_URL="${!url_var}" ORVANEL_TEST_ROOTS="$work/r$n.ca.pem" \
    peak_kib 2 "$testbuild")")
done

# ---------------------------------------------------------------- Google Benchmark

echo "micro-benchmarks" >&2
note_load "micro"
gbench() {  # gbench NAME [options]: JSON in $work/NAME.json
  local name=$1
  shift
  "$build/bench/$name" --benchmark_format=json --benchmark_out="$work/$name.json" \
    --benchmark_out_format=json "$@" >/dev/null 2>"$work/$name.err"
}
aggregates=(--benchmark_repetitions="$gbench_reps" --benchmark_report_aggregates_only=true)
[ "$gbench_reps" -gt 1 ] || aggregates=()
gbench text_table_bench "${aggregates[@]}"
gbench trust_store_bench "${aggregates[@]}"
gbench reply_decoder_bench "${aggregates[@]}"
gbench display_width_bench --benchmark_min_time=$([ "$quick" = 1 ] && echo 0.01 || echo 0.1)

# gb FILE NAME FIELD: a benchmark's figure (the median when repeated).
gb() {
  jq -r --arg n "$2" '[.benchmarks[] | select(.run_name == $n or .name == $n)
                       | select((.aggregate_name // "median") == "median")][0].'"$3" "$work/$1.json"
}

# ---------------------------------------------------------------- counts

have_valgrind=0
if command -v valgrind >/dev/null; then
  echo "instruction counts" >&2
  have_valgrind=1
  # irs COMMAND...: instructions executed by the program, children excluded.
  irs() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >"$work/cg.stdout" \
      2>"$work/cg.err"
    awk '/^summary:/ { print $2 }' "$work/cg.out"
  }
  ir_orvanel=$(irs "$orvanel" -author)
  ir_eager=$(irs "$eager")
  ir_bare=$(irs "$bare")
  ir_bare_no_curl=$(irs "$bare_no_curl")
  ir_testbuild=$(ORVANEL_TEST_URL="$sample_url" ORVANEL_TEST_ROOTS="$work/sample.ca.pem" \
    irs "$testbuild")
  ir_curl=$(irs "${curl_words[@]}" -o /dev/null)
  # The generated replies; a run slowed so much that its fetch timed out
  # would draw no table and is not counted.
  ir_growth=()
  for n in "${sizes[@]}"; do
    url_var="r${n}_url"
    count=$(ORVANEL_TEST_URL="${!url_var}" ORVANEL_TEST_ROOTS="$work/r$n.ca.pem" irs "$testbuild")
    [ "$(grep -c '^| ' "$work/cg.stdout")" -eq $((n + 1)) ] || count=""
    ir_growth+=("$count")
  done
fi
note_load "end"

# ---------------------------------------------------------------- report

startup_eager=$(ratio_value startup 0 1)
fetch_curl=$(ratio_value fetch 0 1)
fetch_pipeline=$(ratio_value fetch 0 2)
startup_eager_cpu=$(ratio_value startup 0 1 cpu)
fetch_curl_cpu=$(ratio_value fetch 0 1 cpu)
fetch_pipeline_cpu=$(ratio_value fetch 0 2 cpu)
rss_ratio=$(calc "$rss_orvanel / $rss_curl")

# Growth: the cost of each further record between sizes (the fixed cost of a
# run cancels out), and its ratio between the two steps.
growth_median() { medians growth "$1" | median; }
t1k=$(growth_median 0) t10k=$(growth_median 1) t100k=$(growth_median 2)
c1k=$(growth_median 3) c10k=$(growth_median 4) c100k=$(growth_median 5)
step1=$(calc "($t10k - $t1k) / 9000 * 1e6" 3)      # µs per record, 1k to 10k
step2=$(calc "($t100k - $t10k) / 90000 * 1e6" 3)   # µs per record, 10k to 100k
curl_step1=$(calc "($c10k - $c1k) / 9000 * 1e6" 3)
curl_step2=$(calc "($c100k - $c10k) / 90000 * 1e6" 3)
step_ratio=$(calc "$step2 / $step1")
growth_cpu() { of_rounds growth "$1" cpu | median; }
cpu_step1=$(calc "($(growth_cpu 1) - $(growth_cpu 0)) / 9000 * 1e6" 3)
cpu_step2=$(calc "($(growth_cpu 2) - $(growth_cpu 1)) / 90000 * 1e6" 3)
cpu_step_ratio=$(calc "$cpu_step2 / $cpu_step1")
ir_step_text="-"
if [ "$have_valgrind" = 1 ] && [ -n "${ir_growth[0]}" ] && [ -n "${ir_growth[1]}" ] &&
  [ -n "${ir_growth[2]}" ]; then
  ir_step1=$(calc "(${ir_growth[1]} - ${ir_growth[0]}) / 9000" 0)
  ir_step2=$(calc "(${ir_growth[2]} - ${ir_growth[1]}) / 90000" 0)
  ir_step_text="$ir_step2 / $ir_step1 = $(calc "$ir_step2 / $ir_step1")"
fi
draw_per_row() { calc "$(gb text_table_bench "$1/$2" cpu_time) / $2 * 1e6" 3; }  # ns per row
print_per_row() { calc "$(gb text_table_bench "BM_PrintTable/$1" cpu_time) / $1 * 1e6" 3; }

{
  echo "<!-- bench.sh:begin (written by scripts/bench.sh; edits here are overwritten) -->"
  echo "## Figures"
  echo
  echo "Measured by \`bash scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), Release build."
  echo "Every ratio compares commands measured in the same run.  Each hyperfine group ran"
  echo "$rounds round(s), every command once per round; a ratio is the median over the rounds of the"
  echo "ratio within a round (of median wall times, or of mean CPU times), with the range over the"
  echo "rounds in brackets."
  echo
  echo "Machine: $cpu, $cores cores, $memory, $kernel; $compiler; $libcurl; $openssl_version."
  echo "Tools: $tools."
  echo "Load average (1, 5, 15 min) when each part began:"
  for l in "${loads[@]}"; do echo "- $l"; done
  echo
  echo "### Aims"
  echo
  echo "Ratios are orvanel's figure over the reference's (below 1: orvanel is faster or smaller)."
  echo "The verdicts are given on wall time and on CPU time (user + system, which the machine's"
  echo "other work disturbs far less); instruction counts, where given, do not depend on load at all."
  echo
  echo "| aim | wall time | CPU time | instructions | verdict (wall / CPU) |"
  echo "|---|---|---|---|---|"
  ir_startup="-"
  ir_fetch="-"
  if [ "$have_valgrind" = 1 ]; then
    ir_startup="$(calc "$ir_orvanel / $ir_eager")"
    ir_fetch="$(calc "$ir_testbuild / $ir_curl")"
  fi
  echo "| start-up: \`orvanel -author\` at most half the time of an eager $certificates-certificate store | $(ratio_of startup 0 1) | $(ratio_of startup 0 1 cpu) | $ir_startup | $(verdict "$startup_eager <= 0.5") / $(verdict "$startup_eager_cpu <= 0.5") |"
  echo "| start-up: the floor it approaches (bare_print, same libraries) | $(ratio_of startup 0 2) | $(ratio_of startup 0 2 cpu) | $([ "$have_valgrind" = 1 ] && calc "$ir_orvanel / $ir_bare" || echo -) | (reference) |"
  echo "| fetch and render no slower than curl | $(ratio_of fetch 0 1) | $(ratio_of fetch 0 1 cpu) | $ir_fetch | $(verdict "$fetch_curl <= 1.0") / $(verdict "$fetch_curl_cpu <= 1.0") |"
  echo "| fetch and render at most half the time of curl \\| jq \\| column | $(ratio_of fetch 0 2) | $(ratio_of fetch 0 2 cpu) | - | $(verdict "$fetch_pipeline <= 0.5") / $(verdict "$fetch_pipeline_cpu <= 0.5") |"
  echo "| peak resident memory no more than curl's | $rss_orvanel / $rss_curl KiB = $rss_ratio | | | $(verdict "$rss_orvanel <= $rss_curl") |"
  echo "| rendering grows linearly: cost of a further record from 10k to 100k over that from 1k to 10k | $step2 / $step1 µs = $step_ratio | $cpu_step2 / $cpu_step1 µs = $cpu_step_ratio | $ir_step_text | $(verdict "$step_ratio <= 1.25") / $(verdict "$cpu_step_ratio <= 1.25") |"
  echo
  echo "### Start-up"
  echo
  echo "hyperfine without a shell (\`-N\`), 20 warm-up runs and $startup_runs runs per command and round."
  echo
  timing_table startup 0 4
  echo
  echo "${group_commands[startup]}"
  echo "### One fetch and render from the loopback stand-in"
  echo
  echo "The sample reply of tests/testdata/ ($(wc -c <"$root/tests/testdata/latest_reply.json") bytes, $(jq '.data | length' "$root/tests/testdata/latest_reply.json") records)."
  echo "hyperfine through \`sh\` (its start-up subtracted), 5 warm-up runs and $fetch_runs runs per command and round."
  echo
  timing_table fetch 0 3
  echo
  echo "${group_commands[fetch]}"
  echo "where \$TMP/headers holds orvanel's header fields and \$TMP/table.jq makes a header line"
  echo "and one line per record in orvanel's column order."
  echo
  echo "Peak resident memory (\`/usr/bin/time -f %M\`, largest of $rss_runs runs):"
  echo
  echo "| process | peak KiB | ratio to curl |"
  echo "|---|---:|---:|"
  echo "| orvanel_testbuild | $rss_orvanel | $rss_ratio |"
  echo "| curl | $rss_curl | 1.00 |"
  echo "| pipeline: curl + jq + column (stages at once) | $rss_p_curl + $rss_p_jq + $rss_p_column = $rss_pipeline_sum | $(calc "$rss_pipeline_sum / $rss_curl") |"
  echo
  echo "### Rendering 1,000, 10,000 and 100,000 records"
  echo
  echo "Whole processes against stand-ins serving generated replies"
  echo "($(for n in "${sizes[@]}"; do printf '%s: %s bytes; ' "$n" "$(wc -c <"$work/reply$n.json")"; done | sed 's/; $//')),"
  echo "1 warm-up run and $size_runs runs per command and round."
  echo
  echo "| records | orvanel_testbuild wall ms | CPU ms | curl wall ms | CPU ms | orvanel / curl, wall | CPU | orvanel peak KiB |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
  i=0
  for n in "${sizes[@]}"; do
    echo "| $n | $(ms "$(growth_median $i)") | $(ms "$(growth_cpu $i)") | $(ms "$(growth_median $((i + 3)))") | $(ms "$(growth_cpu $((i + 3)))") | $(ratio_of growth $i $((i + 3))) | $(ratio_of growth $i $((i + 3)) cpu) | ${growth_rss[$i]} |"
    i=$((i + 1))
  done
  echo
  echo "Wall time of each further record: $step1 µs from 1k to 10k, $step2 µs from 10k to 100k"
  echo "(ratio $step_ratio; 1.00 is exactly linear); CPU time: $cpu_step1 µs and $cpu_step2 µs (ratio $cpu_step_ratio)."
  echo "curl alone, wall time: $curl_step1 µs and $curl_step2 µs."
  echo
  echo "${group_commands[growth]}"
  echo "Inside the process (Google Benchmark text_table_bench, median of $gbench_reps repetition(s)). Google"
  echo "Benchmark figures here are CPU time, which other processes on the machine disturb less than"
  echo "wall time:"
  echo
  echo "| records | DrawTable ms | ns per row | PrintTable ms | ns per row |"
  echo "|---:|---:|---:|---:|---:|"
  for n in "${sizes[@]}"; do
    echo "| $n | $(calc "$(gb text_table_bench "BM_DrawTable/$n" cpu_time)" 2) | $(calc "$(draw_per_row BM_DrawTable "$n")" 0) | $(calc "$(gb text_table_bench "BM_PrintTable/$n" cpu_time)" 2) | $(calc "$(print_per_row "$n")" 0) |"
  done
  echo
  echo "Per-row time, 10k over 1k and 100k over 10k: DrawTable $(calc "$(draw_per_row BM_DrawTable 10000) / $(draw_per_row BM_DrawTable 1000)") and $(calc "$(draw_per_row BM_DrawTable 100000) / $(draw_per_row BM_DrawTable 10000)"),"
  echo "PrintTable $(calc "$(print_per_row 10000) / $(print_per_row 1000)") and $(calc "$(print_per_row 100000) / $(print_per_row 10000)")."
  echo "Google Benchmark's fit: DrawTable $(jq -r '[.benchmarks[] | select(.name == "BM_DrawTable_BigO")][0] | "\((.cpu_coefficient * 10 | round) / 10) ns × N"' "$work/text_table_bench.json")"
  echo "(RMS $(jq -r '[.benchmarks[] | select(.name == "BM_DrawTable_RMS")][0].rms * 100 | round' "$work/text_table_bench.json") %),"
  echo "PrintTable $(jq -r '[.benchmarks[] | select(.name == "BM_PrintTable_BigO")][0] | "\((.cpu_coefficient * 10 | round) / 10) ns × N"' "$work/text_table_bench.json")"
  echo "(RMS $(jq -r '[.benchmarks[] | select(.name == "BM_PrintTable_RMS")][0].rms * 100 | round' "$work/text_table_bench.json") %)."
  echo
  echo "### Micro-benchmarks"
  echo
  scan=$(gb trust_store_bench BM_ScanBundle cpu_time)
  parse=$(gb trust_store_bench BM_ScanAndParseEveryCertificate cpu_time)
  echo "trust_store_bench ($certificates certificates): scanning the bundle $(calc "$scan" 3) ms,"
  echo "scanning and parsing every certificate $(calc "$parse" 3) ms: the scan is"
  echo "$(calc "$scan / $parse" 3) of the eager parse."
  echo
  echo "reply_decoder_bench, decoding replies made of the sample's records (CPU time):"
  echo
  echo "| records | reply bytes | ms | MB/s |"
  echo "|---:|---:|---:|---:|"
  for n in 27 1000 10000 100000; do
    echo "| $n | $(gb reply_decoder_bench "BM_DecodeReply/$n" reply_bytes) | $(calc "$(gb reply_decoder_bench "BM_DecodeReply/$n" cpu_time)" 3) | $(calc "$(gb reply_decoder_bench "BM_DecodeReply/$n" bytes_per_second) / 1e6" 0) |"
  done
  echo
  echo "display_width_bench, ns per call (CPU time), by kind of text and code points:"
  echo
  echo "| kind | code points | Measure | Hit | HitMany | Miss | Hit / Measure |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for kind in 0 1 2; do
    for cps in 1 4 16 64; do
      row=()
      for b in Measure Hit HitMany Miss; do
        row+=("$(gb display_width_bench "BM_$b/kind:$kind/cps:$cps" cpu_time)")
      done
      label=$(jq -r --arg n "BM_Measure/kind:$kind/cps:$cps" '.benchmarks[] | select(.name == $n) | .label' "$work/display_width_bench.json")
      echo "| $label | $cps | $(calc "${row[0]}" 1) | $(calc "${row[1]}" 1) | $(calc "${row[2]}" 1) | $(calc "${row[3]}" 1) | $(calc "${row[1]} / ${row[0]}") |"
    done
  done
  echo
  echo "Commands: \`\$BUILD/bench/text_table_bench ${aggregates[*]:-}\`, \`\$BUILD/bench/trust_store_bench ${aggregates[*]:-}\`,"
  echo "\`\$BUILD/bench/reply_decoder_bench ${aggregates[*]:-}\`,"
  echo "\`\$BUILD/bench/display_width_bench --benchmark_min_time=0.1\` (each with \`--benchmark_format=json\`)."
  if [ "$have_valgrind" = 1 ]; then
    echo
    echo "### Instruction counts"
    echo
    echo "\`valgrind --tool=callgrind\`, user-space instructions executed (Ir) in the process itself."
    echo "They do not depend on the load, but they leave out the kernel's work (mapping the"
    echo "libraries, page faults), which is most of a short process's time."
    echo
    echo "| program | instructions | ratio |"
    echo "|---|---:|---:|"
    echo "| \`orvanel -author\` | $ir_orvanel | 1.00 |"
    echo "| \`eager_store\` | $ir_eager | $(calc "$ir_eager / $ir_orvanel") |"
    echo "| \`bare_print\` | $ir_bare | $(calc "$ir_bare / $ir_orvanel") |"
    echo "| \`bare_print_no_curl\` | $ir_bare_no_curl | $(calc "$ir_bare_no_curl / $ir_orvanel") |"
    echo "| \`orvanel_testbuild\` (fetch and render) | $ir_testbuild | 1.00 |"
    echo "| \`curl\` (the same fetch) | $ir_curl | $(calc "$ir_curl / $ir_testbuild") |"
    i=0
    for n in "${sizes[@]}"; do
      echo "| \`orvanel_testbuild\`, $n records | ${ir_growth[$i]:-(fetch timed out)} | |"
      i=$((i + 1))
    done
    if [ "$ir_step_text" != "-" ]; then
      echo
      echo "Instructions per further record, 10k→100k over 1k→10k: $ir_step_text."
    fi
  fi
  echo "<!-- bench.sh:end -->"
} >"$work/section.md"

# Replace this script's section, or add it; the rest of the file stays.
if [ -f "$out" ] && grep -q '^<!-- bench.sh:begin' "$out"; then
  awk -v section="$work/section.md" '
    /^<!-- bench.sh:begin/ { while ((getline line < section) > 0) print line; skip = 1; next }
    /^<!-- bench.sh:end -->/ { skip = 0; next }
    !skip { print }' "$out" >"$work/out.md"
  cat "$work/out.md" >"$out"
elif [ -f "$out" ]; then
  { echo; cat "$work/section.md"; } >>"$out"
else
  { echo "# Benchmarks"; echo; cat "$work/section.md"; } >"$out"
fi
echo "wrote $out" >&2
