#!/bin/sh
# Builds libde265 as a static library for one target and installs it into
# <prefix>:
#   scripts/libde265.sh <target> <prefix>
# Targets:
#   linux-x86_64            the programs, tests and benchmarks on Linux (g++)
#   linux-x86_64-sanitize   the sanitizer build: g++, AddressSanitizer and
#                           UndefinedBehaviorSanitizer, as the code it links
#   linux-x86_64-fuzz       the fuzz harnesses: clang, the same sanitizers and
#                           libFuzzer's coverage instrumentation
#   windows-x86_64          mingw-w64 (cmake/mingw-w64-x86_64.cmake)
# Every target builds the one source pinned in scripts/sources.lock, with
# Debian's patches (scripts/debian-source.sh), then ours:
#   libde265-windows-locks.patch   user-space locks on Windows in place of
#                                  kernel objects
#   libde265-neutral-grey.patch    new pictures start at neutral grey
#   libde265-sps-compare.patch     the comparison of a repeated SPS reads only
#                                  the sub-layer records the stream carries
#   libde265-coeff-remaining.patch a coefficient level's prefix is bounded
#                                  before it is used as a shift
#
# <prefix>/build.stamp names the target, the locked files and the hashes of
# the patches and of this script. When it matches nothing is done, and
# nothing touches the network. Otherwise the library is built from a freshly
# unpacked source and installed into a staging folder, which replaces
# <prefix> only once it is complete; its pkg-config file names <prefix>.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 <target> <prefix>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-archive.sh"
target=$1
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
patches="libde265-windows-locks.patch libde265-neutral-grey.patch libde265-sps-compare.patch libde265-coeff-remaining.patch"

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
flags=""
case $target in
  linux-x86_64)
    configure="-DCMAKE_BUILD_TYPE=Release" ;;
  linux-x86_64-sanitize)
    configure="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
    flags=$sanitizers ;;
  linux-x86_64-fuzz)
    configure="-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14"
    flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -gline-tables-only" ;;
  windows-x86_64)
    configure="-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake" ;;
  *)
    fail "no such target: $target (linux-x86_64, linux-x86_64-sanitize, linux-x86_64-fuzz, windows-x86_64)" ;;
esac

version=$(locked libde265 | awk 'NR == 1 { print $1 }')
[ -n "$version" ] || fail "scripts/sources.lock pins no libde265 source"
want=$(
  echo "libde265 $version for $target"
  locked libde265 | awk '{ print "source", $2, $3 }'
  for p in $patches libde265.sh; do
    echo "$p $(sha256sum "$root/scripts/$p" | cut -d ' ' -f 1)"
  done
)
if [ -f "$prefix/lib/libde265.a" ] && [ -f "$prefix/build.stamp" ] && [ "$(cat "$prefix/build.stamp")" = "$want" ]; then
  exit 0
fi
echo "building libde265 $version for $target"

# Always a fresh source: one left by an earlier run may carry other patches.
work="$prefix.work"
rm -rf "$work"
"$root/scripts/debian-source.sh" libde265 "$work/src"
for p in $patches; do
  patch -d "$work/src" -p1 --batch --forward <"$root/scripts/$p" >/dev/null ||
    fail "$p does not apply to libde265 $version"
done

# shellcheck disable=SC2086
CFLAGS=$flags CXXFLAGS=$flags cmake -S "$work/src" -B "$work/build" -G Ninja $configure \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_SDL=OFF \
  -DENABLE_DECODER=OFF \
  -DENABLE_ENCODER=OFF >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; fail "libde265 $version does not configure for $target"; }
cmake --build "$work/build" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "libde265 $version does not build for $target"; }
staging="$prefix.staging"
rm -rf "$staging"
DESTDIR="$staging" cmake --install "$work/build" >/dev/null
test -f "$staging$prefix/lib/libde265.a"
echo "$want" >"$staging$prefix/build.stamp"

# The new prefix takes the old one's place only now that it is complete.
rm -rf "$prefix.old"
mv "$prefix" "$prefix.old"
mv "$staging$prefix" "$prefix"
rm -rf "$prefix.old" "$staging" "$work"
echo "libde265 $version for $target installed in $prefix"
