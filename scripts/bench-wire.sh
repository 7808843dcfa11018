#!/usr/bin/env bash
# How close ecmlink comes to the wire, every figure in one run: packets a second
# on page 1 with logging on (and the time a poll takes beyond its bytes), a full
# memory sweep, CPU share, system calls and context switches per poll while
# polling, and the wake-ups and CPU share of the idle link-test screen, each
# with its ratio to the line's limit or the goal. About three minutes; --quick
# leaves out the sweep; --old PATH runs another ecmlink and a bare client beside
# it and prints their figures side by side. Options go to build/bench_wire
# (bench/wire/wire.cpp).
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# strace counts the system calls; only this benchmark needs it.
if ! command -v strace >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends strace
fi
bash scripts/build.sh >/dev/null
exec build/bench_wire "$@"
