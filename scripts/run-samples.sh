#!/usr/bin/env bash
# Builds the three programs natively (not the tests) and runs each on a
# bundled sample; the outputs go to build/samples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake ninja-build g++ dpkg-dev patch
bin=build/programs
cmake -S . -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$bin" -j "$(nproc)" --target glyphcast framecast lumacast
out=build/samples
mkdir -p "$out"

echo "--- glyphcast samples/hello.hex (argument)"
$bin/glyphcast/glyphcast "$(cat samples/hello.hex)"
echo
echo "--- glyphcast < samples/notes.hex (standard input)"
$bin/glyphcast/glyphcast < samples/notes.hex
echo
echo "--- framecast samples/sample.gif"
$bin/framecast/framecast samples/sample.gif "$out/sample-gif.jpg"
echo "--- lumacast samples/sample.heic (a 2 x 3 grid with an Exif block)"
$bin/lumacast/lumacast samples/sample.heic "$out/sample-heic.jpg"
