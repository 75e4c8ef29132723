#!/usr/bin/env bash
# The report page (vellomar-cli --format report) against the window's HTML save of the same
# tree, the benchmark tree of bench/run.sh (a million files by default):
#   writing: report_bench write, rounds alternating, medians of the save times (the run itself
#            is the same for both) and the two files' sizes; each round also with sizes and
#            times spread as on a used disk (--vary), since the benchmark tree's files are
#            empty and made in the same second, which flatters the page's size;
#   browsing: both pages opened in Debian's Chromium, headless, driven over its DevTools pipe:
#            the report's time until the tree is drawn and the search box answers, searches
#            (a Chinese word, one character, every file), browser memory; the HTML page's load
#            time and memory.
#
# usage: bench/report.sh [--build-dir DIR] [--root DIR] [--rounds N] [--files N] [--no-build]
#                        [--chromium PROGRAM]
# The last line is machine-readable.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

chromium=${CHROMIUM:-/usr/bin/chromium}
rounds=3
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --chromium) chromium=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 1 ]; then echo "bench: --rounds must be at least 1" >&2; exit 2; fi
[ -x "$chromium" ] || { echo "bench: no Chromium at $chromium (--chromium)" >&2; exit 1; }

bench_build "$build_dir" "$do_build" report_bench make_tree
report_bench=$build_dir/bench/report_bench
make_tree=$build_dir/bench/make_tree
for p in "$report_bench" "$make_tree"; do
  [ -x "$p" ] || { echo "bench: $p is missing (build it or drop --no-build)" >&2; exit 1; }
done
echo "bench: tree $root ($files files)"
"$make_tree" "$root" --files "$files"

work=$(mktemp -d /tmp/vellomar-report-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

html_s=() report_s=() varied_s=() varied_html_s=()
for ((i = 1; i <= rounds; i++)); do
  line=$("$report_bench" write "$root" --html "$work/index.htm" --report "$work/report.html" | grep '^RESULT')
  echo "round $i: $line"
  html_s+=("$(field html_s "$line")")
  report_s+=("$(field report_s "$line")")
  varied=$("$report_bench" write "$root" --html "$work/varied.htm" --report "$work/varied.html" --vary | grep '^RESULT')
  echo "round $i, varied: $varied"
  varied_html_s+=("$(field html_s "$varied")")
  varied_s+=("$(field report_s "$varied")")
done
html_med=$(median "${html_s[@]}") report_med=$(median "${report_s[@]}")
varied_html_med=$(median "${varied_html_s[@]}") varied_med=$(median "${varied_s[@]}")
html_mb=$(field html_mb "$line") report_mb=$(field report_mb "$line") varied_mb=$(field report_mb "$varied")

echo "browsing the pages (sizes and times as on a used disk)"
browse=$("$report_bench" browse --chromium "$chromium" --report "$work/varied.html" --html "$work/index.htm" \
  --search 报告 --search 7 --search path:/ --search 'zzz-no-such-name')
echo "$browse"
usable=$(sed -n 's/^REPORT usable_ms=\([0-9]*\).*/\1/p' <<<"$browse")
usable_cpu=$(sed -n 's/^REPORT usable_ms=[0-9]* usable_cpu_ms=\([0-9]*\).*/\1/p' <<<"$browse")
first_cn=$(sed -n 's/^SEARCH scope=name text=报告 first_results_ms=\([0-9]*\).*/\1/p' <<<"$browse")
all=$(grep '^SEARCH scope=path' <<<"$browse")
echo
echo "REPORT files=$files html_save_s=$html_med report_save_s=$report_med ratio=$(ratio_of "$report_med" "$html_med")" \
  "varied_html_save_s=$varied_html_med varied_report_save_s=$varied_med varied_ratio=$(ratio_of "$varied_med" "$varied_html_med")" \
  "html_mb=$html_mb report_mb=$report_mb report_varied_mb=$varied_mb usable_ms=$usable usable_cpu_ms=$usable_cpu first_results_ms=$first_cn" \
  "all_files_found=$(field found "$all") all_files_done_ms=$(field done_ms "$all")"
