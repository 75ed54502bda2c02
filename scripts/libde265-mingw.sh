#!/bin/sh
# Builds a static libde265 for Windows x86-64 (mingw-w64) from Debian's source
# package, with Debian's patches applied and then our own
# libde265-windows-locks.patch (user-space locks in place of kernel ones), and
# installs it into <prefix>.
# Usage: scripts/libde265-mingw.sh <prefix>
# Nothing is done when <prefix>/lib/libde265.a exists and the stamp
# <prefix>/windows-locks.sha256 holds the hash of the patch as it is now.
# Otherwise (a first build, or a library built without this patch or with
# another version of it) the source is unpacked afresh and built again.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <prefix>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
locks_patch="$root/scripts/libde265-windows-locks.patch"
stamp="$prefix/windows-locks.sha256"
want=$(sha256sum "$locks_patch" | cut -d ' ' -f 1)
if [ -f "$prefix/lib/libde265.a" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
# Until the new build is installed, the prefix holds no library to link.
rm -f "$stamp" "$prefix/lib/libde265.a"

# Source packages come from the same archive as the binary ones: mirror the
# system's first deb822 entry (the main archive) with Types: deb-src.
sources=/etc/apt/sources.list.d/debian.sources
srcentry=/etc/apt/sources.list.d/debian-src.sources
if [ ! -f "$srcentry" ]; then
  awk 'BEGIN { RS = ""; ORS = "\n" } NR == 1 { sub(/Types:[^\n]*/, "Types: deb-src"); print; exit }' \
    "$sources" >"$srcentry"
  apt-get update
fi

# A source left by an earlier run may carry another version of our patch, or
# none: always start from a fresh one.
work="$root/build/deps/libde265-src"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# dpkg-source (from dpkg-dev) unpacks the package and applies its patches.
apt-get source libde265
srcdir=$(find . -maxdepth 1 -type d -name 'libde265-*' | head -n 1)
if [ -z "$srcdir" ]; then
  echo "$0: no libde265 source directory" >&2
  exit 1
fi
patch -d "$srcdir" -p1 --batch --forward <"$locks_patch"

cmake -S "$srcdir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_SDL=OFF \
  -DENABLE_DECODER=OFF \
  -DENABLE_ENCODER=OFF
cmake --build "$work/build"
cmake --install "$work/build"
test -f "$prefix/lib/libde265.a"
echo "$want" >"$stamp"
