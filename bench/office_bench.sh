#!/usr/bin/env bash
# Times the Word export through LibreOffice for index sizes of 10,000 and 100,000 lines
# (or the sizes given), by running the helper vellomar-office the way the program does.
#   bench/office_bench.sh [--windowed] [BUILD_DIR] [LINES...]
# BUILD_DIR defaults to build/default (the helper is BUILD_DIR/ui/vellomar-office). Each run
# starts its own headless office under a private profile and HOME, which it quits at the end.
# --windowed also times the document made in a window and filled with one plain insert, the
# slow way (minutes for 100,000 lines).
set -euo pipefail
cd "$(dirname "$0")/.."

windowed=0
if [ "${1:-}" = --windowed ]; then windowed=1; shift; fi
build=build/default
if [ $# -gt 0 ] && [ -d "$1" ]; then build=$1; shift; fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

helper=$build/ui/vellomar-office
if [ ! -x "$helper" ]; then
  echo "office_bench: $helper not found; build the target vellomar-office first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/vellomar-office-bench.XXXXXX)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export VELLOMAR_OFFICE_PIPE=vellomar_bench_$$ VELLOMAR_OFFICE_PROFILE=$work/profile
export VELLOMAR_OFFICE_TIMING=1
mkdir -p "$HOME"
cleanup() {
  # An office of this run that is still there (an interrupted run) goes with it.
  for p in $(pgrep -f "$VELLOMAR_OFFICE_PIPE" || true); do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Index-shaped lines, each ended by NUL as the program sends them: a summary, a header every
# 50 entries, entries with two leading blanks and full-width marks.
lines() {
  awk -v n="$1" 'BEGIN {
    printf "统计：共%d个目录，%d个文件%c", int((n + 49) / 50), n, 0
    for (i = 1; i <= n; i++) {
      if (i % 50 == 1) printf "%d．[/home/用户/资料/目录%05d]下的文件：%c", int(i / 50) + 1, i, 0
      printf "  %d．报告文件_%06d.txt  只读，归档%c", i, i, 0
    }
  }'
}

# A first start creates the profile; it is not part of any figure.
lines 10 > "$work/warm.in"
"$helper" "$work/warm.Doc" < "$work/warm.in" > /dev/null 2>&1

run() {  # label lines
  local label=$1 n=$2 start end
  lines "$n" > "$work/in"
  start=$(date +%s.%N)
  if ! "$helper" "$work/out.Doc" < "$work/in" > /dev/null 2> "$work/timing"; then
    echo "office_bench: the export of $n lines failed:" >&2
    cat "$work/timing" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v label="$label" -v n="$n" -v start="$start" -v end="$end" '
    /^timing:/ { t[$2] = $(NF - 1) }
    END { printf "%-9s %7d lines: total %6.1f s  (connect %.1f, insert %.1f, save %.1f)\n",
                 label, n, end - start, t["connected"], t["insert"], t["store"] }' "$work/timing"
}

echo "office_bench: $(soffice --version 2>/dev/null | head -1), $(nproc) cores"
for n in "${sizes[@]}"; do
  run export "$n"
  if [ $windowed = 1 ]; then
    VELLOMAR_OFFICE_WINDOWED=1 run windowed "$n"
  fi
done
