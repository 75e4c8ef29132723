#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each of them, after every saved input under fuzz/corpus/<target>/.
#
#   tools/fuzz.sh [--smoke [SECONDS]] [--runs N] [TARGET...]
#
#   --smoke [S]  the saved inputs, then S seconds of fuzzing per target (default 5); new inputs
#                go to a scratch folder that is emptied first, so each smoke run is the same.
#   --runs N     N executions per target (default 10000000: the long run); new inputs are
#                kept in <build>/fuzz-work/<target> and reused by the next long run.
#   TARGET...    only these targets (default: all).
#
# Environment: FUZZ_BUILD_DIR (default build/fuzz), FUZZ_JOBS (build jobs, default nproc).
# A failing input is written to <build>/fuzz-artifacts/<target>/; the log of each target is
# <build>/fuzz-logs/<target>.log. To keep a failing input as a regression case, copy it to
# fuzz/corpus/<target>/ under a name that says what it broke.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=long
runs=10000000
seconds=5
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke)
      mode=smoke
      if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --runs)
      [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "fuzz: --runs needs a number" >&2; exit 2; }
      mode=long; runs=$2; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

all_targets=(path_services_fuzzer matches_file_type_fuzzer dos_attributes_fuzzer display_name_fuzzer
             html_index_builder_fuzzer)
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz: no target $t (${all_targets[*]})" >&2; exit 2; }
done

build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

tools/deps.sh test
echo "fuzz: building the fuzz targets ($build)"
# Only the engine and output libraries and the targets: no window, tests or office helper.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DVELLOMAR_BUILD_FUZZ=ON -DVELLOMAR_BUILD_UI=OFF -DVELLOMAR_BUILD_TESTS=OFF \
      -DVELLOMAR_BUILD_BENCH=OFF -DVELLOMAR_BUILD_OFFICE=OFF >/dev/null
cmake --build "$build" --target vellomar_fuzzers -j "$jobs"

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

mkdir -p "$build/fuzz-logs"
failed=()
if [ "$mode" = smoke ]; then
  echo "fuzz: smoke run, saved inputs and ${seconds}s per target"
else
  echo "fuzz: long run, $runs executions per target"
fi
printf 'fuzz: %-26s %12s %9s %7s %7s  %s\n' target executions seconds cov ft result
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  [ "$mode" = smoke ] && rm -rf "$work"
  mkdir -p "$work" "$artifacts" "fuzz/corpus/$t"
  args=(-print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  if [ "$mode" = smoke ]; then args+=(-max_total_time="$seconds"); else args+=(-runs="$runs"); fi
  # The page's cost grows with its text and the fuzzer favours long inputs; 1 KB still holds
  # dozens of lines, and keeps a 10-million run under two hours (≈ 1,600 inputs a second here).
  [ "$t" = html_index_builder_fuzzer ] && args+=(-max_len=1024)

  start=$(date +%s%N)
  result=ok
  "$build/fuzz/$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || result=FAILED
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  elapsed=$(printf '%d.%d' $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100)))

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf 'fuzz: %-26s %12s %9s %7s %7s  %s\n' "$t" "${executions:-?}" "$elapsed" "${cov:-?}" "${ft:-?}" "$result"
  if [ "$result" != ok ]; then
    failed+=("$t")
    # The broken property or the sanitizer's report, and where libFuzzer saved the input.
    grep -E -A4 'property broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' "$log" |
      grep -v -E '^ +#[0-9]' | head -n 30 || true
    grep -E 'Test unit written to' "$log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (logs in $build/fuzz-logs)"
  exit 1
fi
echo "fuzz: all targets passed"
