#!/usr/bin/env bash
# Drives the window through AT-SPI, the interface screen readers use on Linux: opens the
# catalog window from the main window's "目录库" button, lists every reachable control with the
# name assistive technology gets, fails on an unnamed one, scans a folder and searches it.
# Needs xvfb, at-spi2-core and python3-pyatspi (tools/deps.sh test installs them).
# usage: tools/atspi-check.sh [PROGRAM]   (default build/default/ui/vellomar)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/default/ui/vellomar}")
work=$(mktemp -d /tmp/vellomar-atspi.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tree/sub"
echo x >"$work/tree/sub/notes.doc"
echo x >"$work/tree/a.txt"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export VELLOMAR_CATALOG=$work/catalog.sqlite QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0 QT_QPA_PLATFORM=xcb
cd "$work/tree"   # the main window starts on the folder it is started in
# The accessibility bus and its registry are started by D-Bus when first asked for (walk.py asks
# before it starts the program, so the program finds them up).
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
  /usr/bin/python3 "$OLDPWD/tools/atspi/walk.py" "$program" "$work/tree"
