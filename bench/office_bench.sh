#!/usr/bin/env bash
# Times the Word export through LibreOffice for index sizes of 10,000 and 100,000 lines
# (or the sizes given), by running the helper vellomar-office the way the program does.
#   bench/office_bench.sh [--windowed] [BUILD_DIR] [LINES...]
#   bench/office_bench.sh --compare [BUILD_DIR] [LINES]
# BUILD_DIR defaults to build/default (the helper is BUILD_DIR/ui/vellomar-office). Each run
# starts its own headless office under a private profile and HOME, which it quits at the end.
# --windowed also times the document made in a window and filled with one plain insert, the
# slow way (minutes for 100,000 lines).
# --compare sets the export of LINES lines (default 100000) beside LibreOffice converting the
# same lines from a UTF-8 text file to Word 97 on its own (soffice --headless --convert-to),
# 3 alternating rounds, each side with its own warmed profile and HOME; it checks both
# documents once and ends with the line
#   OFFICE lines=N export_s=X convert_s=Y ratio=Z
# (medians in seconds; ratio = export / convert).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh

windowed=0 compare=0
case ${1:-} in
  --windowed) windowed=1; shift ;;
  --compare) compare=1; shift ;;
esac
build=build/default
if [ $# -gt 0 ] && [ -d "$1" ]; then build=$1; shift; fi
sizes=("$@")
if [ $compare = 1 ]; then
  [ ${#sizes[@]} -gt 0 ] || sizes=(100000)
  if [ ${#sizes[@]} -ne 1 ] || ! [[ ${sizes[0]} =~ ^[1-9][0-9]*$ ]]; then
    echo "office_bench: --compare takes one number of lines" >&2
    exit 2
  fi
fi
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
  # An office of this run that is still there (an interrupted run) goes with it: the helper's
  # by its pipe, the converting one by its profile under $work.
  for p in $(pgrep -f "$VELLOMAR_OFFICE_PIPE" || true) $(pgrep -f "UserInstallation=file://$work/" || true); do
    kill -9 "$p" 2>/dev/null || true
  done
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

# LibreOffice on its own: soffice, the program the helper starts, converting a UTF-8 text file
# (one paragraph a line) to Word 97, under a profile and HOME of its own.
soffice=${VELLOMAR_SOFFICE:-soffice}
lo=$work/lo
convert() {  # input outdir [soffice options]
  local input=$1 outdir=$2
  shift 2
  [ $# -gt 0 ] || set -- --infilter="Text (encoded):UTF8,LF,,," --convert-to "doc:MS Word 97"
  HOME=$lo/home XDG_CONFIG_HOME=$lo/home/.config "$soffice" -env:UserInstallation="file://$lo/profile" \
    --headless "$@" --outdir "$outdir" "$input"
}

# Sets `took` to the wall time of the command and `cpu` to its CPU time (user + system, its
# offices' too: they are its children, waited for), in seconds; its output goes to $work/log.
# The CPU time is shown beside the wall time because a shared machine disturbs it less.
timed() {
  local TIMEFORMAT='%3R %3U %3S' user sys
  if ! { time "$@" > "$work/log" 2>&1; } 2> "$work/time"; then
    echo "office_bench: failed: $*" >&2
    cat "$work/log" >&2
    exit 1
  fi
  read -r took user sys < "$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
}

export_once() { "$helper" "$work/out.Doc" < "$work/in" 2> "$work/timing"; }
convert_once() { convert "$work/lines.txt" "$lo/out"; }

is_word97() { [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = d0cf11e0a1b11ae1 ]; }

# The text a document holds, one line a paragraph, as soffice reads it back.
text_of() {  # document name
  rm -rf "$work/back"
  timed convert "$1" "$work/back" --convert-to "txt:Text (encoded):UTF8"
  # The office starts the text with a byte-order mark.
  sed '1s/^\xef\xbb\xbf//' "$work/back/"*.txt > "$work/$2.txt"
}

compare() {
  local n=$1 r export_times=() convert_times=() export_cpus=() convert_cpus=()
  lines "$n" > "$work/in"
  tr '\0' '\n' < "$work/in" > "$work/lines.txt"
  local count
  count=$(wc -l < "$work/lines.txt")

  # The first conversion creates the profile; like the helper's first export, it is no part
  # of the figures. An office that only ever runs headless never notes that the first start
  # of its version is over and redoes that work at every start (seconds), which the helper
  # avoids by noting it (office/WordDocumentWriter.cpp). The profile is given the same note,
  # taken from the helper's, so that neither side pays a first start in the rounds.
  mkdir -p "$lo/home"
  printf 'warm\n' > "$work/warm.txt"
  timed convert "$work/warm.txt" "$lo/warm"
  local note modifications=$lo/profile/user/registrymodifications.xcu
  note=$(grep -m1 'oor:name="ooSetupLastVersion"' "$VELLOMAR_OFFICE_PROFILE/user/registrymodifications.xcu" || true)
  if [ -z "$note" ] || [ ! -f "$modifications" ]; then
    echo "office_bench: no first-start note in the helper's profile to give the converting office" >&2
    exit 1
  fi
  if ! grep -q 'oor:name="ooSetupLastVersion"' "$modifications"; then
    awk -v note="$note" '/<\/oor:items>/ { print note } { print }' "$modifications" > "$work/xcu"
    mv "$work/xcu" "$modifications"
  fi
  timed convert "$work/warm.txt" "$lo/warm"

  echo "office_bench: $n entries, $count lines in all; export = vellomar-office, convert = soffice --convert-to doc"
  # Alternating, so that a drift of the machine's load falls on both sides alike.
  for r in 1 2 3; do
    rm -rf "$work/out.Doc" "$lo/out"
    if [ $((r % 2)) = 1 ]; then
      timed convert_once; convert_times+=("$took") convert_cpus+=("$cpu")
      timed export_once; export_times+=("$took") export_cpus+=("$cpu")
    else
      timed export_once; export_times+=("$took") export_cpus+=("$cpu")
      timed convert_once; convert_times+=("$took") convert_cpus+=("$cpu")
    fi
    awk -v r="$r" -v e="${export_times[-1]}" -v ec="${export_cpus[-1]}" \
      -v c="${convert_times[-1]}" -v cc="${convert_cpus[-1]}" '
      /^timing:/ { t[$2] = $(NF - 1) }
      END { printf "round %d: export %6.2f s, cpu %6.2f s (connect %.1f, insert %.1f, save %.1f)" \
                   "  convert %6.2f s, cpu %6.2f s\n", r, e, ec, t["connected"], t["insert"], t["store"], c, cc }' \
      "$work/timing"
  done

  # The documents of the last round, once, untimed: both Word 97, both holding every line.
  local doc
  for doc in "$work/out.Doc" "$lo/out/lines.doc"; do
    if [ ! -f "$doc" ] || ! is_word97 "$doc"; then
      echo "office_bench: $doc is not a Word 97 document" >&2
      exit 1
    fi
  done
  text_of "$work/out.Doc" export
  text_of "$lo/out/lines.doc" convert
  # The export ends every line with a paragraph end, so its document ends with an empty
  # paragraph, as the same text does in Word; the converted text file has none.
  { cat "$work/lines.txt"; echo; } > "$work/lines.export.txt"
  cp "$work/lines.txt" "$work/lines.convert.txt"
  for doc in export convert; do
    if ! cmp -s "$work/lines.$doc.txt" "$work/$doc.txt"; then
      echo "office_bench: the $doc document does not hold the $count lines as written" \
        "($(wc -l < "$work/$doc.txt") read back)" >&2
      diff "$work/lines.$doc.txt" "$work/$doc.txt" | head -5 >&2
      exit 1
    fi
  done
  echo "office_bench: both documents are Word 97 and read back as the $count lines"

  local e c
  e=$(median "${export_cpus[@]}")
  c=$(median "${convert_cpus[@]}")
  echo "office_bench: cpu medians: export $e s, convert $c s, ratio $(ratio_of "$e" "$c")"
  e=$(median "${export_times[@]}")
  c=$(median "${convert_times[@]}")
  printf 'OFFICE lines=%d export_s=%.2f convert_s=%.2f ratio=%s\n' "$n" "$e" "$c" "$(ratio_of "$e" "$c")"
}

echo "office_bench: $("$soffice" --version 2>/dev/null | head -1), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ $compare = 1 ]; then
  compare "${sizes[0]}"
  exit 0
fi
for n in "${sizes[@]}"; do
  run export "$n"
  if [ $windowed = 1 ]; then
    VELLOMAR_OFFICE_WINDOWED=1 run windowed "$n"
  fi
done
