#!/usr/bin/env bash
# Runs clang-tidy, with the checks in .clang-tidy, over every C++ source of
# src/ and tools/, using the compile commands of a clang build in build-clang/
# (configured here when missing; nothing is compiled). Fails on any finding
# and prints only the findings.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-clang
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "tidy: clang-tidy is not installed; run scripts/setup.sh" >&2; exit 1; }

if [ -f "$dir/CMakeCache.txt" ]; then
    grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$dir/CMakeCache.txt" || {
        echo "tidy: $dir/ was configured with another compiler; remove it and run again" >&2
        exit 1
    }
    cmake "$dir" >/dev/null  # picks up new source files
else
    cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi

# One job per core, at most 8: more only costs memory a small board lacks.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -n "$runner" ]; then
    pattern="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(src|tools)/"
    "$runner" -clang-tidy-binary "$tidy" -p "$dir" -quiet -j "$jobs" "$pattern" >"$out" 2>&1 ||
        status=1
else
    find src tools -name '*.cpp' -print0 |
        xargs -0 -n 4 -P "$jobs" "$tidy" -p "$dir" --quiet >"$out" 2>&1 || status=1
fi
# Drop the colours and the progress chatter; what is left are the findings.
sed 's/\x1b\[[0-9;]*m//g' "$out" |
    grep -vE '^(\S*clang-tidy(-[0-9]+)? |[0-9]+ warnings? (generated|treated as errors)|Suppressed [0-9]+ warnings|Use -header-filter|Error while processing)' ||
    true
if [ $status -ne 0 ]; then
    echo "tidy: clang-tidy found problems (above)" >&2
    exit 1
fi
echo "tidy: src/ and tools/ are clean"
