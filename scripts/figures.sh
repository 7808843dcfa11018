#!/usr/bin/env bash
# Measures the figures the docs give of the build on the machine it runs on,
# and rewrites their tables: each table sits between the lines
#     <!-- figures:begin NAME -->
#     <!-- figures:end -->
# of README.md or a doc in docs/, and everything between them is replaced.
# The tables:
#   build  the tests in build/ (ctest -N; run scripts/build.sh first) and the
#          wall-clock time of two fresh Release builds in scratch/figures/, one
#          of the programs alone (-DECM_TESTS=OFF -DECM_BENCH=OFF, the board's
#          build) and one of everything, each with one job a core, at most 8,
#          and no compiler cache; a few minutes in all.
# The benchmarks' figures are not here: each table of them names the bench
# command that makes it again (bash scripts/bench.sh, scripts/bench-wire.sh).
# `--check` only checks that every begin has its end and a name this script
# knows, and makes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
names=(build)

docs=(README.md docs/*.md)

check_markers() {
    local status=0
    for doc in "${docs[@]}"; do
        awk -v doc="$doc" -v known=" ${names[*]} " '
            /^<!-- figures:begin / {
                if (open) { printf "%s:%d: figures:begin inside another table\n", doc, NR; bad = 1 }
                name = $3
                if (index(known, " " name " ") == 0) { printf "%s:%d: no table named %s in scripts/figures.sh\n", doc, NR, name; bad = 1 }
                open = NR
            }
            /^<!-- figures:end -->$/ {
                if (!open) { printf "%s:%d: figures:end without a begin\n", doc, NR; bad = 1 }
                open = 0
            }
            END {
                if (open) { printf "%s:%d: figures:begin without an end\n", doc, open; bad = 1 }
                exit bad
            }' "$doc" >&2 || status=1
    done
    return $status
}

if [ "${1:-}" = --check ]; then
    check_markers || { echo "figures: the marked tables are broken" >&2; exit 1; }
    echo "figures: the marked tables of ${#docs[@]} docs are whole"
    exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--check]" >&2; exit 2; }
check_markers

# Replaces the lines between NAME's markers in every doc with the file's text.
rewrite() {
    local name=$1 text=$2 found=0
    for doc in "${docs[@]}"; do
        grep -qxF "<!-- figures:begin $name -->" "$doc" || continue
        found=1
        awk -v name="$name" -v text="$text" '
            $0 == "<!-- figures:begin " name " -->" {
                print
                while ((getline line < text) > 0) print line
                skip = 1
                next
            }
            skip && $0 == "<!-- figures:end -->" { skip = 0 }
            !skip { print }' "$doc" >"$doc.new"
        mv "$doc.new" "$doc"
        echo "figures: $name rewritten in $doc"
    done
    [ $found -eq 1 ] || echo "figures: no doc has a $name table" >&2
}

# The tests and the two build times.
[ -d build ] || { echo "figures: no build/ (bash scripts/build.sh first)" >&2; exit 1; }
tests=$(cd build && ctest -N | sed -n 's/^Total Tests: //p')
long=$(cd build && ctest -N -L long | sed -n 's/^Total Tests: //p')
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
time_build() {
    local dir=$1 start
    shift
    rm -rf "$dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    start=$(date +%s.%N)
    cmake --build "$dir" -j "$jobs" >/dev/null
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f s", b - a }'
}
lean=$(time_build scratch/figures/lean -DECM_TESTS=OFF -DECM_BENCH=OFF)
full=$(time_build scratch/figures/full)
rm -rf scratch/figures
table=$(mktemp)
trap 'rm -f "$table"' EXIT
cat >"$table" <<EOF
| Measured by \`bash scripts/figures.sh\` ($(date +%Y-%m-%d), $(nproc) cores, $jobs jobs) | |
|---|---|
| tests in \`build/\` (\`ctest -N\`) | $tests, $long of them labelled \`long\` |
| a Release build of the programs alone (\`-DECM_TESTS=OFF -DECM_BENCH=OFF\`) | $lean |
| a Release build of everything | $full |
EOF
rewrite build "$table"
echo "figures: $tests tests; the programs alone $lean, everything $full ($top)"
