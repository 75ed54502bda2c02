#!/bin/sh
# Times our baseline encoder against libjpeg-turbo (libjpeg62-turbo-dev)
# on the same images in the same run, and prints both times and the ratio
# ours / libjpeg-turbo (below 1 means ours is faster):
#   - a 4032x3024 photo-like planar 4:2:0 image at quality 95 (libjpeg-turbo
#     takes the same planes through jpeg_write_raw_data);
#   - a 1920x1080 paletted image at quality 90 (libjpeg-turbo takes the
#     palette expanded to RGB beforehand, outside the timing).
# Both write baseline 4:2:0 with the standard tables and islow DCT into
# memory. Each figure is the best of several runs.
#
# Usage: bench/jpeg/run.sh [runs]     (from anywhere; builds build/jpeg-bench)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$root/bench/jpeg" -B "$root/build/jpeg-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/jpeg-bench" --target jpeg_bench >/dev/null
"$root/build/jpeg-bench/jpeg_bench" "${1:-7}"
