#!/usr/bin/env bash
# Formats every C++ file of src/, tools/, tests/ and bench/ in place with
# clang-format 14 and the root .clang-format. With --check it changes nothing:
# it lists the files that differ and fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
# One version for everybody: another release formats some lines differently.
format=$(command -v clang-format-14 || true)
[ -n "$format" ] || { echo "format: clang-format-14 is not installed; run scripts/setup.sh" >&2; exit 1; }

# One job per core, at most 8: more only costs memory a small board lacks.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

files() {
    find src tools tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0
}

if [ $check -eq 0 ]; then
    files | xargs -0 -n 16 -P "$jobs" "$format" -i
    exit 0
fi
differ=$(files | xargs -0 -n 16 -P "$jobs" "$format" --dry-run 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
total=$(files | tr -cd '\0' | wc -c)
if [ -n "$differ" ]; then
    echo "$differ"
    echo "format: $(echo "$differ" | wc -l) of $total C++ files differ from .clang-format;" \
        "run scripts/format.sh to format them" >&2
    exit 1
fi
echo "format: all $total C++ files match .clang-format"
