#!/bin/sh
# Moves the pin of libde265 in scripts/sources.lock to the newest source that
# Debian's stable release serves (its main, updates and security suites):
#   scripts/pin-source.sh            rewrite the lock; print the old and new
#                                    versions and the changelog between them
#   scripts/pin-source.sh --check    only say, in one line, whether a newer
#                                    source is served than the lock names,
#                                    or that it could not check; the lock is
#                                    not touched and the status is 0
# The suites are those of the machine's apt setup, each moved to the same
# pocket of the stable release (bookworm-security becomes stable-security),
# read through an apt configuration of our own (scripts/debian-archive.sh),
# so nothing of the machine's apt setup changes. Versions are tried newest
# first; one that the archive lists but does not serve (it answers 404 for one
# of its files) is named and passed over. Each file is checked against the
# hash in the signed source lists, and the new source must take our patches.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-archive.sh"
package=libde265
check=""
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
say_check() {
  echo "$package: $*"
  exit 0
}

own_apt
uris=$(archive_uris)
[ -n "$uris" ] || fail "the machine's apt setup names no Debian archive"
sources="$apt_dir/sources.list.d/stable-src.sources"
archive_suites | awk -v keyring=/usr/share/keyrings/debian-archive-keyring.gpg '
  { dash = index($2, "-"); suite = dash ? "stable" substr($2, dash) : "stable"
    if (!seen[$1 " " suite]++) suites[$1] = suites[$1] " " suite }
  END { for (u in suites) printf "Types: deb-src\nURIs: %s\nSuites:%s\nComponents: main\nSigned-By: %s\n\n", u, suites[u], keyring }' >"$sources"
grep -q 'stable-security' "$sources" ||
  echo "$(basename "$0"): the machine's apt setup names no security archive; stable-security is not searched" >&2

# Old lists are never used: what is served is read anew each time.
rm -rf "$apt_dir/lists"
mkdir -p "$apt_dir/lists/partial"
if ! apt-get -qq update --error-on=any >"$apt_dir/update.log" 2>&1; then
  [ -n "$check" ] && say_check "could not check for a newer source in Debian's stable release (no network, or the archive did not answer)"
  cat "$apt_dir/update.log" >&2
  fail "cannot read the source lists of Debian's stable release"
fi

locked_version=$(locked "$package" | awk 'NR == 1 { print $1 }')
listed=$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
[ -n "$listed" ] || fail "Debian's stable release lists no $package source"
newest_first() {
  for v in $listed; do echo "$v"; done | while read -r v; do
    n=0
    for w in $listed; do dpkg --compare-versions "$w" gt "$v" && n=$((n + 1)); done
    echo "$n $v"
  done | sort -n | awk '{ print $2 }'
}

# serve <version> <dir>: the version's files into <dir>, each checked against
# the signed lists; 2 when the archive does not serve one of them.
serve() {
  rm -rf "$2"
  mkdir -p "$2"
  apt-get -qq source --print-uris "$package=$1" 2>/dev/null | sed -n "s/^'\([^']*\)' \([^ ]*\) [0-9]* SHA256:\([0-9a-f]*\)$/\1 \2 \3/p" >"$2.uris"
  [ -s "$2.uris" ] || fail "apt names no files of $package $1"
  while read -r uri name sha; do
    status=0
    download "$uri" "$2/$name" || status=$?
    [ "$status" -eq 2 ] && return 2
    [ "$status" -eq 0 ] || { cat "$2/$name.log" >&2; fail "cannot fetch $uri"; }
    [ "$(sha256sum "$2/$name" | cut -d ' ' -f 1)" = "$sha" ] || fail "$name of $package $1 does not match the signed source lists"
  done <"$2.uris"
}

work="$root/build/deps/pin-$package"
chosen=""
unserved=""
for v in $(newest_first); do
  if [ -n "$check" ]; then
    dpkg --compare-versions "$v" gt "$locked_version" || break
  fi
  status=0
  serve "$v" "$work" || status=$?
  if [ "$status" -eq 0 ]; then
    chosen=$v
    break
  fi
  unserved="$unserved $v"
  [ -n "$check" ] || echo "$package $v is listed in Debian's stable release, but its source is not served" >&2
done
if [ -n "$check" ]; then
  [ -n "$chosen" ] && say_check "Debian's stable release serves $chosen, newer than the $locked_version in scripts/sources.lock; scripts/pin-source.sh moves the pin"
  say_check "the $locked_version in scripts/sources.lock is the newest source Debian's stable release serves${unserved:+ (listed but not served:$unserved)}"
fi
[ -n "$chosen" ] || fail "Debian's stable release serves no $package source"

# The lock's lines: each file's path below the archive's address (the name as
# apt gives it, not escaped as in the address).
lines=$(while read -r uri name sha; do
  path=$uri
  for base in $uris; do
    case $uri in "$base"*) path=${uri#"$base"} ;; esac
  done
  echo "$package $chosen ${path%/*}/$name $sha"
done <"$work.uris")
if [ "$(locked "$package" | awk -v p="$package" '{ print p, $0 }')" = "$lines" ]; then
  echo "$package: scripts/sources.lock already names $chosen, the newest source Debian's stable release serves"
  rm -rf "$work" "$work.uris"
  exit 0
fi

# The new source must unpack and take our patches before the lock names it.
src="$work.src"
rm -rf "$src"
dsc=$(find "$work" -maxdepth 1 -name '*.dsc' | head -n 1)
dpkg-source --no-copy -x "$dsc" "$src" >"$work.log" 2>&1 || { cat "$work.log" >&2; fail "cannot unpack $package $chosen"; }
for p in "$root"/scripts/libde265-*.patch; do
  patch -d "$src" -p1 --batch --forward <"$p" >/dev/null || fail "$(basename "$p") does not apply to $package $chosen; the lock is left as it was"
done

tmp="$lock.new"
{
  awk -v p="$package" '$1 == p && !done { exit } { print }' "$lock"
  echo "$lines"
  awk -v p="$package" '$1 == p { seen = 1; next } seen { print }' "$lock"
} >"$tmp"
mv "$tmp" "$lock"
echo "$package: $locked_version -> $chosen in scripts/sources.lock"
echo "changes since $locked_version:"
dpkg-parsechangelog -l "$src/debian/changelog" --since "$locked_version" -S Changes 2>/dev/null || true
# The new source is kept where the build takes its files from.
mkdir -p "$root/build/deps/sources/$package"
while read -r uri name sha; do cp "$work/$name" "$root/build/deps/sources/$package/"; done <"$work.uris"
rm -rf "$work" "$work.uris" "$work.log" "$src"
