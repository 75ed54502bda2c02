#!/usr/bin/env bash
# Builds every target and runs every test: Linux x86-64, Windows x86-64
# (under wine), Linux ARM64 (under qemu-user), Windows ARM64 (under an arm64
# wine on qemu-user), and the native unit tests once more under
# AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz harness for
# a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc)

scripts/install-deps.sh

# The Windows tests run in a wine prefix of their own, with one wineserver
# kept up for the whole run.
WINEPREFIX="$top/build/wine-prefix"
. scripts/wine-session.sh

# Every build gets its libde265 (the pinned source, scripts/libde265.sh) at
# configure time. Whether Debian's stable release serves a newer one is only
# told, never acted on.
scripts/pin-source.sh --check || true

run() {  # run <name> <cmake options...>
  local name=$1
  shift
  echo "=== $name"
  cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  (cd "build/$name" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

run native
scripts/valgrind-check.sh build/native
run windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
run arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The toolchain file makes both when missing; made here, they say so.
scripts/toolchain-windows-arm64.sh "$top/build/deps/toolchain-windows-arm64"
scripts/wine-arm64-root.sh "$top/build/deps/wine-arm64-root"
run windows-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-w64-mingw32.cmake
echo "=== sanitizers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASTS_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ctest -j "$jobs" --output-on-failure --timeout 600 -E '_cli$')
echo "=== fuzzing, a minute for each harness"
fuzz/run.sh 60
echo "all targets built and tested"
