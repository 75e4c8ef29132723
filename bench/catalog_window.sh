#!/usr/bin/env bash
# The catalog window on a large catalog, beside vellomar-cli on the same catalog, in one run:
#   opening the window (the volumes and scans shown)  against  catalog list --scans
#   a search's first rows (QUERY; default ".jpg", about one name in eleven)  against
#     catalog search QUERY --limit 200
#   the window's memory with those results shown, after scrolling a few pages, after a compare
#   comparing two scans (changes and totals shown)  against  catalog diff A B --format jsonl
# Without --catalog, makes one: a generated tree (bench/make_tree, --files, default 1,000,000)
# scanned, 1 % of its files grown, scanned again; the two scans are compared. --copies K
# (default 10; 1 for none) then copies the first scan's tree K-1 times more in SQL
# (bench/copy_catalog.py), so the search runs over K x --files entries.
#
# usage: bench/catalog_window.sh [--build-dir DIR] [--root DIR] [--files N] [--copies K] [--no-build]
#                                [--catalog FILE --scans A,B] [--query TEXT] [--pages N]
# The last line is machine-readable.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

root=/tmp/vellomar-catalog-window-tree catalog= scans= query=.jpg pages=5 copies=10
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --catalog) catalog=$2; shift 2 ;;
    --scans) scans=$2; shift 2 ;;
    --query) query=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done

bench_build "$build_dir" "$do_build" vellomar-cli make_tree catalog_window_bench
cli=$build_dir/ui/vellomar-cli
bench=$build_dir/bench/catalog_window_bench
command -v /usr/bin/time >/dev/null || { echo "bench: needs /usr/bin/time (package time)" >&2; exit 1; }
work=$(mktemp -d /tmp/vellomar-catalog-window.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ -z "$catalog" ]; then
  catalog=$work/catalog.sqlite
  echo "bench: tree $root ($files files), two scans into $catalog"
  "$build_dir/bench/make_tree" "$root" --files "$files"
  "$cli" catalog add "$root" -q --catalog "$catalog"
  # 1 % of the files grown by a byte, spread over the tree.
  find "$root" -type f | awk 'NR % 100 == 0' | while IFS= read -r f; do printf x >>"$f"; done
  "$cli" catalog add "$root" -q --catalog "$catalog"
  scans=1,2
  if [ "$copies" -gt 1 ]; then
    start=$(date +%s.%N)
    python3 bench/copy_catalog.py "$catalog" "$copies"
    echo "bench: the tree copied to $copies trees in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }') s"
  fi
fi
[ -n "$scans" ] || { echo "bench: --catalog needs --scans A,B" >&2; exit 2; }
a=${scans%,*} b=${scans#*,}

echo "bench: load before measuring: $(uptime)"
export QT_QPA_PLATFORM=offscreen
timed 0 "$bench" "$catalog" "$query" "$a" "$b" "$pages"; window_wall=$wall window_mb=$mb
grep '^window:' "$work/out"
window_line=$(grep '^WINDOW ' "$work/out")
timed 0 "$cli" catalog list --scans --catalog "$catalog"; list_s=$wall
timed 0 "$cli" catalog search "$query" --limit 200 --catalog "$catalog"; search_s=$wall
timed "0 1" "$cli" catalog diff "$a" "$b" --format jsonl --catalog "$catalog"; diff_s=$wall diff_mb=$mb
printf 'vellomar-cli: catalog list --scans %.3f s; catalog search "%s" --limit 200 %.3f s; catalog diff %s %s %.3f s, %d MB\n' \
  "$list_s" "$query" "$search_s" "$a" "$b" "$diff_s" "$diff_mb"
entries=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM version').fetchone()[0])" "$catalog")
echo "catalog: $entries entry versions, $(stat -c %s "$catalog") bytes; the window's whole run ${window_wall} s, peak ${window_mb} MB"
echo "$window_line cli_list_s=$list_s cli_search_s=$search_s cli_diff_s=$diff_s entries=$entries"
