#!/usr/bin/env bash
# Installs the Debian packages ecmlink needs to build and test, if any are
# missing. Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

packages=(
    build-essential cmake pkg-config   # compiler and build
    libncurses-dev                     # the terminal: screen and keys
    libasound2-dev                     # the speaker: tones through the sound card
    libgtest-dev libgmock-dev          # unit tests
    libvterm-dev                       # end-to-end tests read the screen through a terminal emulator
    clang                              # the second compiler the code must build warning-free with
    groff-base                         # checks the manual pages
    dpkg-dev file                      # the Debian package: library dependencies found from the binaries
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
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
