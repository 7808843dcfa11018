#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in the normal
# build and in the sanitizer build; then in the 64-bit ARM cross build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
bash scripts/build.sh --sanitize
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs") || status=1
# Lint and short fuzz runs.
bash scripts/check.sh || status=1
# The 64-bit ARM build, cross-built and tested under qemu-user (on an ARM
# board the native builds above are the ARM ones).
if [ "$(uname -m)" != aarch64 ]; then
    bash scripts/cross-arm.sh || status=1
fi
exit $status
