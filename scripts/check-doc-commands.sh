#!/usr/bin/env bash
# Runs the commands the docs give as runnable, as a user would type them from
# the repository's top, and fails when one fails or leaves a file outside the
# ignored scratch/ folder.
#
# A runnable block is a ```sh block of README.md or docs/*.md with the line
#     <!-- runnable -->
# just before its fence (the rendered page does not show it). A block that
# needs a terminal (ecmlink's pages) is marked
#     <!-- runnable keys: ~Filename Enter 1 2 +3 L Q -->
# and runs in an 80x25 tmux window fed those keys in turn: ~TEXT waits until
# TEXT shows on the screen (no blanks in TEXT), +N waits N seconds, Enter is the
# Enter key, any other word is typed as it is. The manual pages' EXAMPLES that
# can run are marked the same way with a roff comment (.\" runnable) on the line
# before their .nf or .EX, and run as installed: from a scratch install
# (cmake --install build --prefix ...), its bin/ first on PATH, in a folder of
# their own that holds the definition file, the README recipe's log as
# ECMLOG.CSV and, dated in May 2026 (the season the examples pick), as
# logs/drive.csv, and its memory dump as dump.txt, before.txt and after.txt.
#
# The blocks run in document order (README.md, then docs/*.md by name, then the
# manual pages), each in a fresh bash with set -euo pipefail, in a copy of the
# tree in scratch/doc-commands/tree/ (made a git repository, every file
# added) whose build/ is this tree's, so a block may use what one before it
# made. HOME is a scratch folder, standard input is /dev/null (no terminal,
# as in CI), and ECM_PORT names a simulated ECM's pseudo-terminal, so nothing
# opens a real serial port. Afterwards `git status` in the copy must show
# nothing untracked or changed, and this tree's no more than before.
#
# Not marked: what needs root, a board, a network, a real car, an adapter,
# another architecture's toolchain or minutes of tests and benchmarks; the
# doc says why beside the block where that is not plain. Of the manual pages,
# ecmlink's examples need an adapter (the first) or repeat the README's
# simulator recipe (the second); ecmsim's wait for a client that never comes
# here; and of ecmlog's, the line that reads /var/lib/ecmlink-drives/ttyUSB0
# is left out (the drive logger's service makes that folder).
#
# A failing block is printed with its file and line, the command that failed
# and its exit status, and what the block printed (its last screen, for a
# block run in tmux).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
# The docs' recipes start "after a build".
bash scripts/build.sh >/dev/null

work="$top/scratch/doc-commands"
rm -rf "$work"
mkdir -p "$work/blocks" "$work/home"
copy="$work/tree"
sock="$work/tmux.sock"
sim_pid=""
cleanup() {
    tmux -S "$sock" kill-server 2>/dev/null || true
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

# What this tree's git status says, to compare with afterwards.
status_before=$(git status --porcelain --untracked-files=all)

# The copy: the tree's files as they are now, uncommitted edits included.
mkdir -p "$copy"
git ls-files -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"
ln -s "$top/build" "$copy/build"
git -C "$copy" init -q
git -C "$copy" add -A
git -C "$copy" -c user.name=check -c user.email=check@example.invalid commit -qm "the tree as it is"

# A simulated ECM for ECM_PORT, as scripts/demo.sh starts one.
"$top/build/ecmsim" --scenario idle >"$work/ecmsim.out" 2>"$work/ecmsim.log" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/ecmsim.out" ] && break
    sleep 0.05
done
port=$(head -n 1 "$work/ecmsim.out")
[ -n "$port" ] || { echo "check-doc-commands: the simulator did not start; see $work/ecmsim.log" >&2; exit 1; }

# Each marked block as blocks/N.sh, with blocks/N.where ("FILE LINE"), and
# blocks/N.keys for one run in tmux. FILE and LINE are the fence's.
count=0
extract_markdown() {
    local doc=$1
    awk -v doc="$doc" -v dir="$work/blocks" -v start="$count" '
        function flush() { close(body); n++ }
        BEGIN { n = start }
        state == 2 && /^ *```/ { state = 0; flush(); next }
        state == 2 { print > body; next }
        state == 1 {
            if ($0 !~ /^```(sh|bash)$/) {
                printf "%s:%d: <!-- runnable --> is not followed by a ```sh fence\n", doc, NR > "/dev/stderr"
                exit 1
            }
            state = 2
            body = dir "/" n ".sh"
            printf "" > body
            print doc " " NR > (dir "/" n ".where"); close(dir "/" n ".where")
            if (keys != "") { print keys > (dir "/" n ".keys"); close(dir "/" n ".keys") }
            next
        }
        /^<!-- runnable( keys: .*)? -->$/ {
            state = 1
            keys = ""
            if ($0 ~ /keys: /) { keys = $0; sub(/^<!-- runnable keys: /, "", keys); sub(/ -->$/, "", keys) }
        }
        END { if (state == 2) { printf "%s: a runnable block has no closing fence\n", doc > "/dev/stderr"; exit 1 } print n > (dir "/count") }
    ' "$doc"
    count=$(cat "$work/blocks/count")
}

# The manual pages' marked examples, from the installed (configured) page, the
# roff escapes they use turned back into the characters typed.
extract_man() {
    local page=$1 name=$2
    zcat "$page" | awk -v doc="docs/man/$name.1" -v dir="$work/blocks" -v start="$count" '
        BEGIN { n = start }
        state == 2 && /^\.(fi|EE)$/ { state = 0; close(body); n++; next }
        state == 2 && /^\.(RS|RE)/ { next }
        state == 2 {
            line = $0
            gsub(/\\-/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/\\~/, " ", line)
            gsub(/\\\(ti/, "~", line); gsub(/\\e/, "\\", line)
            if (line ~ /^ecmlog summary \/var\/lib\/ecmlink-drives\//) next  # the service folder
            print line > body
            next
        }
        state == 1 && /^\.(nf|EX)$/ {
            state = 2
            body = dir "/" n ".sh"
            printf "" > body
            print doc " " NR > (dir "/" n ".where"); close(dir "/" n ".where")
            print "man" > (dir "/" n ".man"); close(dir "/" n ".man")
            next
        }
        /^\.\\" runnable/ { state = 1 }
        END { print n > (dir "/count") }
    '
    count=$(cat "$work/blocks/count")
}

for doc in README.md docs/*.md; do extract_markdown "$doc"; done
markdown_blocks=$count

env_run=(env -i "HOME=$work/home" "PATH=$top/build:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    "ECM_PORT=$port" "LANG=C.UTF-8" "TERM=${TERM:-dumb}")

# The script a block runs as: the block after a header that names, on failure,
# the doc's line, the command and its status, and that stops what the block
# left running in the background.
wrap() {
    local n=$1 doc line
    read -r doc line <"$work/blocks/$n.where"
    {
        echo 'set -euo pipefail'
        echo "trap 's=\$?; echo \"check-doc-commands: $doc:\$((LINENO + $line - 3)): \$BASH_COMMAND (exit status \$s)\" >&2' ERR"
        echo 'trap '\''for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done'\'' EXIT'
        cat "$work/blocks/$n.sh"
    } >"$work/blocks/$n.run"
}

# One block in an 80x25 tmux window, fed its keys; the screen is kept in
# N.screen, what went to the error stream in N.out.
run_in_tmux() {
    local n=$1 dir=$2 keys key text deadline
    read -r -a keys <"$work/blocks/$n.keys"
    rm -f "$work/blocks/$n.rc"
    tmux -S "$sock" new-session -d -x 80 -y 25 -c "$dir" \
        "$(printf '%q ' "${env_run[@]/#TERM=*/TERM=screen}") bash $(printf %q "$work/blocks/$n.run") 2>$(printf %q "$work/blocks/$n.out"); echo \$? >$(printf %q "$work/blocks/$n.rc")"
    grab() { tmux -S "$sock" capture-pane -p >"$work/blocks/$n.screen" 2>/dev/null || true; }
    for key in "${keys[@]}"; do
        case $key in
            ~*)
                text=${key#\~}
                deadline=$((SECONDS + 200))
                until grab; grep -qF -- "$text" "$work/blocks/$n.screen"; do
                    if [ -e "$work/blocks/$n.rc" ] || [ $SECONDS -ge $deadline ]; then
                        echo "check-doc-commands: \"$text\" never showed on the screen" >>"$work/blocks/$n.out"
                        return 1
                    fi
                    sleep 0.2
                done
                ;;
            +*) sleep "${key#+}" ;;
            Enter) tmux -S "$sock" send-keys Enter ;;
            *) tmux -S "$sock" send-keys -l -- "$key" ;;
        esac
        grab
        sleep 0.3
    done
    deadline=$((SECONDS + 60))
    until [ -e "$work/blocks/$n.rc" ]; do
        grab
        [ $SECONDS -lt $deadline ] || { echo "check-doc-commands: the block did not end after its keys" >>"$work/blocks/$n.out"; return 1; }
        sleep 0.2
    done
    return "$(cat "$work/blocks/$n.rc")"
}

failed=0
run_block() {
    local n=$1 dir=$2 doc line status=0
    read -r doc line <"$work/blocks/$n.where"
    wrap "$n"
    if [ -e "$work/blocks/$n.keys" ]; then
        run_in_tmux "$n" "$dir" || status=$?
    else
        (cd "$dir" && timeout 300 "${env_run[@]}" bash "$work/blocks/$n.run") \
            </dev/null >"$work/blocks/$n.out" 2>&1 || status=$?
    fi
    if [ $status -ne 0 ]; then
        failed=$((failed + 1))
        echo "check-doc-commands: the block at $doc:$line failed (exit status $status):" >&2
        sed 's/^/    | /' "$work/blocks/$n.sh" >&2
        echo "  it printed:" >&2
        sed 's/^/    > /' "$work/blocks/$n.out" >&2
        if [ -e "$work/blocks/$n.screen" ]; then
            echo "  its last screen:" >&2
            sed 's/^/    # /' "$work/blocks/$n.screen" >&2
        fi
    fi
}

for ((n = 0; n < markdown_blocks; n++)); do run_block "$n" "$copy"; done

# The manual pages, as installed into a scratch prefix.
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null
for page in "$prefix"/share/man/man1/*.1.gz; do
    extract_man "$page" "$(basename "$page" .1.gz)"
done
man_dir="$work/man"
mkdir -p "$man_dir/logs"
cp data/ecmdata.csv "$man_dir/"
if [ -e "$copy/scratch/try/ECMLOG.CSV" ]; then
    cp "$copy/scratch/try/ECMLOG.CSV" "$man_dir/ECMLOG.CSV"
    sed '1s/^Date:[0-9-]*/Date:2026-05-10/' "$copy/scratch/try/ECMLOG.CSV" >"$man_dir/logs/drive.csv"
fi
if [ -e "$copy/scratch/try/dump.txt" ]; then
    for name in dump before after; do cp "$copy/scratch/try/dump.txt" "$man_dir/$name.txt"; done
fi
env_run=("${env_run[@]/#PATH=/PATH=$prefix/bin:}")
for ((n = markdown_blocks; n < count; n++)); do run_block "$n" "$man_dir"; done

# Nothing left behind but in scratch/: in the copy, and in this tree.
left=$(git -C "$copy" status --porcelain --untracked-files=all)
if [ -n "$left" ]; then
    echo "check-doc-commands: the blocks left files outside scratch/ (git status in $copy):" >&2
    sed 's/^/    /' <<<"$left" >&2
    failed=$((failed + 1))
fi
status_after=$(git status --porcelain --untracked-files=all)
if [ "$status_after" != "$status_before" ]; then
    echo "check-doc-commands: git status of the tree changed while the blocks ran:" >&2
    diff <(echo "$status_before") <(echo "$status_after") >&2 || true
    failed=$((failed + 1))
fi

if [ $failed -gt 0 ]; then
    echo "check-doc-commands: $failed of $count runnable blocks (or the tree after them) failed; their files are in $work" >&2
    exit 1
fi
echo "check-doc-commands: $count runnable blocks of the docs and manual pages ran as typed, nothing left outside scratch/"
