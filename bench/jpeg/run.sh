#!/bin/sh
# Times our baseline encoder against libjpeg-turbo (libjpeg62-turbo-dev)
# on the same images in the same run, and prints both times and the ratio
# ours / libjpeg-turbo (below 1 means ours is faster):
#   - a 4032x3024 photo-like planar 4:2:0 image at quality 95 (libjpeg-turbo
#     takes the same planes through jpeg_write_raw_data);
#   - a 1920x1080 paletted image at quality 90 (libjpeg-turbo takes the
#     palette expanded to RGB beforehand, outside the timing).
# Both write baseline 4:2:0 with the standard tables and islow DCT into
# memory. Each figure is the best of several runs; the FNV-1a hash of our
# stream shows whether a change kept the bytes.
#
# Usage: bench/jpeg/run.sh [runs] [build dir]
#   (from anywhere; the build dir defaults to build/jpeg-bench)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${2:-$root/build/jpeg-bench}
cmake -S "$root/bench/jpeg" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" --target jpeg_bench -j4 >/dev/null
"$dir/jpeg_bench" "${1:-7}"
