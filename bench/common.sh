# Shared by the benchmark scripts (sourced, from the repository's top folder).

# Defaults both benchmarks share; the options bench_shared_option reads change them.
build_dir= root=/tmp/vellomar-bench-tree rounds=5 files=1000000 do_build=1

# Reads an option both benchmarks take (--build-dir, --root, --rounds, --files, --no-build)
# from "$@"; sets `taken` to how many arguments it used, 0 when "$1" is none of them.
bench_shared_option() {
  taken=2
  case $1 in
    --build-dir) build_dir=${2-} ;;
    --root) root=${2-} ;;
    --rounds) rounds=${2-} ;;
    --files) files=${2-} ;;
    --no-build) do_build=0; taken=1 ;;
    *) taken=0 ;;
  esac
  if [ "$taken" = 2 ] && [ $# -lt 2 ]; then echo "bench: $1 needs a value" >&2; exit 2; fi
}

# Builds `targets...` in Release with the benchmarks on: in build/bench (the "bench" preset)
# when `dir` is empty, else in `dir`; with do_build=0 only sets build_dir. Sets build_dir.
bench_build() {
  local dir=$1 do_build=$2; shift 2
  # The machine may be shared: build with two jobs unless told otherwise.
  local jobs=${JOBS:-2}
  [ "$do_build" = 1 ] && tools/deps.sh build
  if [ -z "$dir" ]; then
    build_dir=build/bench
    if [ "$do_build" = 1 ]; then
      echo "bench: building the bench preset ($build_dir)"
      cmake --preset bench >/dev/null
      cmake --build --preset bench -j "$jobs" --target "$@"
    fi
  else
    build_dir=$dir
    if [ "$do_build" = 1 ]; then
      echo "bench: building in $build_dir"
      cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLOMAR_BUILD_BENCH=ON \
        -DVELLOMAR_BUILD_UI=ON -DVELLOMAR_BUILD_TESTS=OFF >/dev/null
      cmake --build "$build_dir" -j "$jobs" --target "$@"
    fi
  fi
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio_of() { awk -v e="$1" -v f="$2" 'BEGIN { printf "%.2f", e / f }'; }

# Runs a command with its output in $work/out and $work/err, and sets wall, user, sys (seconds),
# cpu (user + sys) and mb (peak resident) from /usr/bin/time. `ok` lists the exit statuses
# that count as success ("0", "0 1"); any other ends the benchmark. Needs $work.
timed() {
  local ok=$1; shift
  local rc=0
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || rc=$?
  if [[ " $ok " != *" $rc "* ]]; then echo "bench: '$*' failed ($rc)" >&2; cat "$work/err" >&2; exit 1; fi
  # The last line: a failing command gets a line of its own before it.
  read -r wall user sys kb < <(tail -n 1 "$work/time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  mb=$(( kb / 1024 ))
}
