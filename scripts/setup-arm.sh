#!/usr/bin/env bash
# Installs what an ARM cross build needs, if any of it is missing: Debian's
# cross compiler, qemu-user to run the ARM programs on this machine, and the
# ARM development packages of the libraries the build links (multiarch: they
# sit beside the native ones in /usr/lib/<triplet>; apt keeps both at one
# version, so it may upgrade the machine's own libc6 and libstdc++6 to match).
#   scripts/setup-arm.sh          64-bit ARM (arm64, aarch64-linux-gnu)
#   scripts/setup-arm.sh armhf    32-bit ARM (armhf, arm-linux-gnueabihf)
# Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

arch=${1:-arm64}
case "$arch" in
    arm64) compiler=g++-aarch64-linux-gnu ;;
    armhf) compiler=g++-arm-linux-gnueabihf ;;
    *) echo "usage: $0 [arm64 | armhf]" >&2; exit 2 ;;
esac

packages=(
    "$compiler"                         # the cross compiler
    qemu-user                           # runs the ARM tests here (qemu-aarch64, qemu-arm)
    "libstdc++6:$arch"                  # the C++ runtime where qemu's loader looks for it
    "libncurses-dev:$arch"              # the terminal: screen and keys
    "libasound2-dev:$arch"              # the speaker
    "libgtest-dev:$arch" "libgmock-dev:$arch"
    "libvterm-dev:$arch"                # the end-to-end rig's terminal emulator
    "libmicrohttpd-dev:$arch" "libqrencode-dev:$arch"  # ecmlog follow --serve
    "zlib1g-dev:$arch"                  # ecmlog report
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another apt-get may be running (a second setup script): wait for its lock.
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)

added_arch=no
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to dpkg"
    "${sudo[@]}" dpkg --add-architecture "$arch"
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
