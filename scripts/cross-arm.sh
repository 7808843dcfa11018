#!/usr/bin/env bash
# Cross-builds ecmlink, the simulator and the tests for 64-bit ARM Linux into
# build-arm64/ and runs every test there under qemu-user: unit, simulator and
# end to end (the rig starts ecmlink and ecmsim through the same emulator),
# all but the long runs. Not part of scripts/test.sh; CI runs it after that.
# It changes the machine first, through scripts/setup-arm.sh: it adds arm64 as
# a foreign architecture to dpkg and installs the aarch64 cross compiler,
# qemu-user and the arm64 libraries the build links (ncurses, ALSA, GoogleTest,
# libvterm, libstdc++), which may also upgrade the machine's own libc6 to the
# arm64 one's version.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -m)" = aarch64 ]; then
    echo "This machine is 64-bit ARM itself: build and test natively (scripts/test.sh)." >&2
    exit 2
fi
bash scripts/setup-arm.sh
dir=build-arm64
# One job per core, at most 8: more only costs memory a small board lacks.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# The tests labelled "long" run in the native build only (scripts/test.sh):
# under the emulator they would add many minutes for what the native run covers.
cd "$dir" && ctest --output-on-failure -j "$jobs" -LE long
