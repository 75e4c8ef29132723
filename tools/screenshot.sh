#!/usr/bin/env bash
# Renders the main window after a run on a small tree, the About dialog and the folder and
# save choosers and the catalog window, to PNG files with Qt's offscreen platform (no display needed).
# Usage: tools/screenshot.sh [output folder]   (default: docs/)
# BUILD_DIR selects the build folder (default build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
build=${BUILD_DIR:-build/default}
mkdir -p "$out"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vellomar_screenshot
QT_QPA_PLATFORM=offscreen "$build/ui/vellomar_screenshot" "$out"
echo "screenshot: $out/main-window.png $out/about-dialog.png $out/folder-chooser.png $out/save-chooser.png $out/catalog-search.png $out/catalog-compare.png"
