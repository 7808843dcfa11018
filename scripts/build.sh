#!/usr/bin/env bash
# Builds ecmlink and its tools with warnings as errors:
#   scripts/build.sh                    build/ (the default build type, the compiler cmake picks)
#   scripts/build.sh --sanitize         build-asan/ (address and undefined-behaviour sanitizers)
#   scripts/build.sh --release gcc      build-release-gcc/ (Release, GCC)
#   scripts/build.sh --release clang    build-release-clang/ (Release, clang)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=(-DECM_WERROR=ON)
case "${1:-}" in
    "") ;;
    --sanitize)
        dir=build-asan
        flags+=(-DECM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
        ;;
    --release)
        case "${2:-}" in
            gcc) flags+=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
            clang) flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
            *) echo "usage: $0 --release gcc|clang" >&2; exit 2 ;;
        esac
        dir=build-release-$2
        flags+=(-DCMAKE_BUILD_TYPE=Release)
        ;;
    *) echo "usage: $0 [--sanitize | --release gcc|clang]" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null; then
    flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# One job per core, at most 8: more only costs memory a small board lacks.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
