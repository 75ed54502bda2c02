# Sourced by the scripts that take Debian source packages from the archive
# (scripts/debian-source.sh, scripts/pin-source.sh):  . scripts/debian-archive.sh
#
# The machine's apt setup is only read, never written: the archives' addresses
# come from `apt-get indextargets`, which knows every form of it (one-line
# entries in sources.list and sources.list.d/*.list, deb822 .sources files).
# Everything fetched goes through an apt configuration of our own under
# build/deps/apt, which takes none of the machine's settings: its own sources,
# lists and cache, the Debian archive keyring, no apt.conf.d.
#
# Needs $root (the repository). Defines:
#   lock                   the lock file of the pinned sources
#   fail <message>         prints "<script>: <message>" and exits with 1
#   archive_uris           the Debian archives the machine's apt setup names,
#                          one base address a line, ending in '/'
#   archive_suites         "<address> <suite>" for each suite of them
#   own_apt                writes the own configuration and exports APT_CONFIG
#   locked <package>       the lock's lines of <package>: version, path in the
#                          archive, sha256
#   fetch_locked <package> <dir>
#                          puts the locked files of <package> into <dir>,
#                          each checked against the lock; a file already
#                          there with the right hash is not fetched again

lock="$root/scripts/sources.lock"
apt_dir="$root/build/deps/apt"

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Entries whose release file was read and names another origin (a vendor's
# repository) are left out; entries never updated yet are kept.
archive_targets() {
  env -u APT_CONFIG apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(ORIGIN)' 2>/dev/null |
    awk 'NF >= 2 && ($3 == "" || $3 == "Debian") { print $1, $2 }' | sort -u
}
archive_uris() {
  archive_targets | awk '{ print $1 }' | sort -u
}
archive_suites() {
  archive_targets
}

own_apt() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/empty" \
    "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  _keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$_keyring" ] || fail "no $_keyring (package debian-archive-keyring) to check the archive's signatures with"
  cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::Parts "$apt_dir/empty";
Dir::Etc::Main "/dev/null";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt_dir/empty";
Dir::Etc::Trusted "$_keyring";
Dir::Etc::TrustedParts "$apt_dir/empty";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "/dev/null";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
  APT_CONFIG="$apt_dir/apt.conf"
  export APT_CONFIG
}

locked() {
  [ -f "$lock" ] || fail "no $lock"
  awk -v p="$1" '$1 == p { print $2, $3, $4 }' "$lock"
}

# download <address> <file>: 0 when fetched, 2 when the archive answers that
# it has no such file, 1 on any other failure (its log in <file>.log).
download() {
  rm -f "$2"
  if /usr/lib/apt/apt-helper download-file "$1" "$2" >"$2.log" 2>&1; then
    rm -f "$2.log"
    return 0
  fi
  if grep -q -E '^(Err:[0-9]+ .*|E: Failed to fetch .*)$' "$2.log" &&
     grep -q -E '^ +404 +Not Found( |$)|^E: Failed to fetch [^ ]+ +404 +Not Found( |$)' "$2.log"; then
    return 2
  fi
  return 1
}

fetch_locked() {
  _pkg=$1
  _dir=$2
  _entries=$(locked "$_pkg")
  [ -n "$_entries" ] || fail "$lock pins no source of $_pkg"
  mkdir -p "$_dir"
  while read -r _version _path _sha; do
    _file="$_dir/$(basename "$_path")"
    if [ -f "$_file" ] && [ "$(sha256sum "$_file" | cut -d ' ' -f 1)" = "$_sha" ]; then
      continue
    fi
    own_apt
    _uris=$(archive_uris)
    [ -n "$_uris" ] || fail "the machine's apt setup names no Debian archive to fetch $_pkg $_version from"
    _fetched=""
    for _uri in $_uris; do
      _status=0
      download "$_uri$_path" "$_file.part" || _status=$?
      if [ "$_status" -eq 0 ]; then
        _fetched=$_uri
        break
      fi
      if [ "$_status" -eq 1 ]; then
        cat "$_file.part.log" >&2
        fail "cannot fetch $_path of $_pkg $_version from $_uri"
      fi
    done
    [ -n "$_fetched" ] || fail "no Debian archive of this machine's apt setup serves $_path ($_pkg $_version, pinned in scripts/sources.lock); tried: $(echo $_uris)"
    _got=$(sha256sum "$_file.part" | cut -d ' ' -f 1)
    if [ "$_got" != "$_sha" ]; then
      rm -f "$_file.part" "$_file.part.log"
      fail "$(basename "$_path") from $_fetched does not match scripts/sources.lock: its sha256 is $_got, the lock pins $_sha"
    fi
    mv "$_file.part" "$_file"
    rm -f "$_file.part.log"
  done <<EOF
$_entries
EOF
}
