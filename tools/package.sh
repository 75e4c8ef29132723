#!/usr/bin/env bash
# Builds the Debian package, build/package/vellomar_<version>_<arch>.deb, from a copy of this
# source tree (the tree itself stays clean). Installs the package's build dependencies first,
# from debian/control, with sudo when not root; safe to run again.
#
# DEB_BUILD_OPTIONS is passed on; by default "nocheck parallel=<cores>": the tests run from
# tools/test.sh, not from the package build.
# Usage: tools/package.sh      Prints the path of the .deb as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
src_root=$PWD
out=$src_root/build/package

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
apt_install() {
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
}

# dpkg-dev reads debian/control; apt then installs whatever it lists as build dependencies.
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "package: installing dpkg-dev"
  apt_install dpkg-dev
fi
if ! dpkg-checkbuilddeps 2>/dev/null; then
  echo "package: installing the build dependencies of debian/control"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y -qq --no-install-recommends "$src_root"
fi

# One version everywhere: the package's, the programs' and the software-centre entry's.
version=$(dpkg-parsechangelog -S Version)
cmake_version=$(sed -n 's/^project(Vellomar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
metainfo_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' ui/resources/vellomar.metainfo.xml |
                   head -n1)
if [ "$version" != "$cmake_version" ] || [ "$version" != "$metainfo_version" ]; then
  echo "package: versions differ: debian/changelog $version, CMakeLists.txt $cmake_version," \
       "metainfo $metainfo_version" >&2
  exit 1
fi

# dpkg-buildpackage writes its results beside the source folder and its work inside it: a
# copy under build/package keeps both out of the tree (and out of the next copy).
rm -rf "$out"
mkdir -p "$out/src"
tar -C "$src_root" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/vellomar --exclude=./debian/.debhelper --exclude=./debian/tmp -cf - . |
  tar -C "$out/src" -xf -

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck parallel=$(nproc)}
echo "package: dpkg-buildpackage -b (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
(cd "$out/src" && dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
  tail -n 60 "$out/build.log" >&2
  echo "package: the build failed; the whole log is $out/build.log" >&2
  exit 1
}
deb=$out/vellomar_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "package: no $deb after the build" >&2; exit 1; }
echo "$deb"
