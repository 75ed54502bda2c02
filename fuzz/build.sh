#!/bin/sh
# Builds the fuzz harnesses with clang and libFuzzer (plus ASan and UBSan)
# into build/fuzz-harness (or the directory given as $1; the harnesses named
# after it, or all of them), and gathers seed corpora from the unit test
# fixtures. fuzz/run.sh runs them.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/fuzz-harness"}
[ $# -gt 0 ] && shift
wanted=${*:-"gif_fuzz heif_exif_fuzz heif_decode_fuzz glyphcast_fuzz jpeg_fuzz"}
mkdir -p "$out"

cxx=${CXX:-}
if [ -z "$cxx" ]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "no clang++ found: apt-get install clang-14 libclang-rt-14-dev" >&2
  exit 1
fi

flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
inc="-I$root/fuzz -I$root/lib/platform/include -I$root/lib/jpeg/include -I$root/lib/gif/include -I$root/lib/heif/include -I$root/glyphcast"

# Every source of each library (the platform layer's POSIX side only), so the
# lists follow the libraries without edits here.
sources() {
  for f in "$root/$1"/*.cpp; do
    case $f in */windows.cpp) ;; *) printf '%s ' "$f" ;; esac
  done
}
platform=$(sources lib/platform/src)
jpeg=$(sources lib/jpeg/src)
gif=$(sources lib/gif/src)
heif=$(sources lib/heif/src)
blobsift=$(sources glyphcast/blobsift)

# libde265 itself is built with the same sanitizers and libFuzzer's coverage
# instrumentation, so that faults inside the decoder are seen and its paths
# guide the search (scripts/libde265.sh, into build/deps).
de265=""
case " $wanted " in
  *" heif_"*)
    de265="$root/build/deps/libde265-linux-x86_64-fuzz"
    "$root/scripts/libde265.sh" linux-x86_64-fuzz "$de265"
    ;;
esac
de265_link="-DLIBDE265_STATIC_BUILD -I$de265/include $de265/lib/libde265.a -lpthread"

build() {
  name=$1
  shift
  case " $wanted " in *" $name "*) ;; *) return 0 ;; esac
  echo "building $name"
  # shellcheck disable=SC2086
  $cxx $flags $inc -I"$root/lib/gif/src" -I"$root/lib/jpeg/src" -I"$root/lib/heif/src" \
    -o "$out/$name" "$root/fuzz/$name.cpp" "$@"
}

# shellcheck disable=SC2086
build gif_fuzz $gif $jpeg $platform
# shellcheck disable=SC2086
build heif_exif_fuzz $heif $jpeg $platform $de265_link
# shellcheck disable=SC2086
build heif_decode_fuzz $heif $jpeg $platform $de265_link
# shellcheck disable=SC2086
build glyphcast_fuzz $blobsift $platform
# shellcheck disable=SC2086
build jpeg_fuzz $jpeg $platform -ljpeg

seed() {
  dir="$out/seeds/$1"
  shift
  mkdir -p "$dir"
  for f in "$@"; do cp "$f" "$dir/"; done
}
seed gif "$root"/tests/gif/fixtures/*.gif
# The HEIF fixtures of 64 KiB and more hold grids of thousands of places;
# each run of them costs seconds, so they are left out.
# shellcheck disable=SC2046
seed heif $(find "$root/tests/heif/fixtures" -name '*.heic' -size -64k | sort)
mkdir -p "$out/seeds/glyphcast"
printf '00012b0568656c6c6f8684' >"$out/seeds/glyphcast/hello.hex"
printf 'zz' >"$out/seeds/glyphcast/bad.hex"
# Encoder seeds: one header per image kind (see jpeg_fuzz.cpp), then samples
# taken from a decoded GIF fixture.
mkdir -p "$out/seeds/jpeg"
for kind in 0 1 2 3 4; do
  { printf "\\$(printf '%03o' "$kind")\\021\\013\\003\\375\\002\\001\\310\\017"
    head -c 2048 "$root/tests/gif/fixtures/pillow_local_table.frame0"; } >"$out/seeds/jpeg/kind$kind"
done
echo "harnesses and seeds in $out"
