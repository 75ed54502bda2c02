#!/usr/bin/env bash
# Installs the Debian packages named on the command line, or without any
# those listed in scripts/deps.txt, that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  wanted=("$@")
else
  mapfile -t wanted < <(sed 's/#.*//; s/[[:space:]]//g' scripts/deps.txt)
fi
missing=()
for pkg in "${wanted[@]}"; do
  [ -z "$pkg" ] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
