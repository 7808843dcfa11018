#!/usr/bin/env bash
# Builds ecmlink and its tools into build/ (warnings as errors), or with
# --sanitize into build-asan/ (address and undefined-behaviour sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    flags=(-DECM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc)
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
