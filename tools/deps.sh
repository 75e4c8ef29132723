#!/usr/bin/env bash
# Installs the Debian packages Vellomar needs. Safe to run again: it only calls apt-get
# for packages that are missing.  Usage: tools/deps.sh build|test
set -euo pipefail

want=build
[ $# -gt 0 ] && want=$1

# qt6-translations-l10n: Qt's own folder and save choosers in Chinese like the rest of the window.
build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libblkid-dev zlib1g-dev
            qt6-qpa-plugins qt6-translations-l10n fonts-arphic-uming binutils)
test_pkgs=(libgtest-dev attr e2fsprogs locales chromium)
# The command-line program's snapshot is checked against its JSON schema.
test_pkgs+=(python3 python3-jsonschema)
# The windows driven through AT-SPI as a screen reader drives them (tools/atspi-check.sh).
test_pkgs+=(xvfb xauth dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0)
# Fuzz targets: clang, its sanitizer and libFuzzer runtimes, and llvm-symbolizer for readable
# crash stacks (tools/fuzz.sh; the test command runs them briefly).
test_pkgs+=(clang libclang-rt-14-dev llvm-14)

pkgs=("${build_pkgs[@]}")
if [ "$want" = test ]; then
  pkgs+=("${test_pkgs[@]}")
fi

# Word export: its helper builds against the LibreOffice SDK and drives LibreOffice Writer.
# The light Writer (-nogui) and the normal one exclude each other, so where a LibreOffice is
# installed already, Writer is added in that variant and nothing installed is replaced.
pkgs+=(libreoffice-dev libreoffice-dev-common)
if dpkg-query -W -f='${Status}' libreoffice-core 2>/dev/null | grep -q 'install ok installed'; then
  pkgs+=(libreoffice-writer)
else
  pkgs+=(libreoffice-writer-nogui)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "deps: all Debian packages for '$want' are installed"
fi
