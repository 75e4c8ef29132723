#!/usr/bin/env bash
# The catalog over several disks: N ext4 images (root only: loop mounts), each with a generated
# tree of --files files (bench/make_tree), figures side by side in one run, warm cache:
#   each disk: vellomar-cli index --format jsonl -o FILE against catalog add (sums over the disks)
#   the catalog: its volumes (one per disk, by UUID), its size per entry
#   search, first 100 hits, over every disk; then with half of the disks unmounted (offline)
#
# usage: bench/catalog_volumes.sh [--build-dir DIR] [--files N] [--volumes N] [--no-build]
#   (defaults: the "bench" preset, 100000 files, 10 volumes; about 200 MB of /tmp a volume)
# The last line is machine-readable.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

files=100000
volumes=10
while [ $# -gt 0 ]; do
  case $1 in
    --volumes) volumes=${2-}; shift 2; continue ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
  esac
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  sed -n '2,11p' "$0" >&2; exit 2
done
[ "$(id -u)" = 0 ] || { echo "bench: loop mounts need root" >&2; exit 1; }
bench_build "$build_dir" "$do_build" vellomar-cli make_tree
cli=$build_dir/ui/vellomar-cli
make_tree=$build_dir/bench/make_tree

work=$(mktemp -d /tmp/vellomar-catalog-volumes.XXXXXX)
cleanup() {
  for m in "$work"/m*; do mountpoint -q "$m" && umount "$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
cat=$work/catalog.sqlite

for i in $(seq 1 "$volumes"); do
  truncate -s 256M "$work/disk$i.img"
  mkfs.ext4 -q -F -m 0 -N $(( files * 12 / 10 + 10000 )) -L "BENCH$i" "$work/disk$i.img"
  mkdir -p "$work/m$i"
  mount -o loop "$work/disk$i.img" "$work/m$i"
  "$make_tree" "$work/m$i/tree" --files "$files" >/dev/null
done
echo "bench: $volumes volumes of $files files; load before measuring: $(uptime)"

index_s=0 add_s=0 add_mb=0
for i in $(seq 1 "$volumes"); do
  "$cli" index "$work/m$i/tree" -q --format jsonl -o "$work/warm.jsonl"   # warms the cache
  timed 0 "$cli" index "$work/m$i/tree" -q --format jsonl -o "$work/snap.jsonl"
  index_s=$(awk -v a="$index_s" -v b="$wall" 'BEGIN { print a + b }')
  timed 0 "$cli" catalog add "$work/m$i/tree" -q --catalog "$cat"
  add_s=$(awk -v a="$add_s" -v b="$wall" 'BEGIN { print a + b }')
  [ "$mb" -gt "$add_mb" ] && add_mb=$mb
done
printf 'add, %d volumes %7.2f s (peak %d MB)   index --format jsonl %7.2f s   ratio %s\n' \
  "$volumes" "$add_s" "$add_mb" "$index_s" "$(ratio_of "$add_s" "$index_s")"
known=$("$cli" catalog list --catalog "$cat" | grep -c online || true)
entries=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM node').fetchone()[0])" "$cat")
size=$(python3 -c "import sqlite3,sys,os; c=sqlite3.connect(sys.argv[1]); c.execute('PRAGMA wal_checkpoint(TRUNCATE)'); c.close(); print(os.path.getsize(sys.argv[1]))" "$cat")
printf 'catalog: %d volumes online, %d entries, %.0f bytes an entry\n' "$known" "$entries" "$(awk -v s="$size" -v n="$entries" 'BEGIN { print s / n }')"

search() {
  local line=
  for text in 会议纪要 minutes 报告 7 Qz; do
    timed 0 "$cli" catalog search "$text" --limit 100 --catalog "$cat"
    line+=$(printf '  "%s" %.3f s (%d hits, %d offline)' "$text" "$wall" "$(wc -l <"$work/out")" "$(grep -c offline "$work/out" || true)")
  done
  echo "$line"
}
echo "search, first 100 hits, every volume online:$(search)"
for i in $(seq 1 $(( volumes / 2 ))); do umount "$work/m$i"; done
offline=$("$cli" catalog list --catalog "$cat" | grep -c offline || true)
echo "search, first 100 hits, $offline volumes offline:$(search)"
echo "bench: load after: $(uptime)"
echo "VOLUMES volumes=$volumes files=$files add_s=$add_s index_s=$index_s add_mb=$add_mb entries=$entries size=$size offline=$offline"
