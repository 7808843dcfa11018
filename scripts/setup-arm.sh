#!/usr/bin/env bash
# Installs what the 64-bit ARM cross build needs, if any of it is missing:
# Debian's aarch64 cross compiler, qemu-user to run the ARM programs on this
# machine, and the arm64 development packages of the libraries the build links
# (multiarch: they sit beside the native ones in /usr/lib/aarch64-linux-gnu;
# apt keeps both at one version, so it may upgrade the machine's own libc6 and
# libstdc++6 to match).
# Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

packages=(
    g++-aarch64-linux-gnu               # the cross compiler
    qemu-user                           # runs the ARM tests here (qemu-aarch64)
    libstdc++6:arm64                    # the C++ runtime where qemu's loader looks for it
    libncurses-dev:arm64                # the terminal: screen and keys
    libasound2-dev:arm64                # the speaker
    libgtest-dev:arm64 libgmock-dev:arm64
    libvterm-dev:arm64                  # the end-to-end rig's terminal emulator
    libcpp-httplib-dev:arm64 libqrencode-dev:arm64  # ecmlog follow --serve
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another apt-get may be running (a second setup script): wait for its lock.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)

added_arch=no
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg"
    "${sudo[@]}" dpkg --add-architecture arm64
    added_arch=yes
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ "$added_arch" = no ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
