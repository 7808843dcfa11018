#!/usr/bin/env bash
# Installs the Debian packages the Windows build needs, if any are missing:
# the MinGW-w64 cross compiler (posix threads), Wine to run the Windows tests,
# tmux to give ecmlink.exe a real console under Wine, zip for the release.
# Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix   # the cross compiler, with std::thread
    wine64                       # runs the Windows programs
    tmux                         # a console for ecmlink.exe under Wine
    zip                          # the release archive
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while; wait for it.
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
