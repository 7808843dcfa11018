#!/usr/bin/env bash
# Builds and runs the benchmarks against the simulated ECM paced at 8192 baud.
# They take a quarter of an hour (the memory sweep alone about 95 s, the faulty
# line six minutes); nothing here is part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
b=build
run() { echo "== $*"; "$@"; }
[ -x $b/bench_sim_pacing ] && run $b/bench_sim_pacing
run $b/bench_link_timing poll 200
run $b/bench_link_timing silent 10
run $b/bench_link_timing mainloop 20
[ -x $b/bench_terminal_traffic ] && run $b/bench_terminal_traffic 20
[ -x $b/bench_drive_rate ] && run $b/bench_drive_rate 3 20
run $b/bench_log_sync
run $b/bench_link_timing sweep
[ -x $b/bench_noisy_line ] && run $b/bench_noisy_line 60
[ -x $b/bench_noisy_line ] && run $b/bench_noisy_line --sweep-tolerance
[ -x $b/bench_follow_screen ] && run $b/bench_follow_screen
[ -x $b/bench_live_latency ] && run $b/bench_live_latency --rows 300
