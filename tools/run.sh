#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
echo "run: configuring and building (build/default)"
cmake --preset default -DVELLOMAR_BUILD_TESTS=OFF -DVELLOMAR_BUILD_UI=ON >/dev/null
cmake --build --preset default
echo "run: starting build/default/ui/vellomar"
exec build/default/ui/vellomar "$@"
