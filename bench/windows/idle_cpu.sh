#!/usr/bin/env bash
# How much of a core ecmlink.exe takes under Wine while the link-test screen
# waits for a key: ecmlink.exe and the wineserver together, from their CPU
# times in /proc over SECONDS (default 30), against the simulated ECM on COM1.
# Uses the builds scripts/build-windows.sh makes; nothing here is a test.
#   bash bench/windows/idle_cpu.sh [SECONDS]
#   ECMLINK_EXE=other/ecmlink.exe bash bench/windows/idle_cpu.sh   # an older build, say
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
exe=$(realpath "${ECMLINK_EXE:-build-windows/ecmlink.exe}")  # ECMLINK_EXE: another build
sim=$(realpath build/ecmsim)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree=d;mshtml=d" WINEDEBUG=-all
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/com1" /f >/dev/null 2>&1
# No display: the hidden window that hears of logoff is made all the same.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
"$wineserver" -w
"$sim" --link "$work/com1" >"$work/ecmsim.out" 2>&1 &
sim_pid=$!
cp data/ecmdata.csv "$work/"
tmux -S "$work/tmux.sock" new-session -d -s ecm -x 80 -y 25 -c "$work" "'$wine' '$exe'; sleep 600"
screen() { tmux -S "$work/tmux.sock" capture-pane -p -t ecm; }
until_shown() {
    for ((i = 0; i < 300; i++)); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
    echo "never shown: $1" >&2
    exit 1
}
until_shown "Data-Log Filename"
tmux -S "$work/tmux.sock" send-keys -t ecm Enter
until_shown "press 1, then press 2 to enter program:"
# One exchange first, so the port's arrival events have been tried.
tmux -S "$work/tmux.sock" send-keys -t ecm 1
until_shown "Cksum:"
sleep 2

pids=($(pgrep -f "ecmlink.exe$") $(pgrep -x wineserver64 || pgrep -x wineserver))
ps -o pid=,comm= -p "$(IFS=,; echo "${pids[*]}")" >&2
ticks() {
    local sum=0 p
    for p in "${pids[@]}"; do
        read -r -a stat <"/proc/$p/stat"
        sum=$((sum + stat[13] + stat[14]))  # utime and stime
    done
    echo "$sum"
}
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "idle link-test screen under Wine: %.1f %% of a core (ecmlink.exe and wineserver, %d s)\n", 100 * t / hz / s, s }'
