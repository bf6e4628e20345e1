#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing.
#   scripts/setup.sh          the native build and its tests
#   scripts/setup.sh cross    also the i386 build and the Windows builds with Wine
# As root it installs Debian's packages itself; otherwise it names them and stops.
set -euo pipefail

packages=(cmake g++ make libboost-context-dev libgtest-dev libgmp-dev)
if [ "${1:-}" = cross ]; then
  packages+=(gcc-multilib g++-multilib libboost-context1.74-dev:i386 libgtest-dev:i386 libgmp-dev:i386
             g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (install them with: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = cross ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
