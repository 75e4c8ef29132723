#!/usr/bin/env bash
# The catalog's speed and size on a generated tree (bench/make_tree; default 1,000,000 files),
# figures side by side in one run, warm cache:
#   catalog add  against  vellomar-cli index --format jsonl -o FILE   (time, peak memory)
#   a rescan with nothing changed, then one with 1 % of the files grown: time and file growth
#   the catalog's size per entry, with and without its search index
#   search, first 100 hits, for a 3+ character and for a 1 and a 2 character text, over the
#   bench's catalog and over one of --copies times as many entries
#   diff of two scans; export of a scan to text against vellomar-cli index -o FILE.txt and
#   against the window's text save of the same lines (vellomar_bench --save-text)
#
# usage: bench/catalog.sh [--build-dir DIR] [--root DIR] [--files N] [--copies K] [--no-build]
#   (--rounds is taken and ignored: each figure is one run.) The tree is the bench's own
#   (default /tmp/vellomar-catalog-bench-tree): the 1 % change is made in it.
#   --copies K (default 10; 0 leaves it out): the large catalog for the search is the first
#   scan's catalog with its tree copied K-1 times more in SQL (new trees of the same volume,
#   each with a scan of its own, every node and version copied, the copies' names put in the
#   search index as an add puts them): K x --files entries, as K disks of the same tree would
#   give. Its build time and size are printed. It takes about 150 bytes an entry in /tmp.
# The last line is machine-readable.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

root=/tmp/vellomar-catalog-bench-tree
copies=10
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --copies) copies=${2-}; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) sed -n '2,21p' "$0" >&2; exit 2 ;;
  esac
done

bench_build "$build_dir" "$do_build" vellomar-cli make_tree vellomar_bench
cli=$build_dir/ui/vellomar-cli
make_tree=$build_dir/bench/make_tree
engine=$build_dir/bench/vellomar_bench
for p in "$cli" "$make_tree" "$engine"; do
  [ -x "$p" ] || { echo "bench: $p is missing (build it or drop --no-build)" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "bench: needs /usr/bin/time (package time)" >&2; exit 1; }

echo "bench: tree $root ($files files)"
"$make_tree" "$root" --files "$files"
work=$(mktemp -d /tmp/vellomar-catalog-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat=$work/catalog.sqlite

size_of() { stat -c %s "$1"; }
# The catalog in one file (its write-ahead log folded in) and its size.
settled_size() { python3 -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('PRAGMA wal_checkpoint(TRUNCATE)'); c.close()" "$cat"; size_of "$cat"; }

echo "bench: load before measuring: $(uptime)"
"$cli" index "$root" -q --format jsonl -o "$work/warm.jsonl"   # warms the cache
timed 0 "$cli" index "$root" -q --format jsonl -o "$work/snap.jsonl"; jsonl_s=$wall; jsonl_mb=$mb
timed 0 "$cli" catalog add "$root" -q --catalog "$cat"; add_s=$wall; add_mb=$mb
first_size=$(settled_size)
entries=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM node').fetchone()[0])" "$cat")
printf 'add       %7.2f s %5d MB   index --format jsonl %7.2f s %5d MB   ratio %s\n' \
  "$add_s" "$add_mb" "$jsonl_s" "$jsonl_mb" "$(ratio_of "$add_s" "$jsonl_s")"

timed 0 "$cli" catalog add "$root" -q --catalog "$cat"; same_s=$wall; same_mb=$mb
same_size=$(settled_size)
printf 'rescan, nothing changed %7.2f s %5d MB (ratio %s to jsonl), file %d -> %d bytes\n' \
  "$same_s" "$same_mb" "$(ratio_of "$same_s" "$jsonl_s")" "$first_size" "$same_size"

# 1 % of the files grown by a byte, spread over the tree.
python3 - "$work/snap.jsonl" "$root" <<'PY'
import json, os, sys, base64
snap, root = sys.argv[1], sys.argv[2]
files = []
with open(snap, encoding="utf-8") as f:
    for line in f:
        if line.startswith('{"type":"file"'):
            rec = json.loads(line)
            p = base64.b64decode(rec["path_base64"]) if "path_base64" in rec else rec["path"].encode()
            files.append(p)
for p in files[::100]:
    with open(os.path.join(root.encode(), p), "ab") as out:
        out.write(b"x")
PY
timed 0 "$cli" catalog add "$root" -q --catalog "$cat"; changed_s=$wall
changed_size=$(settled_size)
growth=$(awk -v a="$same_size" -v b="$changed_size" 'BEGIN { printf "%.2f", 100 * (b - a) / a }')
printf 'rescan, 1 %% changed   %7.2f s, file grows %s %%\n' "$changed_s" "$growth"

c=$work/one.sqlite
"$cli" catalog add "$root" -q --catalog "$c"
one_size=$(python3 -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('PRAGMA wal_checkpoint(TRUNCATE)'); c.execute('VACUUM'); c.close()" "$c"; size_of "$c")
big=$work/big.sqlite
if [ "$copies" -gt 0 ]; then cp "$c" "$big"; fi
python3 - "$c" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("DROP TRIGGER node_unindexed"); c.execute("DROP TABLE name_index")
c.commit(); c.execute("VACUUM"); c.close()
PY
bare_size=$(size_of "$c")
printf 'size per entry (one scan, %d entries): %.0f bytes with the search index, %.0f without\n' \
  "$entries" "$(awk -v s="$one_size" -v n="$entries" 'BEGIN { print s / n }')" \
  "$(awk -v s="$bare_size" -v n="$entries" 'BEGIN { print s / n }')"

search_line=
# 3+ characters through the index; 1 and 2 characters by reading names; "Qz" has no hit, so it reads them all.
for text in 会议纪要 minutes 报告 7 Qz; do
  timed 0 "$cli" catalog search "$text" --limit 100 --catalog "$cat"
  search_line+=$(printf '  "%s" %.3f s (%d hits)' "$text" "$wall" "$(wc -l <"$work/out")")
done
echo "search, first 100 hits:$search_line"

big_line=
if [ "$copies" -gt 1 ]; then
  start=$(date +%s.%N)
  python3 bench/copy_catalog.py "$big" "$copies"
  big_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
  big_entries=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM node').fetchone()[0])" "$big")
  echo "large catalog: $big_entries entries in $copies trees, built in $big_s s, $(( $(size_of "$big") / 1048576 )) MB"
  for text in 会议纪要 minutes 报告 7 Qz; do
    timed 0 "$cli" catalog search "$text" --limit 100 --catalog "$big"
    big_line+=$(printf '  "%s" %.3f s (%d hits)' "$text" "$wall" "$(wc -l <"$work/out")")
  done
  echo "search over $big_entries entries, first 100 hits:$big_line"
  rm -f "$big" "$big-wal" "$big-shm"
fi

timed "0 1" "$cli" catalog diff 1 3 --catalog "$cat"; diff_s=$wall; diff_mb=$mb
printf 'diff of two scans %7.2f s %5d MB (%d lines)\n' "$diff_s" "$diff_mb" "$(wc -l <"$work/out")"
timed 0 "$cli" catalog export 3 -o "$work/export.txt" --catalog "$cat"; export_s=$wall; export_mb=$mb
timed 0 "$cli" index "$root" -q -o "$work/index.txt"; index_s=$wall
cmp -s "$work/export.txt" "$work/index.txt" && same=same || same=DIFFERENT
# The window's text save of the same lines: the engine's run, then the save alone.
"$engine" "$root" --save-text "$work/window.txt" >"$work/engine.out"
save_s=$(grep -o 'save_text_s=[0-9.]*' "$work/engine.out" | cut -d= -f2)
printf 'export to text %7.2f s %5d MB   index -o text %7.2f s   ratio %s   (%s bytes)   window text save %.2f s, ratio %s\n' \
  "$export_s" "$export_mb" "$index_s" "$(ratio_of "$export_s" "$index_s")" "$same" "$save_s" "$(ratio_of "$export_s" "$save_s")"
echo "bench: load after: $(uptime)"
echo "CATALOG files=$files add_s=$add_s jsonl_s=$jsonl_s add_mb=$add_mb jsonl_mb=$jsonl_mb rescan_s=$same_s" \
  "changed_s=$changed_s growth_pct=$growth entry_bytes=$(( one_size / entries ))" \
  "entry_bytes_noindex=$(( bare_size / entries )) diff_s=$diff_s export_s=$export_s index_text_s=$index_s" \
  "window_save_s=$save_s"
