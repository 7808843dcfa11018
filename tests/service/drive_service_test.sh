#!/usr/bin/env bash
# The drive logger's service units, checked as systemd reads them, and the
# logger started as ecmlink-drives@.service starts it: its command line from
# the unit, no terminal, a session of its own, the shipped definition file in
# its working folder, its drives folder, and, when the test runs as root, a
# user that is not root (setpriv, as DynamicUser= would) in the dialout group.
# Against ecmsim with two key cycles it must leave two dated drives, owned by
# that user, each with the rows of its own key-on period.
#   drive_service_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
units=$src/packaging/systemd
fail() { echo "drive service test: $*" >&2; exit 1; }

scratch=$(mktemp -d /tmp/ecm-service-XXXXXX)
sim_pid=
logger_pid=
cleanup() {
    # Only the processes this test started, by their id.
    [ -n "$logger_pid" ] && kill -KILL "$logger_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# 1. The units as systemd reads them, with the programs of this build in
# place of the installed ones (the manual pages are checked by check-man.sh).
mkdir "$scratch/units"
for unit in "$units"/*@.service; do
    sed "s|/usr/bin/|$build/|g" "$unit" >"$scratch/units/$(basename "$unit")"
done
for unit in "$scratch"/units/*@.service; do
    instance=${unit/@.service/@ttyUSB0.service}
    cp "$unit" "$instance"
    systemd-analyze verify --man=no "$instance" || fail "systemd-analyze verify: $(basename "$unit")"
done

# 2. The logger as the service starts it. The command line is the unit's own.
unit=$units/ecmlink-drives@.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "no ExecStart in $unit"
grep -qx 'SupplementaryGroups=dialout' "$unit" || fail "the unit's user is not in dialout"
grep -qx 'DynamicUser=yes' "$unit" || fail "the unit does not run as a user of its own"
state=$scratch/state
drives=$state/ttyUSB0
share=$scratch/share
mkdir -p "$drives" "$share"
cp "$src/data/ecmdata.csv" "$share/"
# /var/lib/ecmlink-drives/%i, ${ECMLINK_END_SILENCE}: where the unit's words stand in this test.
command=${exec_start//\/usr\/bin\//$build/}
command=${command//\/var\/lib\/ecmlink-drives\/%i/$drives}
command=${command//\$\{ECMLINK_END_SILENCE\}/1}

as_user=()
owner=$(id -u)
if [ "$owner" -eq 0 ]; then
    # A user of the dynamic range, as DynamicUser= picks, in dialout.
    owner=64123
    dialout=$(getent group dialout | cut -d: -f3)
    [ -n "$dialout" ] || fail "no dialout group on this machine"
    as_user=(setpriv --reuid="$owner" --regid="$owner" --groups="$dialout" --inh-caps=-all --)
    chown -R "$owner:$owner" "$scratch"
    chmod 0755 "$scratch"
fi

# The simulated ECM runs as the same user, so its pty is that user's to open.
sim_out=$scratch/sim.out
"${as_user[@]}" "$build/ecmsim" --ignition on=2,off=2,cycles=2 --stats "$scratch/stats.txt" \
    </dev/null >"$sim_out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    pty=$(head -n1 "$sim_out" 2>/dev/null || true)
    [ -n "$pty" ] && break
    sleep 0.05
done
[ -c "$pty" ] || fail "ecmsim named no pty: $(cat "$sim_out")"

journal=$scratch/journal.txt
# No terminal: standard input /dev/null, a session of its own, as under systemd.
(cd "$share" && ECM_PORT=$pty exec setsid "${as_user[@]}" $command </dev/null >"$journal" 2>&1) &
logger_pid=$!

ended=0
for _ in $(seq 300); do  # at most 30 s; the two cycles take 8
    ended=$(grep -c 'drive ended after 1 s of silence' "$journal" || true)
    [ "$ended" -ge 2 ] && break
    sleep 0.1
done
[ "$ended" -ge 2 ] || fail "two drives did not end; the journal says: $(cat "$journal")"
kill -TERM "$logger_pid"
status=0
wait "$logger_pid" || status=$?
logger_pid=
[ "$status" -eq 143 ] || fail "exit status $status after SIGTERM, not 143: $(cat "$journal")"
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=

replies=$(sed -n 's/^key_on_replies=//p' "$scratch/stats.txt")
mapfile -t files < <(find "$drives" -name '*.csv' | sort)
[ "${#files[@]}" -eq 2 ] || fail "${#files[@]} drives in $drives, not 2: $(ls -l "$drives")"
IFS=, read -r -a per_drive <<<"$replies"
for i in 0 1; do
    file=${files[$i]}
    [[ $(basename "$file") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{4}([0-9]{2})?\.csv$ ]] ||
        fail "$file is not named by its start"
    [ "$(stat -c %u "$file")" -eq "$owner" ] || fail "$file is owned by $(stat -c %u "$file"), not $owner"
    rows=$(($(grep -c $'\r$' "$file") - 2))
    [ "$rows" -eq "${per_drive[$i]}" ] ||
        fail "$file has $rows rows, the ECM gave ${per_drive[$i]} replies in that key-on ($replies)"
done
grep -q "^ecmlink: logging drives into $drives" "$journal" || fail "the journal does not say where: $(cat "$journal")"
echo "drive service test: units verified; two drives of ${per_drive[0]} and ${per_drive[1]} rows as user $owner"
