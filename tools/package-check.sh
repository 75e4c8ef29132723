#!/usr/bin/env bash
# Builds the Debian package (tools/package.sh), lints it, installs it with apt on this machine,
# tries the installed programs and removes the package again, leaving nothing behind.
# Needs root or sudo. Part of tools/test.sh; runs without a display.
#
# The install uses --no-install-recommends: the check is that the package works from its hard
# dependencies alone (no office: the Word export then reports that no office can be reached).
# Whatever apt adds for it is purged afterwards, and /usr is compared with how it was before.
# A machine where the vellomar package is installed already is not touched: the install part
# is skipped there with a notice (the check would replace, then purge, the user's install).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=
export DEBCONF_NOWARNINGS=yes
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
fail() { echo "package-check: FAILED: $*" >&2; exit 1; }
step() { echo "package-check: [${SECONDS}s] $*"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

step "building the package (tools/package.sh)"
deb=$(tools/package.sh | tail -n1)
changes=${deb%.deb}.changes
version=$(dpkg-deb -f "$deb" Version)

# The linting tools, installed like the other scripts' packages.
tools=(lintian desktop-file-utils appstream)
missing=()
for p in "${tools[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "package-check: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

unpacked=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$unpacked" "$work"' EXIT

step "lintian"
status=0
lintian --fail-on error,warning --display-info "$changes" >"$work/lintian.log" 2>&1 || status=$?
# Lintian warns that it runs as root; the warning is about lintian, not the package.
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian"

# The menu entry and the software-centre entry, as the package holds them.
dpkg-deb -x "$deb" "$unpacked"
step "desktop-file-validate, appstreamcli validate"
desktop-file-validate "$unpacked/usr/share/applications/vellomar.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
# The entry's launchable names a desktop file the package installs (the icon is checked below).
appstreamcli validate-tree --no-net --pedantic "$unpacked" || fail "appstreamcli validate-tree"

if installed vellomar; then
  echo "package-check: NOTICE: the vellomar package is installed on this machine; the install" \
       "check is skipped so as not to replace and then purge it"
  exit 0
fi

# What the machine holds before: packages and every path under /usr.
list_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' | awk '$1 ~ /^i/ {print $2}' | sort; }
list_usr() { find /usr -xdev -print 2>/dev/null | LC_ALL=C sort; }
list_packages >"$work/packages.before"
list_usr >"$work/usr.before"

remove_all() {
  # The package and whatever apt added for it, purged; nothing the machine had before.
  list_packages >"$work/packages.after"
  local added
  added=$(LC_ALL=C comm -13 "$work/packages.before" "$work/packages.after" | tr '\n' ' ')
  if [ -n "$added" ]; then
    echo "package-check: purging $added"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq $added >/dev/null
  fi
}
trap 'remove_all; rm -rf "$unpacked" "$work"' EXIT

step "apt-get install $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
dpkg-query -L vellomar >"$work/files"
echo "package-check: installed files:"
while read -r f; do [ -d "$f" ] || echo "  $f"; done <"$work/files"

# Programs and the helper: present, and every library they need found without a run path.
for f in /usr/bin/vellomar /usr/libexec/vellomar/vellomar-office; do
  [ -x "$f" ] || fail "$f missing"
done
for f in /usr/bin/vellomar* /usr/libexec/vellomar/*; do
  if ldd "$f" | grep -q 'not found'; then ldd "$f" >&2; fail "$f: libraries not found"; fi
done

# The menu entry starts an installed program and shows an installed icon.
desktop=/usr/share/applications/vellomar.desktop
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "/usr/bin/$exec_name" ] || fail "the menu entry starts $exec_name, not installed in /usr/bin"
compgen -G "/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null || fail "no icon $icon in hicolor"
[ -f /usr/share/man/man1/vellomar.1.gz ] || fail "no manual page for vellomar"

# The programs run with a home of their own, so nothing lands in this account's.
run() { env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }
mkdir -p "$work/home"

# The window starts on the offscreen platform and is still running after a few seconds.
step "starting the installed window (offscreen, 5 s)"
status=0
run timeout 5 /usr/bin/vellomar >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/window.log" >&2; fail "the window ended with status $status within 5 s"; }

# A small tree to index: two folders, three files, one with a Chinese name.
tree=$work/tree
mkdir -p "$tree/子目录"
printf 'a\n' >"$tree/a.txt"
printf 'b\n' >"$tree/子目录/报告.doc"
printf 'c\n' >"$tree/子目录/c.htm"

# The helper, as the program runs it, writes a Word document through the office (when one is
# installed: it is only recommended).
if [ -x /usr/lib/libreoffice/program/soffice ]; then
  step "a Word document through the installed helper"
  printf '%s\0' "第一行" "line 2" |
    run /usr/libexec/vellomar/vellomar-office --connect-timeout=90 "$work/helper.Doc" \
      >"$work/helper.log" 2>&1 || { cat "$work/helper.log" >&2; fail "vellomar-office"; }
  [ "$(head -c 8 "$work/helper.Doc" | od -An -tx1 | tr -d ' \n')" = d0cf11e0a1b11ae1 ] ||
    fail "vellomar-office did not write a Word 97 document"
fi

if [ -e /usr/bin/vellomar-cli ]; then
  step "the installed command-line program"
  run vellomar-cli --version | grep -qF "$version" || fail "vellomar-cli --version does not say $version"
  [ -f /usr/share/man/man1/vellomar-cli.1.gz ] || fail "no manual page for vellomar-cli"
  [ -f /usr/share/bash-completion/completions/vellomar-cli ] || fail "no bash completion for vellomar-cli"
  run vellomar-cli index "$tree" >"$work/index.txt" || fail "vellomar-cli index ended with $?"
  head -n1 "$work/index.txt" | grep -qF "[$tree]下的子目录共1个，文件共3个" ||
    { cat "$work/index.txt" >&2; fail "vellomar-cli index: wrong summary line"; }
  for name in a.txt 报告.doc c.htm; do
    grep -qF "$name" "$work/index.txt" || fail "vellomar-cli index: $name not listed"
  done
  status=0
  (cd "$work" && run vellomar-cli index tree >/dev/null 2>"$work/relative.log") || status=$?
  # A relative ROOT is bad usage: status 2, with the window's own word for it.
  [ "$status" -eq 2 ] && grep -qF "路径非法" "$work/relative.log" ||
    fail "vellomar-cli index with a relative root: status $status, not 2 with 路径非法"
  if [ -x /usr/lib/libreoffice/program/soffice ]; then
    # The program finds its installed helper.
    run vellomar-cli index "$tree" -o "$work/index.Doc" --quiet || fail "vellomar-cli Word export"
    [ "$(head -c 8 "$work/index.Doc" | od -An -tx1 | tr -d ' \n')" = d0cf11e0a1b11ae1 ] ||
      fail "vellomar-cli did not write a Word 97 document"
  fi
elif grep -q 'add_executable(vellomar-cli' cli/CMakeLists.txt 2>/dev/null; then
  fail "vellomar-cli is built but not in the package"
else
  step "no vellomar-cli in this source tree; its checks are skipped"
fi

step "removing the package"
remove_all
trap 'rm -rf "$unpacked" "$work"' EXIT
while read -r f; do
  [ "$f" = /. ] || [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is still there after the purge"
done <"$work/files"
list_usr >"$work/usr.after"
if ! LC_ALL=C diff "$work/usr.before" "$work/usr.after" >"$work/usr.diff"; then
  cat "$work/usr.diff" >&2
  fail "/usr differs from before the install"
fi
step "passed ($(basename "$deb"))"
