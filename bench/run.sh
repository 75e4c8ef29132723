#!/usr/bin/env bash
# The engine benchmark: the default run of the index engine against
#   find ROOT -type f -printf '%m %s %p\n' >/dev/null
# on the generated tree of a million files, warm cache, alternating rounds, medians.
#
# usage: bench/run.sh [--build-dir DIR] [--root DIR] [--rounds N] [--files N] [--one-thread]
#                     [--cold] [--max-ratio R] [--max-mb M] [--no-build]
#   --build-dir  build there (Release, benchmarks on) instead of the "bench" preset (build/bench)
#   --root       where the tree lives (default /tmp/vellomar-bench-tree); made when missing
#   --rounds     rounds of engine + find (default 5)
#   --files      size of the tree (default 1000000); a smaller tree needs its own --root
#   --one-thread each round also runs the engine with one thread reading attributes
#   --cold       afterwards, one round of each after dropping the page cache (root only)
#   --max-ratio, --max-mb   the targets the verdict line checks (default 2.0 and 350)
# Times are wall-clock times of whole processes, so both sides pay their start-up; the CPU
# times (user + system) are shown beside them because a shared machine disturbs them less.
# The last line is machine-readable: SUMMARY key=value ...
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

cold=0
one_thread=0
max_ratio=2.0
max_mb=350
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --one-thread) one_thread=1; shift ;;
    --cold) cold=1; shift ;;
    --max-ratio) max_ratio=$2; shift 2 ;;
    --max-mb) max_mb=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 1 ]; then echo "bench: --rounds must be at least 1" >&2; exit 2; fi

bench_build "$build_dir" "$do_build" vellomar_bench make_tree
bench=$build_dir/bench/vellomar_bench
make_tree=$build_dir/bench/make_tree
for p in "$bench" "$make_tree"; do
  [ -x "$p" ] || { echo "bench: $p is missing (build it or drop --no-build)" >&2; exit 1; }
done

echo "bench: tree $root ($files files)"
"$make_tree" "$root" --files "$files"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

# Runs a command with its output in $work/out; sets wall (seconds) and cpu (user + system
# seconds, which a busy machine disturbs less than the wall time).
work=$(mktemp -d /tmp/vellomar-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
timed() {
  local TIMEFORMAT='%3R %3U %3S' t
  { time "$@" >"$work/out" 2>"$work/err"; } 2>"$work/time" || { cat "$work/err" >&2; exit 1; }
  read -r wall t cpu <"$work/time"
  cpu=$(awk -v u="$t" -v s="$cpu" 'BEGIN { printf "%.3f", u + s }')
}
# Sets wall, cpu and engine_line (the program's RESULT line).
run_engine() {
  timed "$bench" "$root" "$@"
  engine_line=$(cat "$work/out")
}
run_find() { timed find "$root" -type f -printf '%m %s %p\n'; }

echo "bench: load before measuring: $(uptime)"
echo "bench: warming the cache (one run of each, not counted)"
run_find
run_engine

engine_times=() engine_cpus=() single_times=() find_times=() find_cpus=() peak_max=0 lines=
note_peak() { peak_max=$(awk -v a="$peak_max" -v b="$(field peak_mb "$engine_line")" 'BEGIN { print (b > a ? b : a) }'); }
for ((r = 1; r <= rounds; r++)); do
  run_engine
  engine_times+=("$wall")
  engine_cpus+=("$cpu")
  note_peak
  lines=$(field lines "$engine_line")
  line=$(printf 'round %d: engine %6.3f s, cpu %6.3f s (BuildIndex %s s, %s lines, peak %s MB)' "$r" "$wall" \
    "$cpu" "$(field engine_s "$engine_line")" "$lines" "$(field peak_mb "$engine_line")")
  if [ $one_thread = 1 ]; then
    run_engine --threads 1
    single_times+=("$wall")
    note_peak
    line+=$(printf '   one thread %6.3f s' "$wall")
  fi
  run_find
  find_times+=("$wall")
  find_cpus+=("$cpu")
  printf '%s   find %6.3f s, cpu %6.3f s\n' "$line" "$wall" "$cpu"
done

engine_med=$(median "${engine_times[@]}")
find_med=$(median "${find_times[@]}")
ratio=$(ratio_of "$engine_med" "$find_med")
engine_cpu_med=$(median "${engine_cpus[@]}")
find_cpu_med=$(median "${find_cpus[@]}")
cpu_ratio=$(ratio_of "$engine_cpu_med" "$find_cpu_med")
echo "median: engine $engine_med s, find $find_med s, ratio engine/find $ratio, engine peak memory $peak_max MB"
echo "median cpu time: engine $engine_cpu_med s, find $find_cpu_med s, ratio $cpu_ratio"
single_med=na single_ratio=na
if [ $one_thread = 1 ]; then
  single_med=$(median "${single_times[@]}")
  single_ratio=$(ratio_of "$single_med" "$find_med")
  echo "median: engine with one thread $single_med s, ratio engine/find $single_ratio"
fi

# Saving the index as text and as HTML, once, when the benchmark has the output library.
save_text=na save_html=na
save_dir=$work/save
mkdir "$save_dir"
if save_line=$("$bench" "$root" --save-text "$save_dir/index.txt" --save-html "$save_dir/index.htm" 2>"$work/err"); then
  run_s=$(field engine_s "$save_line")
  save_text=$(field save_text_s "$save_line")
  save_html=$(field save_html_s "$save_line")
  pct() { awk -v s="$1" -v r="$run_s" 'BEGIN { printf "%.1f", 100 * s / r }'; }
  echo "save (after a run of $run_s s): text $save_text s ($(pct "$save_text")%, $(du -m "$save_dir/index.txt" | cut -f1) MB)," \
    "HTML $save_html s ($(pct "$save_html")%, $(du -m "$save_dir/index.htm" | cut -f1) MB), peak $(field peak_after_save_mb "$save_line") MB"
else
  echo "save: not measured ($(head -n 1 "$work/err"))"
fi
rm -rf "$save_dir"

cold_engine=na cold_find=na
if [ $cold = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: --cold needs root (it writes /proc/sys/vm/drop_caches); skipped" >&2
  else
    sync; echo 3 >/proc/sys/vm/drop_caches
    run_engine
    cold_engine=$wall
    sync; echo 3 >/proc/sys/vm/drop_caches
    run_find
    cold_find=$wall
    echo "cold cache: engine $cold_engine s (BuildIndex $(field engine_s "$engine_line") s), find $cold_find s"
  fi
fi

ratio_ok=$(awk -v r="$ratio" -v m="$max_ratio" 'BEGIN { print (r <= m ? "met" : "MISSED") }')
mem_ok=$(awk -v p="$peak_max" -v m="$max_mb" 'BEGIN { print (p <= m ? "met" : "MISSED") }')
echo "targets: ratio <= $max_ratio $ratio_ok; peak memory <= $max_mb MB $mem_ok"
echo "SUMMARY rounds=$rounds files=$files lines=$lines engine_median_s=$engine_med find_median_s=$find_med" \
  "ratio=$ratio cpu_ratio=$cpu_ratio one_thread_median_s=$single_med one_thread_ratio=$single_ratio peak_mb=$peak_max save_text_s=$save_text save_html_s=$save_html cold_engine_s=$cold_engine cold_find_s=$cold_find"
