#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: once in the normal
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (engine and output).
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

echo "test: building the normal build (build/default)"
cmake --preset default -DVELLOMAR_BUILD_TESTS=ON -DVELLOMAR_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"
echo "test: running all tests"
ctest --preset default -j "$jobs" --no-tests=error
