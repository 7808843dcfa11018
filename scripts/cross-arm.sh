#!/usr/bin/env bash
# Cross-builds ecmlink, the simulator and the tests for ARM Linux and runs
# every test there under qemu-user: unit, simulator and end to end (the rig
# starts ecmlink and ecmsim through the same emulator), all but the long runs.
# Warnings are errors, as in every native build.
#   scripts/cross-arm.sh          64-bit ARM (aarch64) into build-arm64/
#   scripts/cross-arm.sh armhf    32-bit ARM (armhf: Raspberry Pi OS 32-bit) into build-armhf/
# Not part of scripts/test.sh; CI runs both after that.
# It changes the machine first, through scripts/setup-arm.sh: it adds the
# architecture to dpkg and installs the cross compiler, qemu-user and that
# architecture's libraries the build links (ncurses, ALSA, GoogleTest,
# libvterm, libstdc++), which may also upgrade the machine's own libc6 to
# their version.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-arm64}
case "$arch" in
    arm64) toolchain=aarch64-linux-gnu machines='aarch64' ;;
    armhf) toolchain=arm-linux-gnueabihf machines='armv7l armv8l' ;;
    *) echo "usage: $0 [arm64 | armhf]" >&2; exit 2 ;;
esac
for machine in $machines; do
    if [ "$(uname -m)" = "$machine" ]; then
        echo "This machine is $arch itself: build and test natively (scripts/test.sh)." >&2
        exit 2
    fi
done
bash scripts/setup-arm.sh "$arch"
dir=build-$arch
# One job per core, at most 8: more only costs memory a small board lacks.
# ECM_JOBS sets another number (a machine shared with others).
jobs=${ECM_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" -DECM_WERROR=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# The tests labelled "long" run in the native build only (scripts/test.sh):
# under the emulator they would add many minutes for what the native run covers.
cd "$dir" && ctest --output-on-failure -j "$jobs" -LE long
