#!/usr/bin/env bash
# Builds the programs natively and runs each on a bundled sample; the outputs
# go to build/samples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
out=build/samples
mkdir -p "$out"

echo "--- glyphcast samples/hello.hex (argument)"
build/native/glyphcast/glyphcast "$(cat samples/hello.hex)"
echo
echo "--- glyphcast < samples/notes.hex (standard input)"
build/native/glyphcast/glyphcast < samples/notes.hex
echo
echo "--- framecast samples/sample.gif"
build/native/framecast/framecast samples/sample.gif "$out/sample-gif.jpg"
echo "--- lumacast samples/sample.heic (a 2 x 3 grid with an Exif block)"
build/native/lumacast/lumacast samples/sample.heic "$out/sample-heic.jpg"
