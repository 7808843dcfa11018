#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor against the
# simulated ECM (idle engine, paced at 8192 baud) in a scratch folder that
# holds the shipped definition file. The simulator stops when the monitor quits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
top=$(pwd)
work="$top/scratch/demo"
mkdir -p "$work"
cp data/ecmdata.csv "$work/"

out=$(mktemp)
"$top/build/ecmsim" --scenario idle >"$out" 2>"$work/ecmsim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
done
port=$(head -n 1 "$out")
[ -n "$port" ] || { echo "the simulator did not start; see $work/ecmsim.log" >&2; exit 1; }
echo "Simulated ECM on $port; the log and dump files go to $work"
cd "$work"
ECM_PORT="$port" "$top/build/ecmlink"
