#!/usr/bin/env bash
# vellomar-cli against find on the benchmark tree of bench/run.sh (a million files), warm cache,
# alternating rounds, medians:
#   find ROOT -type f -printf '%m %s %p\n' >/dev/null
#   vellomar-cli index ROOT -o /dev/null                    (the index lines)
#   vellomar-cli index ROOT --format jsonl -o /dev/null     (the snapshot)
# then the diff of two snapshots of that tree that differ in 1,000 files: the second is the
# first with 250 files removed, 250 added, 250 grown by a byte and 250 moved (same device,
# inode and size under a new name), so the shared tree itself is never changed.
#
# usage: bench/cli.sh [--build-dir DIR] [--root DIR] [--rounds N] [--files N] [--no-build]
#   --max-index R, --max-jsonl R   ratio targets against find (default 0.8 and 1.0)
#   --max-diff-s S, --max-diff-mb M   diff targets (default 3 s and 600 MB)
# Times are wall-clock times of whole processes; CPU times (user + system) are shown beside
# them because a shared machine disturbs them less. The last line is machine-readable.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

max_index=0.8 max_jsonl=1.0 max_diff_s=3 max_diff_mb=600
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --max-index) max_index=$2; shift 2 ;;
    --max-jsonl) max_jsonl=$2; shift 2 ;;
    --max-diff-s) max_diff_s=$2; shift 2 ;;
    --max-diff-mb) max_diff_mb=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 1 ]; then echo "bench: --rounds must be at least 1" >&2; exit 2; fi

bench_build "$build_dir" "$do_build" vellomar-cli make_tree
cli=$build_dir/ui/vellomar-cli
make_tree=$build_dir/bench/make_tree
for p in "$cli" "$make_tree"; do
  [ -x "$p" ] || { echo "bench: $p is missing (build it or drop --no-build)" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "bench: needs /usr/bin/time (package time)" >&2; exit 1; }

echo "bench: tree $root ($files files)"
"$make_tree" "$root" --files "$files"

work=$(mktemp -d /tmp/vellomar-cli-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
verdict() { awk -v v="$1" -v m="$2" 'BEGIN { print (v <= m ? "met" : "MISSED") }'; }

# Runs a command; sets wall and cpu (seconds) and mb (peak resident memory). `ok` lists the
# exit statuses that are not a failure.
run_find() { timed 0 find "$root" -type f -printf '%m %s %p\n'; }
run_index() { timed 0 "$cli" index "$root" -q -o /dev/null; }
run_jsonl() { timed 0 "$cli" index "$root" -q --format jsonl -o /dev/null; }

echo "bench: load before measuring: $(uptime)"
echo "bench: warming the cache (one run of each, not counted)"
run_find; run_index; run_jsonl

find_t=() index_t=() jsonl_t=() find_c=() index_c=() jsonl_c=() index_mb=0 jsonl_mb=0
for ((r = 1; r <= rounds; r++)); do
  run_index; index_t+=("$wall"); index_c+=("$cpu"); index_mb=$(( mb > index_mb ? mb : index_mb ))
  line=$(printf 'round %d: index %6.2f s (cpu %5.2f, %d MB)' "$r" "$wall" "$cpu" "$mb")
  run_jsonl; jsonl_t+=("$wall"); jsonl_c+=("$cpu"); jsonl_mb=$(( mb > jsonl_mb ? mb : jsonl_mb ))
  line+=$(printf '   jsonl %6.2f s (cpu %5.2f, %d MB)' "$wall" "$cpu" "$mb")
  run_find; find_t+=("$wall"); find_c+=("$cpu")
  printf '%s   find %6.2f s (cpu %5.2f)\n' "$line" "$wall" "$cpu"
done
find_med=$(median "${find_t[@]}") index_med=$(median "${index_t[@]}") jsonl_med=$(median "${jsonl_t[@]}")
index_ratio=$(ratio_of "$index_med" "$find_med") jsonl_ratio=$(ratio_of "$jsonl_med" "$find_med")
index_cpu_ratio=$(ratio_of "$(median "${index_c[@]}")" "$(median "${find_c[@]}")")
jsonl_cpu_ratio=$(ratio_of "$(median "${jsonl_c[@]}")" "$(median "${find_c[@]}")")
echo "median: find $find_med s; index $index_med s (ratio $index_ratio, cpu ratio $index_cpu_ratio);" \
  "jsonl $jsonl_med s (ratio $jsonl_ratio, cpu ratio $jsonl_cpu_ratio)"

echo "bench: two snapshots 1,000 files apart"
"$cli" index "$root" -q --format jsonl -o "$work/old.jsonl"
python3 - "$work/old.jsonl" "$work/new.jsonl" <<'PY'
import json, sys
src, dst = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    lines = f.readlines()
files = [i for i, l in enumerate(lines) if l.startswith('{"type":"file"')]
step = len(files) // 1000
picked = [files[k * step] for k in range(1000)]
top_ino = max(json.loads(lines[i])["ino"] for i in picked) + 10**9
out = list(lines)
for n, i in enumerate(picked):
    rec = json.loads(lines[i])
    kind = n % 4
    if kind == 0:    # removed
        out[i] = None
    elif kind == 1:  # grown by a byte
        rec["size"] += 1
        out[i] = json.dumps(rec, ensure_ascii=False) + "\n"
    elif kind == 2:  # moved
        rec["path"] += ".moved"
        rec.pop("path_base64", None)
        out[i] = json.dumps(rec, ensure_ascii=False) + "\n"
    else:            # a new file beside it
        rec["path"] += ".added"
        rec.pop("path_base64", None)
        rec["ino"] = top_ino + n
        out[i] = lines[i] + json.dumps(rec, ensure_ascii=False) + "\n"
with open(dst, "w", encoding="utf-8") as f:
    f.writelines(l for l in out if l is not None)
PY
echo "bench: snapshot $(du -m "$work/old.jsonl" | cut -f1) MB, $(wc -l <"$work/old.jsonl") lines"
diff_t=() diff_mb=0
for ((r = 1; r <= rounds; r++)); do
  timed "1" "$cli" diff "$work/old.jsonl" "$work/new.jsonl"
  diff_t+=("$wall"); diff_mb=$(( mb > diff_mb ? mb : diff_mb ))
  printf 'round %d: diff %6.2f s (cpu %5.2f, %d MB): %s\n' "$r" "$wall" "$cpu" "$mb" "$(tail -n 1 "$work/out")"
done
diff_med=$(median "${diff_t[@]}")
echo "median: diff $diff_med s, peak $diff_mb MB"

echo "targets: index <= ${max_index}x find $(verdict "$index_ratio" "$max_index"); jsonl <= ${max_jsonl}x find" \
  "$(verdict "$jsonl_ratio" "$max_jsonl"); diff <= $max_diff_s s $(verdict "$diff_med" "$max_diff_s");" \
  "diff <= $max_diff_mb MB $(verdict "$diff_mb" "$max_diff_mb")"
echo "SUMMARY rounds=$rounds files=$files find_median_s=$find_med index_median_s=$index_med index_ratio=$index_ratio" \
  "index_cpu_ratio=$index_cpu_ratio index_peak_mb=$index_mb jsonl_median_s=$jsonl_med jsonl_ratio=$jsonl_ratio" \
  "jsonl_cpu_ratio=$jsonl_cpu_ratio jsonl_peak_mb=$jsonl_mb diff_median_s=$diff_med diff_peak_mb=$diff_mb"
