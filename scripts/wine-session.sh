# Sourced, with WINEPREFIX set, by the scripts that run our Windows programs
# under wine:  WINEPREFIX=<dir>; . scripts/wine-session.sh
# Makes the prefix now (wine writes lines of its own on its first start),
# then keeps one wineserver up, with wine's own services started beside it,
# so that each program starts as quickly as it would on Windows and none of
# them holds another's output. A server left running from before is stopped
# first; the new one ends with the sourcing script.
export WINEDEBUG=-all
export WINEPREFIX
wineserver -k >/dev/null 2>&1 || true
wineboot --init </dev/null >/dev/null 2>&1 || true
timeout 300 wineserver -w || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
