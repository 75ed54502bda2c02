#!/bin/sh
# Builds the fuzz harnesses (fuzz/build.sh) and runs each one for the given
# number of seconds, one after the other, from its seeds and the corpus kept
# in build/fuzz-harness/corpus. Ends with status 1 when a harness reports a
# crash, a hang, a leak or a sanitizer finding; the input is left in
# build/fuzz-harness/art/<harness>/.
#
#   fuzz/run.sh 60                   # every harness for a minute
#   fuzz/run.sh 1800 gif_fuzz        # one harness for half an hour
#
# The random seed is 1 unless FUZZ_SEED says otherwise, so that a short run
# from the seeds alone goes the same way each time.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_DIR:-"$root/build/fuzz-harness"}
seconds=${1:?usage: fuzz/run.sh seconds [harness...]}
shift
harnesses=${*:-"gif_fuzz heif_exif_fuzz heif_decode_fuzz glyphcast_fuzz jpeg_fuzz"}

# shellcheck disable=SC2086
"$root/fuzz/build.sh" "$out" $harnesses >/dev/null

seeds_of() {
  case $1 in
    gif_fuzz) echo gif ;;
    heif_*) echo heif ;;
    glyphcast_fuzz) echo glyphcast ;;
    jpeg_fuzz) echo jpeg ;;
  esac
}

failed=0
for h in $harnesses; do
  name=${h%_fuzz}
  mkdir -p "$out/corpus/$name" "$out/art/$name"
  log="$out/log_$name.txt"
  # The HEIF reader prints libde265's warnings on standard output.
  if (cd "$out" && "./$h" "corpus/$name" "seeds/$(seeds_of "$h")" \
        -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="art/$name/" >/dev/null 2>"$log"); then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "$h: ${runs:-?} runs in ${seconds} s, $cov, no finding"
  else
    failed=1
    echo "$h: FINDING, see $log and $out/art/$name/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|invariant broken|ALARM|.*-timeout)' "$log" | head -5
  fi
done
exit $failed
