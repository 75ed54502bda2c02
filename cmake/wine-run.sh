#!/bin/sh
# Runs a Windows program under wine for the tests. The first wine process of a
# session starts wine's own services, and they inherit that process's output
# and can hold it open long after the program has ended. So the program writes
# into files of our own, and they are copied out once it has ended.
#
# A run that wine itself could not start, because the wineserver it reached
# went away under it (wine says so in a line of its own: "wine: chdir to
# .../server-...", or "wine client error:..."), is tried again, up to three
# times; no program of ours prints such a line.
export WINEDEBUG=-all
dir=$(mktemp -d) || exit 125
trap 'rm -rf "$dir"' EXIT
try=1
while :; do
  wine "$@" >"$dir/out" 2>"$dir/err"
  status=$?
  [ "$status" -ne 0 ] && [ "$try" -lt 3 ] &&
    grep -q -E '^wine: chdir to .*/server-[^ ]* : No such file or directory$|^wine client error:' "$dir/err" || break
  try=$((try + 1))
done
cat "$dir/out"
cat "$dir/err" >&2
exit $status
