#!/usr/bin/env bash
# vellomar-cli diff on snapshots of long paths: peak memory against the bytes of the paths read.
# Writes three snapshots of N files each with paths of B bytes (default 1,000,000 of 4,096):
# BIG, OTHER (the same count, every path different) and EMPTY (no file), then runs
#   vellomar-cli diff BIG EMPTY  >/dev/null     (every file removed)
#   vellomar-cli diff BIG OTHER  >/dev/null     (every file removed and every one added)
# and prints wall time, peak resident memory and that peak over the path bytes read.
# The diff keeps each path once, in blocks that never move, and streams its output: the peak
# stays near 1x the path bytes plus about 64 bytes a file, where building the whole output in
# memory and copying every path needed several times that. Measured on the shared two-core
# machine (24 GB, no swap), 1,000,000 paths of 4,096 bytes: BIG vs EMPTY peaked at 4,151 MB
# for 4,096 MB of paths (1.01x), BIG vs OTHER at 8,238 MB for 8,192 MB (1.01x).
#
# usage: bench/diff_memory.sh [--build-dir DIR] [--dir DIR] [--files N] [--path-bytes B] [--no-build]
# DIR (default /tmp/vellomar-bench-diff) needs about 2 x N x (B + 200) bytes of disk.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

dir=/tmp/vellomar-bench-diff path_bytes=4096
while [ $# -gt 0 ]; do
  bench_shared_option "$@"
  if [ "$taken" -gt 0 ]; then shift "$taken"; continue; fi
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --path-bytes) path_bytes=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done

bench_build "$build_dir" "$do_build" vellomar-cli
cli=$build_dir/ui/vellomar-cli
[ -x "$cli" ] || { echo "bench: $cli is missing (build it or drop --no-build)" >&2; exit 1; }
mkdir -p "$dir"

python3 - "$cli" "$dir" "$files" "$path_bytes" <<'PY'
import os, sys, time

cli, folder, files, path_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
header = '{"type":"snapshot","version":2,"root":"/bench"}\n'
summary = '{"type":"summary","folders":1,"files":%d,"unreadable":0,"line":""}\n'

def write(name, count, tag):
    # Kept for the next run: the name holds the sizes, and only a whole file gets the name.
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return path
    with open(path + '.part', 'w', buffering=1 << 22) as out:
        out.write(header)
        out.write('{"type":"folder","path":".","size":0,"mtime":"2024-01-01T00:00:00.000000000Z",'
                  '"attributes":["directory"],"dev":1,"ino":1,"line":""}\n')
        for i in range(count):
            stem = '%s%09d/' % (tag, i)
            p = stem + 'x' * (path_bytes - len(stem))
            out.write('{"type":"file","path":"%s","size":1,"mtime":"2024-01-01T00:00:00.000000000Z",'
                      '"attributes":["archive"],"dev":1,"ino":%d,"line":""}\n' % (p, i + 2))
        out.write(summary % count)
    os.rename(path + '.part', path)
    return path

big = write('big-%d-%d.jsonl' % (files, path_bytes), files, 'a')
other = write('other-%d-%d.jsonl' % (files, path_bytes), files, 'b')
empty = write('empty.jsonl', 0, 'c')
path_mb = files * path_bytes / 1e6

def run(a, b):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execv(cli, [cli, 'diff', a, b])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss / 1e3

results = []
for label, a, b, read_mb in (('big vs empty', big, empty, path_mb), ('big vs other', big, other, 2 * path_mb)):
    code, seconds, peak = run(a, b)
    ratio = peak / read_mb if read_mb else 0
    print('%-13s status %d  %7.1f s  peak %9.0f MB  paths read %9.0f MB  peak/paths %.2f'
          % (label, code, seconds, peak, read_mb, ratio))
    results.append('%s=%.2f' % (label.replace(' ', '_'), ratio))
print('diff_memory files=%d path_bytes=%d %s' % (files, path_bytes, ' '.join(results)))
PY
