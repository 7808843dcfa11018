#!/usr/bin/env bash
# The lean build for a small board itself (a Raspberry Pi with 1-2 GB, Raspberry
# Pi OS or Debian, 32- or 64-bit): ecmlink, the simulator, ecmlog and the unit
# tests, one Release build in build-board/, then the unit tests. None of the
# developer's extras: no second compiler, no sanitizer or further builds, no
# lint, fuzzing, benchmarks, end-to-end runs or browser (scripts/test.sh does
# all of that, on a PC). It installs only what this build needs, and says at
# the end what it left out and why.
#   scripts/build-board.sh              install what is missing, build, run the unit tests
#   scripts/build-board.sh --no-tests   only the three programs
#   scripts/build-board.sh --no-report  without ecmlog's HTML report, so without npm
# The options go together. ecmlog's HTML report needs npm, which fetches its
# charting library from the npm registry at build time: npm is installed
# unless --no-report says otherwise (it brings Node.js with it).
# ECM_JOBS=N runs N jobs instead of what the cores and the memory allow.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=yes
report=yes
for arg in "$@"; do
    case "$arg" in
        --no-tests) tests=no ;;
        --no-report) report=no ;;
        *) echo "usage: $0 [--no-tests] [--no-report]" >&2; exit 2 ;;
    esac
done
if [ -n "${ECM_JOBS:-}" ] && ! [[ "$ECM_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "build-board: ECM_JOBS=$ECM_JOBS is not a number of jobs (1 or more)" >&2
    exit 2
fi

packages=(build-essential cmake pkg-config libncurses-dev libasound2-dev
    libmicrohttpd-dev libqrencode-dev zlib1g-dev)  # ecmlog: follow --serve, and the report
# GoogleTest for the unit tests; libvterm because the test folder's build
# files name the end-to-end rig, which is not built here.
[ "$tests" = yes ] && packages+=(libgtest-dev libgmock-dev libvterm-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm as a command: a machine may have it from a Node.js of its own.
[ "$report" = yes ] && ! command -v npm >/dev/null 2>&1 && missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# One job per core, but no more than the memory holds: the largest compile (a
# test file) takes up to about 400 MB, so a 1 GB board gets one or two jobs,
# a 2 GB one three or four. ECM_JOBS sets another number.
cores=$(nproc)
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( available_mb / 450 ))
[ "$by_memory" -ge 1 ] || by_memory=1
jobs=${ECM_JOBS:-$(( cores < by_memory ? cores : by_memory ))}

dir=build-board
flags=(-DCMAKE_BUILD_TYPE=Release -DECM_BENCH=OFF -DECM_FUZZ=OFF)
[ "$report" = yes ] && flags+=(-DECM_REPORT=ON) || flags+=(-DECM_REPORT=OFF)
targets=(ecmlink ecmsim ecmlog)
if [ "$tests" = yes ]; then
    flags+=(-DECM_TESTS=ON)
    targets+=(ecmlink_unit_tests ecm_link_unit_tests ecmsim_tests ecmlog_tests
        ecmlink_windows_rules_tests
        ecm_channels_alone ecm_screen_alone ecm_log_alone ecm_link_alone ecmplatform_alone)
else
    flags+=(-DECM_TESTS=OFF)
fi
echo "Building ${targets[*]} in $dir/ with $jobs jobs ($cores cores, $available_mb MB free)"
# cmake's own lines stay in view: they say what it found and what it leaves out.
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

# What this build left out, and why; the rest of the tree is scripts/test.sh's.
left_out() {
    echo "Left out of $dir/:"
    [ "$report" = yes ] || echo "  ecmlog's HTML report (ecmlog report): --no-report, so no npm"
    [ "$tests" = yes ] || echo "  the unit tests: --no-tests"
    echo "  the end-to-end, browser and long tests, the benchmarks, fuzzing and lint: a PC's (scripts/test.sh)"
}
if [ "$tests" = no ]; then
    left_out
    exit 0
fi
# Every test of the programs built here: the unit tests of the program, the
# link, the simulator, ecmlog and the Windows rules, and the layer checks.
# The end-to-end, browser and long tests are not built (their placeholders,
# *_NOT_BUILT, are left out with them).
(cd "$dir" && ctest --output-on-failure -j "$jobs" -LE 'e2e|rig|browser|long' -E '_NOT_BUILT$')
left_out
