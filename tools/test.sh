#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: once in the normal
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (engine and output), and
# the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "test: building the sanitizer build (build/asan)"
# Options are given explicitly: an earlier tools/run.sh may have turned the tests off in the cache.
cmake --preset asan -DVELLOMAR_BUILD_TESTS=ON >/dev/null
cmake --build --preset asan -j "$jobs"
echo "test: running the tests under ASan/UBSan"
ASAN_OPTIONS=detect_leaks=1 ctest --preset asan -j "$jobs" --no-tests=error

# The fuzz targets on their saved inputs and a few seconds of new ones each (tools/fuzz.sh
# --runs N for a long run). Before the normal build, so CTest's summary stays the last line.
echo "test: fuzz smoke run (build/fuzz)"
FUZZ_JOBS="$jobs" tools/fuzz.sh --smoke 4

echo "test: building the normal build (build/default)"
cmake --preset default -DVELLOMAR_BUILD_TESTS=ON -DVELLOMAR_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"
echo "test: running all tests"
ctest --preset default -j "$jobs" --no-tests=error
