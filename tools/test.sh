#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: once in the normal
# build, once with AddressSanitizer and UndefinedBehaviorSanitizer (engine and output), the
# fuzz targets briefly, and the Debian package's install check.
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

# The Debian package: built, linted, installed with apt, tried and purged again (it needs root
# or sudo; VELLOMAR_PACKAGE_CHECK=0 leaves it out). Also before the normal build, for the same
# reason as the fuzz run: CTest's summary stays the last thing said.
if [ "${VELLOMAR_PACKAGE_CHECK:-1}" != 0 ]; then
  echo "test: Debian package check (build/package)"
  tools/package-check.sh
fi

echo "test: building the normal build (build/default)"
cmake --preset default -DVELLOMAR_BUILD_TESTS=ON -DVELLOMAR_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$jobs"
echo "test: running all tests"
ctest --preset default -j "$jobs" --no-tests=error
