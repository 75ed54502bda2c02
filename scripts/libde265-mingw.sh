#!/bin/sh
# Builds a static libde265 for Windows x86-64 (mingw-w64) and installs it into
# <prefix>. The source is the newest libde265 source package that Debian's
# stable release serves (its main, updates and security suites), with
# Debian's patches applied, then our own two: libde265-windows-locks.patch
# (user-space locks in place of kernel ones) and libde265-neutral-grey.patch
# (new pictures start at neutral grey).
# Usage: scripts/libde265-mingw.sh <prefix>
#
# The source is fetched through an apt configuration of this script's own
# under build/deps/apt (its own sources, lists and cache, the system's
# keyring), so the machine's apt setup is left as it is. A version that the
# archive lists but does not serve is passed over with a message; when no
# version can be fetched the script fails.
#
# <prefix>/build.stamp names the source version and the hashes of both
# patches and of this script. Nothing is built when it matches; otherwise the
# library is built from a freshly unpacked source in a staging prefix, which
# replaces <prefix> only once it is complete, so a working library stays in
# place until then.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <prefix>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
patches="$root/scripts/libde265-windows-locks.patch $root/scripts/libde265-neutral-grey.patch"
fail() {
  echo "$0: $*" >&2
  exit 1
}

# The apt configuration: every deb822 entry of the system's Debian sources,
# as deb-src, with each suite moved to the same pocket of the stable release
# (bookworm-security becomes stable-security, and so on).
apt_dir="$root/build/deps/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" \
  "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
system_sources=/etc/apt/sources.list.d/debian.sources
[ -f "$system_sources" ] || fail "no $system_sources to take the archive's address and keyring from"
awk 'BEGIN { RS = ""; ORS = "\n\n" }
  {
    n = split($0, lines, "\n"); out = ""
    for (i = 1; i <= n; i++) {
      line = lines[i]
      if (line ~ /^Types:/) line = "Types: deb-src"
      else if (line ~ /^Suites:/) {
        m = split(substr(line, 8), suites, " "); line = "Suites:"
        for (j = 1; j <= m; j++) {
          s = suites[j]; dash = index(s, "-")
          line = line " " (dash ? "stable" substr(s, dash) : "stable")
        }
      }
      out = out line "\n"
    }
    printf "%s", out; print ""
  }' "$system_sources" >"$apt_dir/sources.list.d/stable-src.sources"
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt_dir/preferences.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
APT_CONFIG="$apt_dir/apt.conf"
export APT_CONFIG
apt-get -qq update || fail "cannot read the source lists of Debian's stable release"

# Versions newest first; the first one whose files the archive serves is used.
listed=$(apt-cache showsrc libde265 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
[ -n "$listed" ] || fail "Debian's stable release lists no libde265 source"
versions=""
while [ -n "$listed" ]; do
  newest=""
  for v in $listed; do
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done
  versions="$versions $newest"
  listed=$(for v in $listed; do [ "$v" = "$newest" ] || echo "$v"; done)
done

fetch="$root/build/deps/libde265-fetch"
version=""
for v in $versions; do
  rm -rf "$fetch"
  mkdir -p "$fetch"
  if (cd "$fetch" && apt-get -qq source --download-only "libde265=$v" >"$fetch.log" 2>&1); then
    version=$v
    break
  fi
  if grep -q '404' "$fetch.log"; then
    echo "$0: libde265 $v is listed in Debian's stable release, but its source is not served; trying the next older version" >&2
  else
    cat "$fetch.log" >&2
    fail "cannot fetch the source of libde265 $v"
  fi
done
[ -n "$version" ] || fail "Debian's stable release serves no libde265 source (every listed version answered 404)"

stamp_text() {
  echo "libde265 $version"
  for f in $patches "$root/scripts/libde265-mingw.sh"; do
    echo "$(basename "$f") $(sha256sum "$f" | cut -d ' ' -f 1)"
  done
}
want=$(stamp_text)
if [ -f "$prefix/lib/libde265.a" ] && [ -f "$prefix/build.stamp" ] && [ "$(cat "$prefix/build.stamp")" = "$want" ]; then
  rm -rf "$fetch"
  exit 0
fi
echo "building libde265 $version for Windows"

# Always a fresh source: one left by an earlier run may carry other patches.
work="$root/build/deps/libde265-src"
rm -rf "$work"
mkdir -p "$work"
dsc=$(find "$fetch" -maxdepth 1 -name '*.dsc' | head -n 1)
[ -n "$dsc" ] || fail "the fetched source of libde265 $version has no .dsc"
# dpkg-source (from dpkg-dev) checks the files and applies Debian's patches.
dpkg-source --no-copy -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; fail "cannot unpack the source of libde265 $version"; }
for p in $patches; do
  patch -d "$work/src" -p1 --batch --forward <"$p" >/dev/null || fail "$(basename "$p") does not apply to libde265 $version"
done

staging="$prefix.staging"
rm -rf "$staging"
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_SDL=OFF \
  -DENABLE_DECODER=OFF \
  -DENABLE_ENCODER=OFF >/dev/null
cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; fail "libde265 $version does not build"; }
cmake --install "$work/build" >/dev/null
test -f "$staging/lib/libde265.a"
echo "$want" >"$staging/build.stamp"

# The new prefix takes the old one's place only now that it is complete.
rm -rf "$prefix.old"
mv "$prefix" "$prefix.old"
mv "$staging" "$prefix"
rm -rf "$prefix.old" "$fetch" "$fetch.log"
echo "libde265 $version for Windows installed in $prefix"
