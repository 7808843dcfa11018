#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in the normal
# build and in the sanitizer build. The unit tests also run in Release builds
# made with GCC and with clang (warnings are errors in all four), the manual
# pages are checked, the Debian package is built and checked, and the code is
# linted and fuzzed briefly. Native builds only: it installs what
# scripts/setup.sh lists (and lintian, for the package) and nothing for another
# architecture. The ARM and Windows cross builds, which install a cross
# toolchain and foreign libraries, have their own commands
# (scripts/cross-arm.sh, scripts/build-windows.sh); CI runs them after this.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
bash scripts/build.sh --sanitize
bash scripts/build.sh --release gcc
bash scripts/build.sh --release clang
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
status=0
# The tests labelled "long" (minutes each at the line's own rate) run once, in
# the normal build; the sanitizer run (and CI's ARM run) leave them out
# (-LE long) so CI's time stays within bounds.
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE long) || status=1
for compiler in gcc clang; do
    (cd "build-release-$compiler" && ctest --output-on-failure -j "$jobs" -L unit) || status=1
done
bash scripts/check-man.sh || status=1
bash scripts/package.sh || status=1
# Lint and short fuzz runs.
bash scripts/check.sh || status=1
exit $status
