#!/bin/sh
# Benchmark of lumacast on a 12-megapixel grid HEIC, as a phone writes them.
#
#   bench/lumacast/run.sh [runs]
#
# Makes (once, cached under build/bench-lumacast or $LUMACAST_BENCH_DIR) a
# 4032 x 3024 photo-like HEIC: a grid of 8 x 6 tiles of 512 x 512, each a
# lossy 8-bit 4:2:0 intra picture from the x265 CLI, with an Exif item; and
# next to it tiles.bin, the same tiles' hvcC and item data. Then in the same
# run times, best of [runs] (default 5), interleaved:
#   lumacast in.heic ours.jpg            (build/native, built here if missing)
#   de265_floor tiles.bin                libde265 decoding the 48 tiles alone,
#                                        one thread, nothing copied out
#   heif-convert -q 95 in.heic theirs.jpg   (Debian's libheif-examples)
# and prints the times, the ratios lumacast/floor (goal: at most 1.15) and
# lumacast/heif-convert (goal: below 1), the peak resident memory of each,
# and how far the two JPEGs differ. Not a test: it only reports.
# Needs cmake, ninja, g++, libde265-dev, x265, libheif-examples and
# /usr/bin/python3 with python3-pil.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-5}
work=${LUMACAST_BENCH_DIR:-$root/build/bench-lumacast}
mkdir -p "$work"

program=$root/build/native/lumacast/lumacast
if [ ! -x "$program" ]; then
  cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/native" --target lumacast >/dev/null
fi

floor=$work/de265_floor
if [ ! -x "$floor" ] || [ "$here/de265_floor.cpp" -nt "$floor" ]; then
  g++ -std=c++20 -O2 -o "$floor" "$here/de265_floor.cpp" $(pkg-config --cflags --libs libde265)
fi

exec /usr/bin/python3 "$here/bench.py" "$program" "$floor" "$runs" "$work"
