#!/bin/sh
# Runs a Windows ARM64 program for the tests, used like `wine prog.exe args...`:
# from any folder, with relative or absolute paths, passing on standard input,
# output, error and the exit status.
#
# The wine is the arm64 one of build/deps/wine-arm64-root (made, with its
# binfmt_misc entry, by scripts/wine-arm64-root.sh), run under qemu-aarch64.
# It runs in a mount namespace of its own where that root's /usr and /etc
# stand in for the machine's, so every other folder is the machine's own under
# its own name, and this machine's x86-64 wine is never mixed in. (Files under
# /usr and /etc are therefore the root's for the program too.)
#
# The prefix is build/wine-arm64-prefix, whatever WINEPREFIX says (that one is
# for the x86-64 wine). The first run makes it, under a lock, so that parallel
# tests do not make it twice; each run makes sure that a wineserver is up, one
# that stays a minute after its last program, so that the next one starts
# quickly. As with cmake/wine-run.sh, the program writes into files of our own,
# copied out once it has ended, because wine's services can hold its output
# open.
top=$(cd "$(dirname "$0")/.." && pwd)
rootfs=$top/build/deps/wine-arm64-root
if [ ! -f "$rootfs/root.stamp" ]; then
  echo "$0: no arm64 root with wine in $rootfs; scripts/wine-arm64-root.sh makes it" >&2
  exit 125
fi
if ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; then
  echo "$0: no binfmt_misc entry runs arm64 programs; scripts/wine-arm64-root.sh registers it" >&2
  exit 125
fi
export WINEDEBUG=-all
WINEPREFIX=$top/build/wine-arm64-prefix
export WINEPREFIX

user=""
[ "$(id -u)" -eq 0 ] || user=--map-root-user
# unshare makes every mount of the new namespace private, so that the binds
# below stay in it. Inside a chroot whose root is no mount point it cannot (it
# fails with "cannot change root filesystem propagation"); there the mounts
# are left as they are, which is as safe when the mount that holds the root
# shares nothing with other namespaces. That mount lies outside the chroot,
# so its propagation is read from init's table.
propagation=""
if ! unshare --mount $user true 2>/dev/null; then
  exec 3</
  holder=$(sed -n 's/^mnt_id:[[:space:]]*//p' /proc/self/fdinfo/3)
  exec 3<&-
  if grep "^$holder " /proc/1/mountinfo | grep -q ' shared:'; then
    echo "$0: the root's mount shares its mounts with other namespaces, and it is no mount point here, so the runner's binds cannot be kept private; make the root a mount point (mount --bind <root> <root>) before entering it" >&2
    exit 125
  fi
  propagation="--propagation unchanged"
fi

# inside <command...>: runs the command with the root's /usr and /etc.
inside() {
  unshare --mount $propagation $user sh -c 'mount --bind "$0/usr" /usr && mount --bind "$0/etc" /etc && exec "$@"' "$rootfs" "$@"
}

exec 9>"$top/build/wine-arm64-prefix.lock" || exit 125
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # wine writes lines of its own while it makes a prefix.
  inside /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
  inside /usr/lib/wine/wineserver64 -w </dev/null >/dev/null 2>&1
fi
inside /usr/lib/wine/wineserver64 -p60 </dev/null >/dev/null 2>&1
flock -u 9
exec 9>&-

dir=$(mktemp -d) || exit 125
trap 'rm -rf "$dir"' EXIT
inside /usr/lib/wine/wine64 "$@" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
exit $status
