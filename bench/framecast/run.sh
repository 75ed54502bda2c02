#!/bin/sh
# Benchmark of framecast against ImageMagick on two large animated GIFs.
#
#   bench/framecast/run.sh [path/to/framecast] [runs]
#
# Makes (Pillow, once, cached under build/bench-framecast or
# $FRAMECAST_BENCH_DIR) two 1920 x 1080 GIFs of 30 full frames each:
#   in.gif      256 colours, photo-like noise over gradients (about 54 MB):
#               short LZW strings, the table fills and clears often;
#   screen.gif  a screen recording (about 5 MB): flat windows, text, a
#               terminal that moves, 16 colours: long LZW strings.
# For each it times, interleaved (framecast, convert, framecast, convert ...)
# after one run each that is not counted,
#   framecast in.gif out.jpg
#   /usr/bin/convert 'in.gif[0]' -quality 90 out.jpg    (Debian's imagemagick)
# [runs] times (default 5), then as many runs of
#   /usr/bin/convert 'in.gif[29]' -quality 90 out.jpg
# and prints the medians, the ratio framecast / convert and both peak resident
# memories. Not a test: it only reports.
# Needs /usr/bin/python3 with python3-pil, and imagemagick.
# framecast decodes and checks all 30 frames before it writes; convert with
# [0] stops after the first one, so the ratio carries that difference; the
# [29] line reads through every frame, as framecast does.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/native/framecast/framecast}
runs=${2:-5}
exec /usr/bin/python3 "$here/bench.py" "$program" "$runs" "${FRAMECAST_BENCH_DIR:-$root/build/bench-framecast}"
