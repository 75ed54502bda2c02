#!/bin/sh
# Builds the toolchain for Windows on ARM64 (aarch64-w64-mingw32) into
# <prefix>:
#   scripts/toolchain-windows-arm64.sh <prefix>
# The compiler and linker are Debian's clang-14, lld-14 and llvm-14; what they
# lack for the target is built here from the two Debian source packages pinned
# in scripts/sources.lock, at the clang packages' own versions:
#   mingw-w64           the headers and the CRT, over UCRT (api-ms-win-crt-*)
#   llvm-toolchain-14   compiler-rt's builtins; libunwind, libc++abi and
#                       libc++, static
# <prefix>/bin holds aarch64-w64-mingw32-clang and -clang++, which run clang-14
# for the target with <prefix> as its sysroot and its own resource directory
# (clang's headers and the target's builtins), so nothing outside <prefix> is
# written. The prefix can be moved: the wrappers find it from their own path.
#
# <prefix>/toolchain.stamp names this script's hash, the lock lines of both
# sources and the versions of the clang packages. Nothing is built when it
# matches, and then no network is needed; otherwise everything is built from
# freshly unpacked sources (scripts/debian-source.sh, which fetches the locked
# files once) in <prefix>.staging, which takes <prefix>'s place only once it
# is complete.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <prefix>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-archive.sh"
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
target=aarch64-w64-mingw32
llvm=/usr/lib/llvm-14
jobs=$(nproc)

for tool in clang ld.lld llvm-ar llvm-ranlib llvm-dlltool; do
  [ -x "$llvm/bin/$tool" ] || fail "no $llvm/bin/$tool (packages clang-14, lld-14, llvm-14)"
done
clang_version=$("$llvm/bin/clang" -dumpversion)

stamp_text() {
  echo "toolchain-windows-arm64.sh $(sha256sum "$root/scripts/toolchain-windows-arm64.sh" | cut -d ' ' -f 1)"
  for p in mingw-w64 llvm-toolchain-14; do
    locked "$p" | sed "s/^/$p /"
  done
  dpkg-query -W -f '${Package} ${Version}\n' clang-14 lld-14 llvm-14
}
want=$(stamp_text)
if [ -f "$prefix/toolchain.stamp" ] && [ "$(cat "$prefix/toolchain.stamp")" = "$want" ]; then
  exit 0
fi
echo "building the $target toolchain (clang $clang_version) in $prefix"

staging="$prefix.staging"
work="$prefix.work"
rm -rf "$staging" "$work"
mkdir -p "$staging/bin" "$staging/$target" "$work"
# step <name> <command...>: runs the command with its output in a log, shown
# only when it fails.
step() {
  _name=$1
  shift
  "$@" >"$work/$_name.log" 2>&1 || { tail -n 40 "$work/$_name.log" >&2; fail "$_name failed (log: $work/$_name.log)"; }
}
started=$(date +%s)

# The compiler drivers. clang's own headers go into the prefix's resource
# directory beside the target's builtins; every C++ program gets libc++ over
# libc++abi and libunwind, and compiler-rt in place of libgcc. The options
# stand in a configuration file, for clang does not warn about those of them
# that a mere compile leaves unused.
resource="lib/clang/$clang_version"
mkdir -p "$staging/$resource/lib/windows"
cp -R "$llvm/lib/clang/$clang_version/include" "$staging/$resource/include"
printf '%s\n' --target=$target -rtlib=compiler-rt -unwindlib=libunwind -stdlib=libc++ -fuse-ld=lld \
  >"$staging/bin/$target.cfg"
for driver in clang clang++; do
  cat >"$staging/bin/$target-$driver" <<EOF
#!/bin/sh
prefix=\$(cd "\$(dirname "\$0")/.." && pwd)
exec $llvm/bin/$driver --config "\$prefix/bin/$target.cfg" --sysroot="\$prefix" -resource-dir="\$prefix/$resource" "\$@"
EOF
  chmod +x "$staging/bin/$target-$driver"
done
for tool in llvm-ar llvm-ranlib llvm-dlltool llvm-rc llvm-windres llvm-strip llvm-nm llvm-objdump; do
  ln -s "$llvm/bin/$tool" "$staging/bin/$target-${tool#llvm-}"
done
PATH="$staging/bin:$PATH"
export PATH

src="$work/src"
"$root/scripts/debian-source.sh" mingw-w64 "$src/mingw-w64"
# Unpacking llvm's source is long and serial: it goes on while mingw-w64
# builds.
"$root/scripts/debian-source.sh" llvm-toolchain-14 "$src/llvm" >"$work/llvm-source.log" 2>&1 &
llvm_source=$!

# mingw-w64: the headers, then the CRT (compiled and archived only, so no
# runtime is needed yet). libmsvcrt.a is UCRT's import library.
mkdir -p "$work/headers" "$work/crt"
(cd "$work/headers" && step headers-configure "$src/mingw-w64/mingw-w64-headers/configure" \
  --host=$target --prefix="$staging/$target" --with-default-msvcrt=ucrt)
step headers-install make -C "$work/headers" install
(cd "$work/crt" && step crt-configure "$src/mingw-w64/mingw-w64-crt/configure" \
  --host=$target --prefix="$staging/$target" --with-default-msvcrt=ucrt \
  --disable-lib32 --disable-lib64 --enable-lib-arm64 \
  CC=$target-clang AR=$target-ar RANLIB=$target-ranlib DLLTOOL=$target-dlltool)
step crt-build make -C "$work/crt" -j"$jobs"
step crt-install make -C "$work/crt" -j"$jobs" install

wait $llvm_source || { cat "$work/llvm-source.log" >&2; fail "cannot unpack the source of llvm-toolchain-14"; }

# compiler-rt's builtins, where clang looks for them in the resource
# directory. No program can be linked yet: cmake is told the compiler works.
cross="-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=$target-clang -DCMAKE_CXX_COMPILER=$target-clang++
  -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON
  -DCMAKE_AR=$llvm/bin/llvm-ar -DCMAKE_RANLIB=$llvm/bin/llvm-ranlib
  -DCMAKE_FIND_ROOT_PATH=$staging/$target -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY"
# shellcheck disable=SC2086
step builtins-configure cmake -S "$src/llvm/compiler-rt/lib/builtins" -B "$work/builtins" -G Ninja $cross \
  -DCMAKE_C_COMPILER_TARGET=aarch64-windows-gnu -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON \
  -DCOMPILER_RT_USE_BUILTINS_LIBRARY=ON -DLLVM_CONFIG_PATH=""
step builtins-build cmake --build "$work/builtins" -j "$jobs"
builtins=$(find "$work/builtins" -name 'libclang_rt.builtins-aarch64.a' | head -n 1)
[ -n "$builtins" ] || fail "compiler-rt built no libclang_rt.builtins-aarch64.a"
cp "$builtins" "$staging/$resource/lib/windows/"

# libunwind, libc++abi and libc++, static only, each into the sysroot.
# shellcheck disable=SC2086
step runtimes-configure cmake -S "$src/llvm/runtimes" -B "$work/runtimes" -G Ninja $cross \
  -DCMAKE_INSTALL_PREFIX="$staging/$target" -DCMAKE_CXX_COMPILER_TARGET=aarch64-w64-windows-gnu \
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" -DLLVM_PATH="$src/llvm/llvm" \
  -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_STATIC=ON \
  -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
  -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_ENABLE_STATIC=ON -DLIBCXXABI_LIBDIR_SUFFIX="" \
  -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_CXX_ABI=libcxxabi -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON \
  -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON -DLIBCXX_LIBDIR_SUFFIX="" \
  -DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF \
  -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF
step runtimes-build cmake --build "$work/runtimes" -j "$jobs"
step runtimes-install cmake --install "$work/runtimes"

# The toolchain must link a C++ program that throws and catches.
cat >"$work/check.cpp" <<'EOF'
#include <stdexcept>
#include <string>
int main(int argc, char**) {
  try {
    if (argc > 0) throw std::runtime_error(std::to_string(argc));
  } catch (const std::exception& e) {
    return e.what()[0] == '1' ? 0 : 1;
  }
  return 1;
}
EOF
step check-link $target-clang++ -std=c++20 -static -o "$work/check.exe" "$work/check.cpp"

echo "$want" >"$staging/toolchain.stamp"
rm -rf "$prefix.old"
mv "$prefix" "$prefix.old"
mv "$staging" "$prefix"
rm -rf "$prefix.old" "$work"
echo "$target toolchain (clang $clang_version, mingw-w64 $(locked mingw-w64 | awk 'NR == 1 { print $1 }'), llvm runtimes $(locked llvm-toolchain-14 | awk 'NR == 1 { print $1 }')) installed in $prefix, built in $(($(date +%s) - started)) s"
