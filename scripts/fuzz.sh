#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# for a bounded time, all three at once (default 20 s each; CI runs that).
# Each starts from its seed corpus in tests/fuzz/corpus/ and keeps what it
# finds in build-fuzz/corpus/, so later runs go on from there; a crashing
# input lands in build-fuzz/crashes/. For a longer hunt, e.g. ten minutes each:
#   bash scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [seconds]" >&2; exit 2; }
dir=build-fuzz
targets=(definition_file key_decoder replay_log)

command -v clang++-14 >/dev/null || { echo "fuzz: clang-14 is not installed; run scripts/setup.sh" >&2; exit 1; }
runtime="$(clang++-14 -print-runtime-dir)/libclang_rt.fuzzer-$(uname -m).a"
[ -f "$runtime" ] || {
    echo "fuzz: clang's libFuzzer runtime ($runtime) is missing; run scripts/setup.sh" >&2
    exit 1
}

# One job per core, at most 8: more only costs memory a small board lacks.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DECM_FUZZ=ON \
    -DECM_TESTS=OFF -DECM_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
mkdir -p "$dir/crashes"
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t"
    "$dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
        "$dir/corpus/$t" "tests/fuzz/corpus/$t" >"$dir/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -oE 'number_of_executed_units: *[0-9]+' "$dir/$t.log" | grep -oE '[0-9]+$' || echo '?')
        echo "fuzz $t: $runs inputs in ${seconds} s, no crash"
    else
        status=1
        echo "fuzz $t: FAILED; the input is in $dir/crashes/, the end of $dir/$t.log:" >&2
        tail -n 30 "$dir/$t.log" >&2
    fi
done
exit $status
