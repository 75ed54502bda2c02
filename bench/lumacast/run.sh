#!/bin/sh
# Benchmark of lumacast on two 12-megapixel grid HEICs, as phones write them.
#
#   bench/lumacast/run.sh [runs]
#
# Makes (once, cached under build/bench-lumacast or $LUMACAST_BENCH_DIR) two
# 4032 x 3024 photo-like HEICs, each a grid of 8 x 6 tiles of 512 x 512,
# each tile a lossy 8-bit 4:2:0 intra picture from the x265 CLI, with an
# Exif item: "phone" at a phone's bitrate (about 1.5 MB) and "dense" at
# about five times it (about 7 MB); next to each, its tiles' hvcC and item
# data for the floor. Then for each photo, in the same run, interleaved,
# best of [runs] (default 5):
#   lumacast in.heic ours.jpg               (build/native, built if missing)
#   de265_floor tiles.bin                   libde265 decoding the 48 tiles
#                                           alone, one thread, nothing copied
#   heif-convert -q 95 in.heic theirs.jpg   (Debian's libheif-examples)
# and prints the times, the ratios lumacast/floor (goals: at most 1.25 on the
# phone photo, 1.10 on the dense one) and lumacast/heif-convert (goal: below
# 1), the peak memory of each, how far the two JPEGs differ, and where
# lumacast's time goes (lumacast_stages: libde265's decoding, reading the
# boxes and placing the tiles, encoding). Last, on the phone photo,
# lumacast.exe under wine against the native lumacast (goal: at most 1.5),
# when build/windows/lumacast/lumacast.exe (or $LUMACAST_EXE) and wine are
# there, each less the start of a run that only prints the usage line; and
# on the phone photo the instructions of lumacast and of the floor, counted
# by callgrind (goal: at most 1.15), which load does not move. Not a test:
# it only reports.
# Needs cmake, ninja, g++, x265, libheif-examples and
# /usr/bin/python3 with python3-pil; wine for the Windows figure.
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

tools=$work/tools
cmake -S "$here" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tools" --target de265_floor lumacast_stages >/dev/null

exe=${LUMACAST_EXE:-$root/build/windows/lumacast/lumacast.exe}
if [ -f "$exe" ] && command -v wine >/dev/null 2>&1; then
  # A wine prefix and server of the benchmark's own, kept up for the run so
  # that each start of the program costs what a start costs on Windows.
  WINEPREFIX="$work/wine-prefix"
  . "$root/scripts/wine-session.sh"
else
  exe=""
fi

/usr/bin/python3 "$here/bench.py" "$program" "$tools" "$runs" "$work" "$exe"
