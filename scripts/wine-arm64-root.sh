#!/bin/sh
# Makes the runner of the Windows ARM64 tests: a Debian 12 (bookworm) arm64
# root with Debian's wine and wine64 (8.0) in it, whose programs run on this
# machine under qemu-aarch64 (package qemu-user-static) through binfmt_misc.
#   scripts/wine-arm64-root.sh <dir>
# bookworm's wine is the one taken: trixie's wine 10 does not start under
# qemu.
#
# The root comes from the main Debian archive that the machine's apt setup
# names (scripts/debian-archive.sh reads it; /etc/apt is never written). It is
# made in <dir>.staging and takes <dir>'s place only once wine is in it;
# <dir>/root.stamp holds the hash of this script, and a root whose stamp
# matches is kept as it is (no network needed then).
#
# Every run, a root kept or made, makes sure that the kernel runs arm64 Linux
# programs through qemu-aarch64-static: it mounts binfmt_misc when it is not
# mounted and registers Debian's entry for aarch64 (the one qemu-user-static
# ships in /usr/lib/binfmt.d, with its F flag, so the interpreter is found
# from inside the root too), and says so when it does either. The entry
# changes nothing for `qemu-aarch64 <program>` runs, which name their
# interpreter themselves.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 <dir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-archive.sh"
mkdir -p "$1"
dir=$(cd "$1" && pwd)
suite=bookworm

binfmt=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-aarch64.conf
[ -f "$entry" ] || fail "no $entry (package qemu-user-static) to run arm64 programs with"
if [ ! -f "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount binfmt_misc on $binfmt"
  echo "$(basename "$0"): mounted binfmt_misc on $binfmt"
fi
name=$(sed -n 's/^:\([^:]*\):.*/\1/p' "$entry")
if [ ! -f "$binfmt/$name" ]; then
  grep '^:' "$entry" >"$binfmt/register" || fail "cannot register $entry with binfmt_misc"
  echo "$(basename "$0"): registered $name with binfmt_misc (from $entry): arm64 Linux programs now run under qemu-aarch64-static"
fi
grep -qx enabled "$binfmt/$name" || fail "the binfmt_misc entry $name is disabled"

want="wine-arm64-root.sh $(sha256sum "$root/scripts/wine-arm64-root.sh" | cut -d ' ' -f 1)"
if [ -f "$dir/root.stamp" ] && [ "$(cat "$dir/root.stamp")" = "$want" ]; then
  exit 0
fi

# The main archive: the one serving the release itself, not only its
# -updates or -security suite.
mirror=$(archive_suites | awk '$2 !~ /-/ { print $1; exit }')
[ -n "$mirror" ] || fail "the machine's apt setup names no main Debian archive to make the arm64 root from"
echo "making the arm64 $suite root with wine in $dir"
staging="$dir.staging"
rm -rf "$staging"
log="$dir.log"
debootstrap --variant=minbase --arch=arm64 --include=wine,wine64 "$suite" "$staging" "$mirror" >"$log" 2>&1 ||
  { tail -n 30 "$log" >&2; fail "debootstrap of the arm64 $suite root failed (log: $log)"; }
[ -x "$staging/usr/lib/wine/wine64" ] || fail "the arm64 root has no /usr/lib/wine/wine64"
# Nothing in the root is fetched again: no apt lists or packages are kept.
rm -rf "$staging/var/cache/apt/archives/"*.deb "$staging/var/lib/apt/lists/"*_Packages
echo "$want" >"$staging/root.stamp"
rm -rf "$dir.old"
mv "$dir" "$dir.old"
mv "$staging" "$dir"
rm -rf "$dir.old" "$log"
echo "arm64 root with $(chroot "$dir" dpkg-query -W -f '${Package} ${Version}' wine64) in $dir"
