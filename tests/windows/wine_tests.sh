#!/usr/bin/env bash
# The Windows tests under Wine, in a fresh Wine prefix inside the build folder:
#  1. the CTest suite of the Windows build (portable unit tests, the Windows
#     rules and adapters; the serial adapter polls the simulated ECM on COM1);
#  2. ecmlink.exe itself: --help, --version and a wrong argument (which touch
#     nothing), then in a real console (a tmux pane) against the simulator:
#     start-up, a good poll on the link-test screen, a short log run and the
#     exit summary, Ctrl+C in the middle of a log run, a second ecmlink on the
#     log the first is writing, the definition file refused as a log name, a
#     COM port that is not there, and a missing definition file (each started
#     from cmd.exe, as a user types it); a double-clicked ecmlink.exe, alone
#     on its console, holds the window open at its end until a key; logoff
#     (the messages Windows sends) ends a log run in order; the notes of an
#     FTDI adapter on Wine's port fit the console's 80 columns, on rows 23
#     and 24 and at the end, with the note on the opt-out from timer throttling;
#  3. page 5 with logging on and off against one fixed packet (nothing changes
#     on the screen after it is drawn): cell for cell the page the Linux
#     program (LINUX_ECMLINK) draws in a tmux pane of its own, blinking aside.
# COM1 is named in the prefix's registry as a link of our own, which ecmsim
# points at its pseudo-terminal. (Wine gives the machine's own serial devices
# the next free COM names; nothing here opens those.)
#   bash tests/windows/wine_tests.sh BUILD_DIR ECMSIM LINUX_ECMLINK
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
dir=$(realpath "$1")
sim=$(realpath "$2")
linux_ecmlink=$(realpath "$3")

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
work="$dir/wine"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
# Without these a new prefix waits for a display at its first boot.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
export WINEDEBUG=-all
# Typed names beyond ASCII reach Wine, and the files it makes, as UTF-8.
export LC_ALL=C.UTF-8
link="$work/com1"
sim_pid=
linux_sim_pid=
linux_socket=
# One tmux server per run: a new server on the socket of one that is still
# shutting down can lose its socket.
tmux_socket=

tmux_do() { tmux -S "$tmux_socket" "$@"; }
end_console() { [ -n "$tmux_socket" ] && tmux_do kill-server 2>/dev/null || true; }
cleanup() {
    for pid in $sim_pid $linux_sim_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    [ -n "$linux_socket" ] && tmux -S "$linux_socket" kill-server 2>/dev/null
    end_console
    # Ends the wineserver of this prefix (and its programs); it prints its state.
    "$wineserver" -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "$tmux_socket" ] && tmux_do has-session -t ecm 2>/dev/null; then
        tmux_do capture-pane -p -t ecm >&2
    fi
    exit 1
}

echo "== Wine prefix"
"$wine" wineboot -i
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$link" /f >/dev/null
# Windows without a display: the hidden window that hears of logoff is made
# all the same.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null
"$wineserver" -w  # the next start maps COM1 as the registry now says
# One server for the whole run, kept until cleanup ends it: a program that
# starts while an idle server is shutting down loses its connection ("wine
# client error: recvmsg: Connection reset by peer") and fails at once.
# Ended, it prints its objects: they go to a file of their own.
"$wineserver" -p 2>"$work/wineserver.log"
"$wine" cmd /c exit 0
[ "$(readlink "$WINEPREFIX/dosdevices/com1")" = "$link" ] ||
    fail "COM1 of the Wine prefix is $(readlink "$WINEPREFIX/dosdevices/com1"), not the simulator's link"

"$sim" --link "$link" >"$work/ecmsim.out" 2>&1 &
sim_pid=$!
for ((i = 0; i < 100; i++)); do [ -L "$link" ] && break; sleep 0.1; done
[ -L "$link" ] || fail "ecmsim made no link: $(cat "$work/ecmsim.out")"

echo "== CTest under Wine"
(cd "$dir" && ECM_TEST_PORT=COM1 ctest --output-on-failure)

echo "== ecmlink.exe's command line"
# A folder of its own for each, which must stay empty.
options_run() {  # name, then the arguments; sets out, err and status
    local scratch="$work/options-$1"
    shift
    mkdir -p "$scratch"
    status=0
    (cd "$scratch" && "$wine" "$dir/ecmlink.exe" "$@" >"$work/out" 2>"$work/err") || status=$?
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err")
    [ -z "$(ls -A "$scratch")" ] || fail "ecmlink.exe $* left files behind: $(ls -A "$scratch")"
}
version=$(sed -n 's/^project(ecmlink VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
options_run version --version
[ "$status" -eq 0 ] && [ "$out" = "ecmlink $version" ] && [ -z "$err" ] ||
    fail "--version: status $status, \"$out\", \"$err\""
options_run help --help
[ "$status" -eq 0 ] && [[ "$out" == "Usage: ecmlink [-h | --help | --version]"* ]] && [ -z "$err" ] ||
    fail "--help: status $status, \"$out\", \"$err\""
grep -qF "ECM_PORT     the COM port of the link (default COM1)" <<<"$out" || fail "--help: $out"
options_run slash-help /?
[ "$status" -eq 0 ] && [[ "$out" == "Usage: ecmlink [-h | --help | --version]"* ]] || fail "/?: $out"
options_run mistake --port=COM3
[ "$status" -eq 2 ] && [ -z "$out" ] && [[ "$err" == 'ecmlink: unknown argument "--port=COM3"'* ]] ||
    fail "a wrong argument: status $status, \"$out\", \"$err\""
grep -qF "Usage: ecmlink" <<<"$err" || fail "a wrong argument gives no usage: $err"
echo "ok"

echo "== ecmlink.exe in a console under Wine"
screen() { tmux_do capture-pane -p -t ecm; }
# The screen with wrapped lines joined, for what is printed after the end.
screen_joined() { tmux_do capture-pane -p -J -t ecm; }
# The Windows form of a path under the scratch folder, as Wine names it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
# Waits (bounded) until the screen shows the text, or the extended regex with -E.
wait_for() {
    local grep_args=(-qF -- "$1")
    [ "$1" = -E ] && grep_args=(-qE -- "$2")
    for ((i = 0; i < 200; i++)); do
        screen | grep "${grep_args[@]}" && return 0
        sleep 0.1
    done
    fail "never shown: ${*: -1}"
}
# Rows with data; an empty line marks where logging was switched off.
data_rows() {
    local rows=0
    [ -f "$1" ] && rows=$(tail -n +3 "$1" | grep -c , || true)
    echo "${rows:-0}"
}
wait_for_rows() {
    for ((i = 0; i < 300; i++)); do
        [ "$(data_rows "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    fail "$1 has $(data_rows "$1") rows, not $2"
}
# With errors_to set, the error stream goes to that file: Wine's console
# draws a line that wraps at its last column a cell off in tmux (a Windows
# console does not), so long reports are checked there. A run whose summary
# is checked gets a console as wide as Windows Terminal's and more
# (columns=160): the program keeps to its 80x25 and the summary's lines fit.
errors_to=
# Started from cmd.exe, as a user of the command prompt does: cmd shares the
# console, so the window is not held open at the end.
# started_by, when set, is the command instead (Wine alone: as Explorer starts it).
ecmlink_in_cmd="'$wine' cmd /c '$(windows_path "$dir/ecmlink.exe")'"
start_ecmlink() {  # scratch folder name, then environment assignments
    local scratch="$work/$1"
    shift
    mkdir -p "$scratch"
    cp "$source_dir/data/ecmdata.csv" "$scratch/"
    end_console
    tmux_socket="$scratch/tmux.sock"
    local redirect=
    [ -n "$errors_to" ] && redirect="2>'$errors_to'"
    tmux_do new-session -d -s ecm -x "${columns:-80}" -y 25 -c "$scratch" \
        "env $* ${started_by:-$ecmlink_in_cmd} $redirect; echo ECMLINK-EXIT=\$?; sleep 600"
    wait_for "Data-Log Filename (C/R='ECMLOG.CSV'):"
}
# The preamble, the heading and complete rows with as many fields as the
# heading (besides the empty line of a logging break).
check_log() {
    local file=$1 least=$2
    head -1 "$file" | grep -q '^Date:' || fail "$file: no preamble"
    sed -n 2p "$file" | grep -q '^Elapsed(s),' || fail "$file: no heading"
    [ "$(grep -vc $'\r$' "$file")" -eq 0 ] || fail "$file: a line without CR LF"
    [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$file: the last row is cut"
    local fields
    fields=$(sed -n 2p "$file" | tr -cd , | wc -c)
    local bad
    bad=$(tail -n +3 "$file" | awk -F, -v want=$((fields + 1)) '$0 != "\r" && NF != want' | wc -l)
    [ "$bad" -eq 0 ] || fail "$file: $bad rows with a field count unlike the heading's"
    [ "$(data_rows "$file")" -ge "$least" ] || fail "$file: fewer than $least rows"
}

echo "-- start-up, a good poll on the link-test screen, a log run, Q"
columns=160 start_ecmlink drive
tmux_do send-keys -t ecm drive.csv Enter
wait_for "press 1, then press 2 to enter program:"
# Row 24 tells what Wine's port cannot do: it has no line rate to read back.
wait_for "COM1 reads back"
tmux_do send-keys -t ecm 1
wait_for "80,56,1,29,80,95,1,"
wait_for -E 'Cksum:([0-9A-F]+) - Byte64:\1 *$'
tmux_do send-keys -t ecm 2
wait_for "Page 1 of 8"
tmux_do send-keys -t ecm L
wait_for "Data File Log Activity: ON"
wait_for_rows "$work/drive/drive.csv" 20
tmux_do send-keys -t ecm L
wait_for "Data File Log Activity: OFF"
tmux_do send-keys -t ecm 4
wait_for "Page 4 of 8"
wait_for -E 'Error: 0 +Error Count: +0'
tmux_do send-keys -t ecm Q
wait_for "ECMLINK-EXIT=0"
wait_for "Program Exit Selected..."
wait_for "ecmlink: note: COM1 reads back"
check_log "$work/drive/drive.csv" 20
# The summary after the last screen: the log by its full name with the rows it got.
summary="Log file: $(windows_path "$work/drive/drive.csv"), $(data_rows "$work/drive/drive.csv") rows written"
screen_joined | grep -qF -- "$summary" || fail "no summary \"$summary\""
screen_joined | grep -qE '^Polls: [1-9][0-9]*, errors: 0 \(0\.0 %\)' || fail "no poll count in the summary"
echo "ok: $(data_rows "$work/drive/drive.csv") rows logged"

echo "-- Ctrl+C in the middle of a log run ends the program in order"
# Double-clicked: Ctrl+C is a stop, and the window then stays until a key.
started_by="'$wine' '$dir/ecmlink.exe'" start_ecmlink interrupted
tmux_do send-keys -t ecm Enter
wait_for "press 1, then press 2 to enter program:"
tmux_do send-keys -t ecm 2
wait_for "Page 1 of 8"
tmux_do send-keys -t ecm l
wait_for_rows "$work/interrupted/ECMLOG.CSV" 5
tmux_do send-keys -t ecm C-c
wait_for "Press any key to close this window..."
screen | grep -qF "ECMLINK-EXIT=" && fail "ended before a key"
tmux_do send-keys -t ecm C-c
wait_for "ECMLINK-EXIT=130"
wait_for "Program Exit Selected..."
check_log "$work/interrupted/ECMLOG.CSV" 5
echo "ok: $(data_rows "$work/interrupted/ECMLOG.CSV") rows, the last one complete"

echo "-- logoff while logging ends the program in order"
# What Windows sends at logoff (WM_QUERYENDSESSION, WM_ENDSESSION) goes to
# ecmlink's hidden window; the answer comes once the log is closed.
start_ecmlink logoff
tmux_do send-keys -t ecm Enter
wait_for "press 1, then press 2 to enter program:"
tmux_do send-keys -t ecm 2
wait_for "Page 1 of 8"
tmux_do send-keys -t ecm L
wait_for_rows "$work/logoff/ECMLOG.CSV" 5
"$wine" "$dir/ecmlink_session_end.exe" || fail "the logoff messages were not answered"
wait_for "ECMLINK-EXIT=143"
check_log "$work/logoff/ECMLOG.CSV" 5
echo "ok: $(data_rows "$work/logoff/ECMLOG.CSV") rows, the last one complete"

echo "-- a second ecmlink on the log the first is writing ends without touching it"
start_ecmlink shared
tmux_do send-keys -t ecm shared.csv Enter
wait_for "press 1, then press 2 to enter program:"
tmux_do send-keys -t ecm 2
wait_for "Page 1 of 8"
tmux_do send-keys -t ecm L
wait_for_rows "$work/shared/shared.csv" 5
# Its error report goes to a file, as errors_to does.
tmux_do new-session -d -s second -x 80 -y 25 -c "$work/shared" \
    "$ecmlink_in_cmd 2>'$work/second.err'; echo ECMLINK-EXIT=\$?; sleep 600"
second() { tmux_do capture-pane -p -J -t second; }
for ((i = 0; i < 200; i++)); do second | grep -qF "Data-Log Filename" && break; sleep 0.1; done
tmux_do send-keys -t second shared.csv Enter
for ((i = 0; i < 200; i++)); do second | grep -qF "ECMLINK-EXIT=" && break; sleep 0.1; done
second | grep -qF "ECMLINK-EXIT=1" || fail "the second ecmlink: $(second)"
# The report, then only notes (Wine's refusal of the timer opt-out) and their
# wrapped lines.
[ "$(tr -d '\r' <"$work/second.err" | head -1)" = \
    "ecmlink: shared.csv is in use: another ecmlink is writing it; nothing was changed" ] ||
    fail "the second ecmlink does not say why: $(cat "$work/second.err")"
tr -d '\r' <"$work/second.err" | tail -n +2 | grep -vE '^(ecmlink: note: |    )' &&
    fail "the second ecmlink says more than its report and notes: $(cat "$work/second.err")"
# The first goes on writing as if nothing happened.
rows=$(data_rows "$work/shared/shared.csv")
wait_for_rows "$work/shared/shared.csv" $((rows + 5))
tmux_do send-keys -t ecm Q
wait_for "ECMLINK-EXIT=0"
check_log "$work/shared/shared.csv" $((rows + 5))
echo "ok"

echo "-- the notes of a port that works less well fit the console's 80 columns"
# An FTDI adapter left at its factory 16 ms, as its driver lists it, on the
# COM1 that Wine cannot read a rate back from: two notes, 140 characters
# together. They wrap at words from row 23, the one the user can act on
# first; at the end every note is printed, wrapped at words within 79 columns.
ftdi_key='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+ECMTEST'
"$wine" reg add "$ftdi_key\\0000\\Device Parameters" /v PortName /t REG_SZ /d COM1 /f >/dev/null
"$wine" reg add "$ftdi_key\\0000\\Device Parameters" /v LatencyTimer /t REG_DWORD /d 16 /f >/dev/null
errors_to="$work/notes.err"
start_ecmlink notes
errors_to=
tmux_do send-keys -t ecm Enter
wait_for "press 1, then press 2 to enter program:"
latency_note="COM1: latency timer 16 ms (set 1: Device Manager > Port Settings > Advanced)"
wine_note="COM1 reads back 38400 baud, not 8192 (Wine's pty has no rate)"
wait_for "$latency_note"
row23=$(screen | sed -n 23p | sed 's/ *$//')
row24=$(screen | sed -n 24p | sed 's/ *$//')
[ "$row23" = "$latency_note;" ] || fail "row 23: \"$row23\""
[ "$row24" = "$wine_note" ] || fail "row 24: \"$row24\""
tmux_do send-keys -t ecm q
for ((i = 0; i < 200; i++)); do screen_joined | grep -qF "ECMLINK-EXIT=" && break; sleep 0.1; done
screen_joined | grep -qF "ECMLINK-EXIT=0" || fail "no exit status 0"
"$wine" reg delete "$ftdi_key" /f >/dev/null
notes=$(tr -d '\r' <"$work/notes.err")
long=$(awk 'length($0) > 79' <<<"$notes")
[ -z "$long" ] || fail "notes wider than 79 columns: $long"
grep -qxF "ecmlink: note: $wine_note" <<<"$notes" ||
    fail "no Wine note at the end: $notes"
[[ "$notes" == *$'ecmlink: note: COM1: latency timer 16 ms (set 1: Device Manager > Port Settings\n    > Advanced)'* ]] ||
    fail "the latency note is not wrapped at a word: $notes"
# The opt-out from timer throttling is asked for at start-up: Wine 8 refuses
# it, and the note says so with the system's reason; a Wine that takes it
# leaves no note (the adapter test then reads the state back).
if grep -qF "ecmlink: note: timer: no opt-out" <<<"$notes"; then
    timer_note=$(awk '/^ecmlink: note: timer:/ { print; getline; print }' <<<"$notes" | tr -s ' \n' ' ')
    grep -qE '\(error [0-9]+\)\) $' <<<"$timer_note" || fail "the timer note gives no reason: $timer_note"
    echo "ok: $timer_note"
else
    echo "ok: the timer opt-out was taken"
fi

echo "-- the definition file is refused as a log name, a name beyond ASCII is kept; a COM port that is not there is named"
columns=160 start_ecmlink missing ECM_PORT=COM219
# Also under another name, through a link of the Linux file system. The name
# comes in one burst, as a paste does, before the program reads its first key.
ln -s ecmdata.csv "$work/missing/definitions-link.csv"
tmux_do send-keys -t ecm definitions-link.csv Enter
wait_for "Not used: definitions-link.csv is the definition file - type another name."
tmux_do send-keys -t ecm ecmdata.csv Enter
wait_for "Not used: ecmdata.csv is the definition file - type another name."
cmp -s "$work/missing/ecmdata.csv" "$source_dir/data/ecmdata.csv" || fail "ecmdata.csv was changed"
# A name beyond ASCII keeps its letters, on the disk and in the summary.
tmux_do send-keys -t ecm 'Fahrt-ü€.csv' Enter
wait_for "Serial port: COM219 not found (plugged in? Device Manager lists the COM ports)"
tmux_do send-keys -t ecm 1
wait_for "Send status (successful is four 1's):"
tmux_do send-keys -t ecm q
wait_for "ECMLINK-EXIT=0"
[ -f "$work/missing/Fahrt-ü€.csv" ] || fail "no Fahrt-ü€.csv: $(ls "$work/missing")"
screen_joined | grep -qF "Log file: $(windows_path "$work/missing/Fahrt-ü€.csv"), 0 rows written" ||
    fail "the summary does not name Fahrt-ü€.csv"
echo "ok"

echo "-- a missing definition file: the report says where the shipped copy is"
errors_to="$work/no-definitions.err"
start_ecmlink no-definitions
errors_to=
# Read once the name is settled: gone by then.
rm "$work/no-definitions/ecmdata.csv"
tmux_do send-keys -t ecm Enter
# After the last screen's one line, which Wine's console leaves unended in tmux.
for ((i = 0; i < 200; i++)); do screen_joined | grep -qF "ECMLINK-EXIT=" && break; sleep 0.1; done
screen_joined | grep -qF "ECMLINK-EXIT=1" || fail "no exit status 1"
report=$(tr -d '\r' <"$work/no-definitions.err")
grep -qF "ecmlink: cannot read the channel definitions: ecmdata.csv (in $(windows_path "$work/no-definitions")): " <<<"$report" ||
    fail "the report does not name the file and the folder: $report"
grep -qF "    copy \"$(windows_path "$source_dir/data/ecmdata.csv")\" ." <<<"$report" ||
    fail "the report does not name the shipped copy: $report"
[ -z "$(ls "$work/no-definitions" | grep -v tmux.sock)" ] || fail "files were made: $(ls "$work/no-definitions")"
echo "ok"

echo "-- double-clicked where no definition file is: the report stays until a key"
# Started by Wine alone, ecmlink.exe is the only program on its console, as
# one that Explorer started is: after its end it holds the window.
mkdir -p "$work/double-click"
end_console
tmux_socket="$work/double-click/tmux.sock"
tmux_do new-session -d -s ecm -x 160 -y 25 -c "$work/double-click" \
    "'$wine' '$dir/ecmlink.exe'; echo ECMLINK-EXIT=\$?; sleep 600"
wait_for "Data-Log Filename (C/R='ECMLOG.CSV'):"
tmux_do send-keys -t ecm Enter
wait_for "Press any key to close this window..."
screen_joined | grep -qF "ecmlink: cannot read the channel definitions: ecmdata.csv" ||
    fail "the report is not shown above the prompt"
screen_joined | grep -qF "    copy \"" || fail "no copy line for cmd.exe"
screen | grep -qF "ECMLINK-EXIT=" && fail "ended before a key"
tmux_do send-keys -t ecm x
wait_for "ECMLINK-EXIT=1"
echo "ok"

echo "-- page 5 with a fixed packet is the Linux page, cell for cell, blinking aside"
# Page 5 draws its prompt in the logging state's colour, which blinks while
# logging is on; Wine's console takes the virtual-terminal mode and stores the
# sequences as cells, which the program must see and show steady text instead.
# With one packet sent every time nothing on the page changes after it is
# drawn, so no redraw hides a stray cell.
packet=$(for ((i = 1; i <= 63; i++)); do printf '%02X' $(((37 * i + 11) % 256)); done)
kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
"$sim" --link "$link" --packet "$packet" >"$work/ecmsim.out" 2>&1 &
sim_pid=$!
linux_link="$work/linux-pty"
"$sim" --link "$linux_link" --packet "$packet" >"$work/linux-ecmsim.out" 2>&1 &
linux_sim_pid=$!
for ((i = 0; i < 100; i++)); do [ -L "$link" ] && [ -L "$linux_link" ] && break; sleep 0.1; done
[ -L "$link" ] && [ -L "$linux_link" ] || fail "ecmsim made no link"
mkdir -p "$work/linux-page5"
cp "$source_dir/data/ecmdata.csv" "$work/linux-page5/"
linux_socket="$work/linux-page5/tmux.sock"
linux_do() { tmux -S "$linux_socket" "$@"; }
linux_do new-session -d -s ecm -x 80 -y 25 -c "$work/linux-page5" \
    "env ECM_PORT='$linux_link' '$linux_ecmlink'; sleep 600"
start_ecmlink page5
# Both programs get the same keys; the next key waits until both show its result.
both_wait_for() {
    for ((i = 0; i < 200; i++)); do
        screen | grep -qF -- "$1" && linux_do capture-pane -p -t ecm | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "never shown on both: $1 (Linux: $(linux_do capture-pane -p -t ecm))"
}
both_keys() {
    tmux_do send-keys -t ecm "$@"
    linux_do send-keys -t ecm "$@"
}
both_wait_for "Data-Log Filename (C/R='ECMLOG.CSV'):"
both_keys Enter
both_wait_for "press 1, then press 2 to enter program:"
both_keys 1
both_wait_for "Cksum:D5 - Byte64:D5"
both_keys 2
both_wait_for "Page 1 of 8"
both_keys 5
both_wait_for "Page 5 of 8"
# The cells as tmux holds them, row by row: the text, then each run of
# cells of one colour as "column:foreground/background". Where a terminal
# sends its colour changes differs between the two programs; the cells do not.
# Blinking (5, 25) is set apart.
cells() {
    "$@" capture-pane -p -e -t ecm | LC_ALL=C awk '
        BEGIN { fg = "d"; bg = "d" }
        {
            text = ""; runs = ""; look = ""; column = 0; line = $0
            while (length(line) > 0) {
                if (match(line, /^\033\[[0-9;]*m/)) {
                    n = split(substr(line, 3, RLENGTH - 3), codes, ";")
                    if (n == 0) { codes[1] = 0; n = 1 }
                    for (i = 1; i <= n; i++) {
                        c = codes[i] + 0
                        if (c == 0) { fg = "d"; bg = "d" }
                        else if (c == 39) fg = "d"
                        else if (c == 49) bg = "d"
                        else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) fg = c
                        else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) bg = c
                        else if (c != 5 && c != 25) fg = fg "+" c
                    }
                    line = substr(line, RLENGTH + 1)
                    continue
                }
                ch = substr(line, 1, 1); line = substr(line, 2); column++
                text = text ch
                # A blank on the default background shows no colour at all.
                key = (ch == " " ? "_" : fg) "/" bg
                if ((ch != " " || bg != "d") && key != look) { look = key; runs = runs " " column ":" look }
            }
            sub(/ +$/, "", text)
            print text "|" runs
        }'
}
# Compared once both have polled since the last key: each poll writes the
# checksum line in the colour of the moment.
same_page() {  # what is compared, for the message
    local linux windows
    for ((i = 0; i < 30; i++)); do
        linux=$(cells linux_do)
        windows=$(cells tmux_do)
        [ "$windows" = "$linux" ] && return 0
        sleep 0.1
    done
    fail "$1 differs from the Linux page:$(diff <(echo "$linux") <(echo "$windows") | cat -v)"
}
both_keys L
both_wait_for "Data File Log Activity: ON"
wait_for_rows "$work/page5/ECMLOG.CSV" 5
same_page "page 5 with logging on"
tmux_do capture-pane -p -t ecm | grep -qE '[0-9]+m' && fail "sequence text left in the cells"
both_keys L
both_wait_for "Data File Log Activity: OFF"
same_page "page 5 with logging off"
[ "$(screen | sed -n 25p | sed 's/ *$//')" = "Data File Log Activity: OFF                             Cksum:D5 - Byte64:D5" ] ||
    fail "row 25 after logging off: $(screen | sed -n 25p)"
both_keys Q
wait_for "ECMLINK-EXIT=0"
echo "ok"

echo "== all Windows tests passed under Wine"
