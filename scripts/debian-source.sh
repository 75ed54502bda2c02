#!/bin/sh
# Puts the source of a Debian package pinned in scripts/sources.lock into a
# fresh <dir>, with Debian's patches applied:
#   scripts/debian-source.sh <package> <dir>
# The locked files are kept under build/deps/sources/<package>; a file there
# whose hash matches the lock is used as it is, so a source fetched once
# needs no network again. A missing file is fetched from the Debian archives
# of the machine's apt setup (scripts/debian-archive.sh); a file that cannot
# be fetched, or whose sha256 differs from the lock, fails the script.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 <package> <dir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-archive.sh"
package=$1
dir=$2
files="$root/build/deps/sources/$package"
fetch_locked "$package" "$files"
version=$(locked "$package" | awk 'NR == 1 { print $1 }')
dsc=$(locked "$package" | awk '$2 ~ /\.dsc$/ { print $2 }')
[ -n "$dsc" ] || fail "scripts/sources.lock pins no .dsc of $package"
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
# dpkg-source checks the tarballs against the (locked) .dsc and applies
# Debian's patches. It cannot check the uploader's signature, for Debian's
# keyrings of uploaders are not installed; the lock stands in for it.
log="$dir.unpack.log"
dpkg-source --no-copy -x "$files/$(basename "$dsc")" "$dir" >"$log" 2>&1 ||
  { cat "$log" >&2; fail "cannot unpack the source of $package $version"; }
rm -f "$log"
