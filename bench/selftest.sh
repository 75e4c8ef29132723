#!/usr/bin/env bash
# Checks that the benchmark programs measure what they claim, on a small odd tree:
#   - the walker lists exactly what find lists (every entry but folders, its mode, size and
#     path), on 1 and 2 threads, with and without the attribute listing, also when it runs
#     out of descriptors and has to open folders by their paths;
#   - the window benchmark ends with the list's last row shown, and reports a root it cannot
#     index instead of waiting for a box nobody closes.
#   bench/selftest.sh WALKER [WINDOW_BENCH]
set -euo pipefail
walker=$1 window=${2:-}
work=$(mktemp -d /tmp/vellomar-bench-selftest.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }

# Names with blanks, Chinese and a trailing dot; links to a file and to a folder (neither
# followed); a FIFO; a chain deeper than the breadth of any level; a level wider than the
# descriptors the last case allows, each folder with a subfolder that must be opened
# relative to it.
t=$work/tree
mkdir -p "$t/a b/中文 目录" "$t/empty" "$t/x."
touch "$t/top.txt" "$t/a b/file one.doc" "$t/a b/中文 目录/报告.txt" "$t/x./y."
printf 'twelve bytes' >"$t/a b/sized"
chmod 600 "$t/a b/sized"
ln -s ../top.txt "$t/a b/link"
ln -s "a b" "$t/folder link"
mkfifo "$t/pipe"
deep=$t/deep
for i in $(seq 1 40); do deep=$deep/d$i; done
mkdir -p "$deep" && touch "$deep/bottom.txt"
for i in $(seq 1 120); do mkdir -p "$t/wide/w$i/inner" && touch "$t/wide/w$i/inner/f"; done
# Attributes on two files; the listing follows links, as the program's own does, so the link
# to one of them counts too.
xattrs=0
if setfattr -n user.test -v 1 "$t/top.txt" 2>/dev/null && setfattr -n user.test -v 2 "$t/a b/sized"; then xattrs=3; fi

(cd "$work" && find "$t" ! -type d -printf '%m %s %p\n' | LC_ALL=C sort >expected)
files=$(wc -l <"$work/expected")

# threads, options, descriptor limit (empty: as inherited)
cases=(
  "1 '' ''"
  "2 '' ''"
  "1 --xattr ''"
  "2 --xattr ''"
  "1 '' 24"
  "2 --xattr 24"
)
for c in "${cases[@]}"; do
  eval "set -- $c"
  threads=$1 opt=$2 limit=$3
  name="walker --threads $threads $opt${limit:+ (ulimit -n $limit)}"
  # shellcheck disable=SC2086
  if ! (if [ -n "$limit" ]; then ulimit -n "$limit"; fi; exec "$walker" "$t" --threads "$threads" $opt --print) \
    >"$work/out" 2>"$work/result"; then
    fail "$name exited with an error: $(cat "$work/result")"
    continue
  fi
  result=$(grep '^RESULT ' "$work/result" || true)
  LC_ALL=C sort "$work/out" >"$work/got"
  if ! cmp -s "$work/expected" "$work/got"; then
    fail "$name lists other lines than find:"
    diff "$work/expected" "$work/got" | head -n 10 >&2 || true
  fi
  [ "$(field files "$result")" = "$files" ] || fail "$name counts $(field files "$result") files, not $files: $result"
  [ "$(field errors "$result")" = 0 ] || fail "$name reports errors: $result"
  want_x=0
  [ -z "$opt" ] || want_x=$xattrs
  [ "$(field xattr_files "$result")" = "$want_x" ] || fail "$name finds attributes on $(field xattr_files "$result") files, not $want_x"
done

if [ -n "$window" ]; then
  export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$work/runtime"
  if result=$(timeout 120 "$window" "$t" 2>"$work/err"); then
    [ "$(field last_visible "$result")" = 1 ] || fail "window_bench did not show the last row: $result"
    [ "$(field rows "$result")" -gt 1 ] || fail "window_bench shows no index: $result"
    [ "$(field show_s "$result")" != -1 ] || fail "window_bench has no show time: $result"
  else
    fail "window_bench failed on the tree: $(cat "$work/err")"
  fi
  rc=0
  timeout 120 "$window" "$work/no such folder" >/dev/null 2>"$work/err" || rc=$?
  [ "$rc" = 1 ] || fail "window_bench on a missing root ended with $rc, not 1 (124: it waited): $(cat "$work/err")"
fi

if [ "$failures" -gt 0 ]; then echo "$failures failures" >&2; exit 1; fi
echo "bench self-test passed ($files entries, ${#cases[@]} walker cases${window:+, the window benchmark})"
