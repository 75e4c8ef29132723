#!/usr/bin/env bash
# Every performance figure of the program in one run, each with its ratio, on the generated
# tree of a million files (warm cache, alternating rounds, medians):
#   window   the window's run as a user makes it, from clicking "开始索引" to the status
#            "索引完毕" (bench/window_bench.cpp), then until the list has painted its last row;
#            its resident memory after that
#   engine   the index engine alone (vellomar_bench), with the text and HTML saves
#   find     find ROOT -type f -printf '%m %s %p\n' >/dev/null
#   walker   the plain C walker (bench/walker.c) on 1 and 2 threads, with and without the
#            listing of extended attributes: what the hardware does for the same reads
#
# usage: bench/run.sh [--build-dir DIR] [--root DIR] [--rounds N] [--files N] [--no-build]
#                     [--one-thread] [--cold] [--scale] [--sizes N,N,N] [--scale-rounds N]
#                     [--office] [--office-lines N] [target options]
#   --build-dir  build there (Release, benchmarks and window on) instead of the "bench" preset
#   --root       where the tree lives (default /tmp/vellomar-bench-tree); made when missing
#   --rounds     rounds of every side (default 5)
#   --files      size of the tree (default 1000000); a smaller tree needs its own --root
#   --one-thread each round also runs the engine with one thread reading attributes
#   --cold       afterwards, the window, find, the walker and the engine once each, the page
#                cache dropped before each (root only)
#   --scale      afterwards, cost per file: the window's run and peak memory and find at each
#                size of --sizes (default 100000,1000000,2000000; trees kept under /tmp, a 2M
#                tree takes about a minute to make once), --scale-rounds each (default 3)
#   --office     last, the Word export of --office-lines lines (default 100000) against
#                LibreOffice's own conversion (bench/office_bench.sh --compare)
# Targets the verdict line checks (defaults are the team's goals):
#   --max-ratio R (0.65) window / find, warm    --max-cold-ratio R (0.8) window / find, cold
#   --max-mb M (200) window resident after run  --max-show-s S (0.2) run's end to last row shown
#   --max-save-pct P (5) each save / run        --max-slope R (1.2) per-file cost, largest / smallest size
#   --max-office-ratio R (1.2) Word export / LibreOffice's conversion
# Times are wall-clock; find and the walker are timed as whole processes, the window and the
# engine from inside (the click, the call), so no side pays for Qt's start-up. CPU times
# (user + system, whole processes) are shown beside them: a shared machine disturbs them less.
# The last line is machine-readable: SUMMARY key=value ...
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

one_thread=0 cold=0 scale=0 sizes=100000,1000000,2000000 scale_rounds=3 office=0 office_lines=100000
max_ratio=0.65 max_cold_ratio=0.8 max_mb=200 max_show_s=0.2 max_save_pct=5 max_slope=1.2 max_office_ratio=1.2
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  [ $# -ge 2 ] || case $1 in --sizes|--scale-rounds|--office-lines|--max-*) echo "bench: $1 needs a value" >&2; exit 2 ;; esac
  case $1 in
    --one-thread) one_thread=1; shift ;;
    --cold) cold=1; shift ;;
    --scale) scale=1; shift ;;
    --sizes) scale=1; sizes=$2; shift 2 ;;
    --scale-rounds) scale_rounds=$2; shift 2 ;;
    --office) office=1; shift ;;
    --office-lines) office=1; office_lines=$2; shift 2 ;;
    --max-ratio) max_ratio=$2; shift 2 ;;
    --max-cold-ratio) max_cold_ratio=$2; shift 2 ;;
    --max-mb) max_mb=$2; shift 2 ;;
    --max-show-s) max_show_s=$2; shift 2 ;;
    --max-save-pct) max_save_pct=$2; shift 2 ;;
    --max-slope) max_slope=$2; shift 2 ;;
    --max-office-ratio) max_office_ratio=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 1 ] || [ "$scale_rounds" -lt 1 ]; then echo "bench: rounds must be at least 1" >&2; exit 2; fi
IFS=, read -r -a size_list <<<"$sizes"
for n in "${size_list[@]}"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "bench: --sizes takes file counts separated by commas, not '$sizes'" >&2; exit 2; }
done

bench_build "$build_dir" "$do_build" vellomar_bench make_tree walker window_bench
bench=$build_dir/bench/vellomar_bench
window=$build_dir/bench/window_bench
walker=$build_dir/bench/walker
make_tree=$build_dir/bench/make_tree
for p in "$bench" "$window" "$walker" "$make_tree"; do
  [ -x "$p" ] || { echo "bench: $p is missing (build it or drop --no-build)" >&2; exit 1; }
done

echo "bench: tree $root ($files files)"
"$make_tree" "$root" --files "$files"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
# Arithmetic on decimals, "na" when a value is: calc 'a / b' a=1 b=2
calc() {
  local expr=$1 args=() a; shift
  for a in "$@"; do
    [ "${a#*=}" != na ] || { echo na; return; }
    args+=(-v "$a")
  done
  awk "${args[@]}" "BEGIN { printf \"%.2f\", $expr }"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "na" || b == "na" || b == 0) print "na"; else printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v m="$2" 'BEGIN { if (v == "na") print "not measured"; else print (v <= m ? "met" : "MISSED") }'; }
maxof() { printf '%s\n' "$@" | sort -g | tail -n 1; }

work=$(mktemp -d /tmp/vellomar-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Runs a command with its output in $work/out; sets wall (seconds), cpu (user + system
# seconds) and result (its RESULT line, if it prints one).
timed() {
  local TIMEFORMAT='%3R %3U %3S' user
  { time "$@" >"$work/out" 2>"$work/err"; } 2>"$work/time" || { echo "bench: '$*' failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r wall user cpu <"$work/time"
  cpu=$(awk -v u="$user" -v s="$cpu" 'BEGIN { printf "%.3f", u + s }')
  result=$(grep -m 1 '^RESULT ' "$work/out" || true)
}
run_find() { timed find "$1" -type f -printf '%m %s %p\n'; }
run_window() { timed "$window" "$1"; }
run_engine() { timed "$bench" "$@"; }
run_walker() {
  timed "$walker" "$@"
  local errors; errors=$(field errors "$result")
  [ "$errors" = 0 ] || echo "bench: the walker could not read $errors entries of $1" >&2
}
# The walker variants: label and options. "2x" (two threads, attributes listed) does the reads
# the program does; the others show what threads and the listing cost.
walker_kinds=(1 1x 2 2x)
walker_opts() { case $1 in 1) echo "--threads 1" ;; 1x) echo "--threads 1 --xattr" ;; 2) echo "--threads 2" ;; 2x) echo "--threads 2 --xattr" ;; esac; }
walker_name() { case $1 in 1) echo "1 thread" ;; 1x) echo "1 thread + xattr" ;; 2) echo "2 threads" ;; 2x) echo "2 threads + xattr" ;; esac; }

echo "bench: load before measuring: $(uptime)"
echo "bench: warming the cache (one run of each, not counted)"
run_find "$root"
run_engine "$root"
run_walker "$root" --threads 2 --xattr
run_window "$root"
find_files=$(find "$root" -type f | wc -l)
run_walker "$root" --threads 1
[ "$(field files "$result")" = "$find_files" ] ||
  echo "bench: the walker lists $(field files "$result") files, find $find_files: its figures compare unlike work" >&2

declare -A wk_t wk_c
window_t=() window_c=() show_t=() rss=() window_peak=() engine_t=() engine_c=() single_t=() find_t=() find_c=()
engine_peak=0 lines='' rows='' visible=0
for ((r = 1; r <= rounds; r++)); do
  run_window "$root"
  window_t+=("$(field run_s "$result")"); window_c+=("$cpu")
  # A round whose last row never showed has no show time; it counts against the target below.
  [ "$(field last_visible "$result")" != 1 ] || show_t+=("$(field show_s "$result")")
  rss+=("$(field rss_after_mb "$result")"); window_peak+=("$(field peak_mb "$result")"); rows=$(field rows "$result")
  visible=$((visible + $(field last_visible "$result")))
  line=$(printf 'round %d: window %6.3f s (show %s s, %s MB)' "$r" "${window_t[-1]}" "$(field show_s "$result")" "${rss[-1]}")
  run_engine "$root"
  engine_t+=("$(field engine_s "$result")"); engine_c+=("$cpu"); lines=$(field lines "$result")
  engine_peak=$(maxof "$engine_peak" "$(field peak_mb "$result")")
  line+=$(printf '  engine %6.3f s' "${engine_t[-1]}")
  if [ $one_thread = 1 ]; then
    run_engine "$root" --threads 1
    single_t+=("$(field engine_s "$result")")
    line+=$(printf ' (one thread %6.3f s)' "${single_t[-1]}")
  fi
  for k in "${walker_kinds[@]}"; do
    # shellcheck disable=SC2046
    run_walker "$root" $(walker_opts "$k")
    wk_t[$k]+=" $wall"; wk_c[$k]+=" $cpu"
    line+=$(printf '  walker %s %6.3f s' "$k" "$wall")
  done
  run_find "$root"
  find_t+=("$wall"); find_c+=("$cpu")
  printf '%s  find %6.3f s\n' "$line" "$wall"
done

find_med=$(median "${find_t[@]}") find_cpu=$(median "${find_c[@]}")
window_med=$(median "${window_t[@]}") window_cpu=$(median "${window_c[@]}")
engine_med=$(median "${engine_t[@]}") engine_cpu=$(median "${engine_c[@]}")
declare -A wk_med wk_cpu
for k in "${walker_kinds[@]}"; do
  # shellcheck disable=SC2086  # the times, one word each
  wk_med[$k]=$(median ${wk_t[$k]})
  # shellcheck disable=SC2086
  wk_cpu[$k]=$(median ${wk_c[$k]})
done
ref=${wk_med[2x]}
show_med=na show_max=na
[ ${#show_t[@]} = 0 ] || { show_med=$(median "${show_t[@]}"); show_max=$(maxof "${show_t[@]}"); }
rss_max=$(maxof "${rss[@]}") window_peak_max=$(maxof "${window_peak[@]}")
ratio_line() {  # label seconds cpu-seconds: the side against find and against the walker
  printf '  %-30s %7.3f s  %5s x find  %5s x walker 2+xattr   cpu %7.3f s  %5s x find\n' "$1" "$2" \
    "$(ratio "$2" "$find_med")" "$(ratio "$2" "$ref")" "$3" "$(ratio "$3" "$find_cpu")"
}
echo "median of $rounds rounds, warm cache ($lines index lines, $find_files files; window: click to 索引完毕):"
printf '  %-30s %7.3f s                                    cpu %7.3f s\n' "find" "$find_med" "$find_cpu"
ratio_line "window, click to done" "$window_med" "$window_cpu"
ratio_line "engine alone" "$engine_med" "$engine_cpu"
for k in "${walker_kinds[@]}"; do ratio_line "C walker, $(walker_name "$k")" "${wk_med[$k]}" "${wk_cpu[$k]}"; done
echo "  (window cpu is the whole process, Qt's start-up included)"
single_med=na single_ratio=na
if [ $one_thread = 1 ]; then
  single_med=$(median "${single_t[@]}") single_ratio=$(ratio "$single_med" "$find_med")
  echo "  engine with one thread        $single_med s, $single_ratio x find"
fi
echo "window: last row shown $show_med s after the run's end (median; worst $show_max s), visible in $visible of $rounds rounds;" \
  "resident after the run $rss_max MB, peak $window_peak_max MB ($rows rows); engine alone peak $engine_peak MB"

# Saving the index as text and as HTML, three times (a save waits on the disk, which a shared
# machine disturbs more than the processor): medians, each against its own run.
save_text=na save_html=na text_pct=na html_pct=na
save_dir=$work/save
save_runs=() save_texts=() save_htmls=() save_peak=0 save_error=
for i in 1 2 3; do
  rm -rf "$save_dir" && mkdir "$save_dir"
  if save_line=$("$bench" "$root" --save-text "$save_dir/index.txt" --save-html "$save_dir/index.htm" 2>"$work/err"); then
    save_runs+=("$(field engine_s "$save_line")")
    save_texts+=("$(field save_text_s "$save_line")") save_htmls+=("$(field save_html_s "$save_line")")
    save_peak=$(calc '(a > b ? a : b)' a="$save_peak" b="$(field peak_after_save_mb "$save_line")")
  else
    save_error=$(head -n 1 "$work/err")
    break
  fi
done
if [ -z "$save_error" ]; then
  run_s=$(median "${save_runs[@]}")
  save_text=$(median "${save_texts[@]}") save_html=$(median "${save_htmls[@]}")
  text_pct=$(calc '100 * s / r' s="$save_text" r="$run_s") html_pct=$(calc '100 * s / r' s="$save_html" r="$run_s")
  echo "save (median of 3, after runs of $run_s s): text $save_text s ($text_pct %, $(du -m "$save_dir/index.txt" | cut -f1) MB)," \
    "HTML $save_html s ($html_pct %, $(du -m "$save_dir/index.htm" | cut -f1) MB), peak $save_peak MB" \
    "(text ${save_texts[*]}; HTML ${save_htmls[*]})"
else
  echo "save: not measured ($save_error)"
fi
rm -rf "$save_dir"

cold_window=na cold_find=na cold_walker=na cold_engine=na cold_ratio=na cold_walker_ratio=na
if [ $cold = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: --cold needs root (it writes /proc/sys/vm/drop_caches); skipped" >&2
  else
    drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
    drop; run_window "$root"; cold_window=$(field run_s "$result")
    drop; run_find "$root"; cold_find=$wall
    drop; run_walker "$root" --threads 2 --xattr; cold_walker=$wall
    drop; run_engine "$root"; cold_engine=$(field engine_s "$result")
    cold_ratio=$(ratio "$cold_window" "$cold_find") cold_walker_ratio=$(ratio "$cold_walker" "$cold_find")
    echo "cold cache (dropped before each): window $cold_window s ($cold_ratio x find, $(ratio "$cold_window" "$cold_walker") x walker)," \
      "find $cold_find s, walker 2+xattr $cold_walker s ($cold_walker_ratio x find), engine alone $cold_engine s ($(ratio "$cold_engine" "$cold_find") x find)"
  fi
fi

# Cost per file at each size: median run time, largest peak, find beside it. The memory per
# file is counted above what the window holds with an empty list, which no size changes.
scale_us=na scale_bytes=na scale_time_slope=na scale_mem_slope=na scale_find_slope=na
[ $scale = 1 ] || sizes=na
if [ $scale = 1 ]; then
  mkdir "$work/empty"
  run_window "$work/empty"
  base_mb=$(field peak_mb "$result")
  echo "scale: sizes ${size_list[*]}, $scale_rounds rounds each; the window over an empty folder peaks at $base_mb MB"
  us=() bytes=() find_us=()
  for n in "${size_list[@]}"; do
    tree=$root
    [ "$n" = "$files" ] || tree=/tmp/vellomar-bench-tree-$n
    if ! "$make_tree" "$tree" --files "$n" >"$work/make_tree" 2>&1; then cat "$work/make_tree" >&2; exit 1; fi
    run_find "$tree"; run_window "$tree"  # warm this tree's cache
    t=() f=() peak=0
    for ((r = 1; r <= scale_rounds; r++)); do
      run_window "$tree"; t+=("$(field run_s "$result")"); peak=$(maxof "$peak" "$(field peak_mb "$result")")
      run_find "$tree"; f+=("$wall")
    done
    tm=$(median "${t[@]}") fm=$(median "${f[@]}")
    us+=("$(calc '1e6 * t / n' t="$tm" n="$n")") bytes+=("$(calc '1048576 * (p - b) / n' p="$peak" b="$base_mb" n="$n")")
    find_us+=("$(calc '1e6 * f / n' f="$fm" n="$n")")
    printf '  %8d files: window %7.3f s (%s us/file, %s x find), peak %6.1f MB (%s bytes/file); find %7.3f s (%s us/file)\n' \
      "$n" "$tm" "${us[-1]}" "$(ratio "$tm" "$fm")" "$peak" "${bytes[-1]}" "$fm" "${find_us[-1]}"
    [ -z "${prev_n:-}" ] || echo "           from $prev_n: $(calc '1e6 * (t - pt) / (n - pn)' t="$tm" pt="$prev_t" n="$n" pn="$prev_n") us and" \
      "$(calc '1048576 * (p - pp) / (n - pn)' p="$peak" pp="$prev_peak" n="$n" pn="$prev_n") bytes for each file more"
    prev_n=$n prev_t=$tm prev_peak=$peak
  done
  scale_time_slope=$(ratio "${us[-1]}" "${us[0]}") scale_mem_slope=$(ratio "${bytes[-1]}" "${bytes[0]}")
  scale_us=$(IFS=,; echo "${us[*]}") scale_bytes=$(IFS=,; echo "${bytes[*]}")
  scale_find_slope=$(ratio "${find_us[-1]}" "${find_us[0]}")
  echo "scale: per file, ${size_list[-1]} against ${size_list[0]}: time $scale_time_slope x, peak memory $scale_mem_slope x" \
    "(find's time $scale_find_slope x, what the machine itself does with a bigger tree)"
fi

# The Word export, last: it starts offices of its own.
office_export=na office_convert=na office_ratio=na
if [ $office = 1 ]; then
  office_cmd=(bench/office_bench.sh --compare "$build_dir" "$office_lines")
  if ! grep -q -- '--compare' bench/office_bench.sh; then
    echo "office: skipped, bench/office_bench.sh has no --compare here"
  elif [ "$do_build" = 1 ] && ! cmake --build "$build_dir" -j "${JOBS:-2}" --target vellomar-office >"$work/office-build" 2>&1; then
    echo "office: skipped, the helper vellomar-office does not build here (LibreOffice SDK missing?): $(tail -n 1 "$work/office-build")"
  else
    echo "office: ${office_cmd[*]}"
    "${office_cmd[@]}" >"$work/office" 2>&1 || true
    sed 's/^/  /' "$work/office"
    office_line=$(grep '^OFFICE ' "$work/office" | tail -n 1 || true)
    if [ -z "$office_line" ]; then
      echo "office: skipped, no OFFICE line in its output"
    else
      office_export=$(field export_s "$office_line") office_convert=$(field convert_s "$office_line")
      office_ratio=$(field ratio "$office_line")
      echo "office: $(field lines "$office_line") lines: export $office_export s, LibreOffice's conversion $office_convert s, ratio $office_ratio"
    fi
  fi
fi

window_ratio=$(ratio "$window_med" "$find_med")
save_worst=$(maxof "$text_pct" "$html_pct")
[ "$text_pct" = na ] && save_worst=na
slope_worst=$(maxof "$scale_time_slope" "$scale_mem_slope")
[ "$scale_time_slope" = na ] && slope_worst=na
show_verdict=$(verdict "$show_max" "$max_show_s")
[ "$visible" = "$rounds" ] || show_verdict="MISSED (not shown in $((rounds - visible)) rounds)"
echo "targets: window <= ${max_ratio}x find $(verdict "$window_ratio" "$max_ratio");" \
  "cold <= ${max_cold_ratio}x find $(verdict "$cold_ratio" "$max_cold_ratio");" \
  "resident <= $max_mb MB $(verdict "$rss_max" "$max_mb"); last row <= $max_show_s s $show_verdict;" \
  "saves <= $max_save_pct % $(verdict "$save_worst" "$max_save_pct"); per file flat (<= ${max_slope}x) $(verdict "$slope_worst" "$max_slope");" \
  "Word <= ${max_office_ratio}x LibreOffice $(verdict "$office_ratio" "$max_office_ratio")"
echo "SUMMARY rounds=$rounds files=$files lines=$lines engine_median_s=$engine_med find_median_s=$find_med" \
  "ratio=$(ratio "$engine_med" "$find_med") cpu_ratio=$(ratio "$engine_cpu" "$find_cpu") one_thread_median_s=$single_med" \
  "one_thread_ratio=$single_ratio peak_mb=$engine_peak save_text_s=$save_text save_html_s=$save_html" \
  "save_text_pct=$text_pct save_html_pct=$html_pct cold_engine_s=$cold_engine cold_find_s=$cold_find" \
  "window_median_s=$window_med window_ratio=$window_ratio window_walker_ratio=$(ratio "$window_med" "$ref")" \
  "engine_walker_ratio=$(ratio "$engine_med" "$ref") show_median_s=$show_med show_max_s=$show_max" \
  "last_visible=$visible/$rounds rows=$rows rss_after_mb=$rss_max window_peak_mb=$window_peak_max" \
  "walker1_s=${wk_med[1]} walker1x_s=${wk_med[1x]} walker2_s=${wk_med[2]} walker2x_s=${wk_med[2x]}" \
  "walker1_ratio=$(ratio "${wk_med[1]}" "$find_med") walker1x_ratio=$(ratio "${wk_med[1x]}" "$find_med")" \
  "walker2_ratio=$(ratio "${wk_med[2]}" "$find_med") walker2x_ratio=$(ratio "${wk_med[2x]}" "$find_med")" \
  "cold_window_s=$cold_window cold_walker_s=$cold_walker cold_ratio=$cold_ratio cold_walker_ratio=$cold_walker_ratio" \
  "scale_sizes=$sizes scale_us_per_file=$scale_us scale_bytes_per_file=$scale_bytes" \
  "scale_time_slope=$scale_time_slope scale_mem_slope=$scale_mem_slope scale_find_slope=$scale_find_slope" \
  "office_export_s=$office_export office_convert_s=$office_convert office_ratio=$office_ratio"
