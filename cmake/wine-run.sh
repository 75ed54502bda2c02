#!/bin/sh
# Runs a Windows program under wine for the tests. The first wine process of a
# session starts wine's own services, and they inherit that process's output
# and can hold it open long after the program has ended. So the program writes
# into files of our own, and they are copied out once it has ended.
export WINEDEBUG=-all
dir=$(mktemp -d) || exit 125
trap 'rm -rf "$dir"' EXIT
wine "$@" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
exit $status
