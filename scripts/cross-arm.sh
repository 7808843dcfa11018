#!/usr/bin/env bash
# Cross-builds ecmlink, the simulator and the tests for 64-bit ARM Linux into
# build-arm64/ and runs every test there under qemu-user: unit, simulator and
# end to end (the rig starts ecmlink and ecmsim through the same emulator),
# all but the long runs.
# Installs what is missing first (scripts/setup-arm.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -m)" = aarch64 ]; then
    echo "This machine is 64-bit ARM itself: build and test natively (scripts/test.sh)." >&2
    exit 2
fi
bash scripts/setup-arm.sh
dir=build-arm64
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
# The tests labelled "long" run in the native build only (scripts/test.sh):
# under the emulator they would add many minutes for what the native run covers.
cd "$dir" && ctest --output-on-failure -j "$jobs" -LE long
