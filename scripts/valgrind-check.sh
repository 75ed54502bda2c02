#!/usr/bin/env bash
# Runs the three programs of a native build under valgrind's memcheck on a few
# small valid inputs and fails, showing the report, on any invalid read or
# write, any use of an unset value (a conditional jump or an address in our
# code, unset bytes handed to a system call such as write), a bad free or a
# leak; it also fails when a program does not end with status 0, or when its
# output under valgrind differs from its output in a plain run.
#
#   scripts/valgrind-check.sh [build-dir]     (default build/native)
#
# The programs' buffers of frames and planes are not cleared when allocated,
# so memcheck is what sees a read of a byte nobody wrote. Two things help it:
#   - Buffers of 1 MiB and more are anonymous mappings (lib/platform), which
#     memcheck takes as written (the kernel zeroes them). A small preloaded
#     library, built here, marks each fresh anonymous mapping made through
#     mmap as unset.
#   - Heap blocks are filled with 0xa5 (memcheck still counts them as unset),
#     so they hold other bytes than in a plain run, where fresh heap is often
#     zero; the comparison of outputs then shows whether a result depends on
#     such bytes by a way memcheck lets pass.
# Nothing is suppressed: libde265 is our own static build (scripts/libde265.sh),
# and what memcheck found in it on valid files is mended by our patches there.
#
# The build is the Release one the tests use: frames name our functions but
# carry no line numbers. For those, build the three programs with
# -DCMAKE_BUILD_TYPE=RelWithDebInfo in a directory of their own and pass it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(cd "${1:-build/native}" && pwd)
for p in lumacast framecast glyphcast; do
  if [ ! -x "$build/$p/$p" ]; then
    echo "valgrind check: $build/$p/$p is missing; build it first" >&2
    exit 1
  fi
done
scripts/install-deps.sh valgrind gcc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/unset-mappings.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <valgrind/memcheck.h>

/* Fresh anonymous memory holds nothing the program wrote: tell memcheck. */
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static void* (*next)(void*, size_t, int, int, int, off_t);
  if (next == NULL) next = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  void* p = next(addr, length, prot, flags, fd, offset);
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && !(flags & MAP_FIXED)) VALGRIND_MAKE_MEM_UNDEFINED(p, length);
  return p;
}
EOF
gcc -O2 -shared -fPIC -o "$work/unset-mappings.so" "$work/unset-mappings.c" -ldl

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --errors-for-leak-kinds=definite,possible --track-origins=yes --malloc-fill=0xa5
  --num-callers=30)

# check <name> <stdin> <program> <arguments...>: runs the command in a plain
# run and under memcheck, each in a directory of its own (outputs are named
# relative to it), and leaves "ok" or the reasons in $work/<name>/verdict.
check() {
  local name=$1 input=$2 program=$3
  shift 3
  local dir=$work/$name status=0
  mkdir -p "$dir/plain" "$dir/memcheck"
  (cd "$dir/plain" && "$build/$program/$program" "$@" <"$input" >console 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "status $status without valgrind" >"$dir/verdict"
    return
  fi
  local start=$SECONDS
  (cd "$dir/memcheck" && LD_PRELOAD="$work/unset-mappings.so" \
    "${memcheck[@]}" --log-file="$dir/report" "$build/$program/$program" "$@" <"$input" >console 2>&1) || status=$?
  local seconds=$((SECONDS - start)) verdict=""
  if [ "$status" -eq 99 ]; then
    verdict="memcheck reported errors"
  elif [ "$status" -ne 0 ]; then
    verdict="status $status under valgrind"
  elif ! diff -r "$dir/plain" "$dir/memcheck" >"$dir/diff"; then
    verdict="output differs from the plain run"
  fi
  if [ -n "$verdict" ]; then
    echo "$verdict" >"$dir/verdict"
  else
    echo "ok ($seconds s)" >"$dir/verdict"
  fi
}

# start <name> <check's arguments...>: the check in the background (memcheck
# keeps a program on one core), its name kept for the summary.
names=()
start() {
  names+=("$1")
  check "$@" &
}
gif=$top/tests/gif/fixtures
heic=$top/tests/heif/fixtures
start framecast-interlaced-offset /dev/null framecast "$gif/gifsicle_interlaced_offset.gif" out.jpg
start framecast-sample /dev/null framecast "$top/samples/sample.gif" out.jpg
start lumacast-grid-cut-to-ispe /dev/null lumacast "$heic/grid.heic" out.jpg
start lumacast-repeated-tile /dev/null lumacast "$heic/repeated-tile.heic" out.jpg
start lumacast-mono /dev/null lumacast "$heic/mono.heic" out.jpg
start lumacast-grid-mono /dev/null lumacast "$heic/grid-mono.heic" out.jpg
start lumacast-10bit /dev/null lumacast "$heic/single-10bit.heic" out.jpg
# Streams cut short: the part of a picture they never reach must come out of
# the decoder's own fill, not of unset memory.
start lumacast-cut-single /dev/null lumacast "$heic/cut-single.heic" out.jpg
start lumacast-cut-grid /dev/null lumacast "$heic/cut-grid.heic" out.jpg
start glyphcast-argument /dev/null glyphcast "$(cat samples/hello.hex)"
start glyphcast-stdin "$top/samples/notes.hex" glyphcast
wait

failed=0
for name in "${names[@]}"; do
  verdict=$(cat "$work/$name/verdict" 2>/dev/null || echo "no verdict")
  echo "valgrind: $name: $verdict"
  case $verdict in
    ok*) ;;
    *)
      failed=$((failed + 1))
      for f in report diff memcheck/console plain/console; do
        if [ -s "$work/$name/$f" ]; then
          echo "--- $name: $f"
          head -c 20000 "$work/$name/$f"
        fi
      done
      ;;
  esac
done
if [ "$failed" -gt 0 ]; then
  echo "valgrind: $failed of ${#names[@]} runs failed" >&2
  exit 1
fi
echo "valgrind: all ${#names[@]} runs clean"
