#!/bin/sh
# Benchmark of framecast against ImageMagick on one large animated GIF.
#
#   bench/framecast/run.sh [path/to/framecast] [runs]
#
# Makes a 1920 x 1080, 256-colour, photo-like GIF of 30 frames (Pillow, once,
# cached under build/bench-framecast or $FRAMECAST_BENCH_DIR), then in the
# same run times
#   framecast in.gif out.jpg
#   /usr/bin/convert 'in.gif[0]' -quality 90 out.jpg   (Debian's imagemagick)
# best of [runs] (default 5) each, and prints both times, the ratio
# framecast / convert and framecast's peak resident memory. Not a test: it
# only reports. Needs /usr/bin/python3 with python3-pil, and imagemagick.
# framecast decodes and checks all 30 frames before it writes; convert with
# [0] stops after the first one, so the ratio carries that difference; a
# second line times convert 'in.gif[29]', which reads through every frame.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=${1:-$root/build/native/framecast/framecast}
runs=${2:-5}
exec /usr/bin/python3 "$here/bench.py" "$program" "$runs" "${FRAMECAST_BENCH_DIR:-$root/build/bench-framecast}"
