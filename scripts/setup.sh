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
    libmicrohttpd-dev libqrencode-dev  # ecmlog follow --serve: the live page's server and its QR code
    zlib1g-dev                         # ecmlog report: its columns deflated for the browser
    clang-14 libclang-rt-14-dev        # the clang build for tidy, and the fuzzers (libFuzzer runtime)
    clang-tidy-14 clang-format-14      # lint and format: scripts/tidy.sh, scripts/format.sh
    clang                              # the second compiler the code must build warning-free with
    groff-base                         # checks the manual pages
    dpkg-dev file                      # the Debian package: library dependencies found from the binaries
    systemd                            # systemd-analyze verify checks the service units
    util-linux                         # setpriv: the service test runs the logger as another user
    tmux man-db                        # the docs' commands (scripts/check-doc-commands.sh): a terminal, man -w
)
# Wanted as commands, packaged by Debian under the same names; a machine may
# have them from elsewhere already (npm comes with some Node.js builds).
commands=(
    npm                                # ecmlog's report: the charting library, fetched at build time
    chromium                           # ecmlog's report is tested in a headless browser
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
for c in "${commands[@]}"; do
    command -v "$c" >/dev/null 2>&1 || missing+=("$c")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
