#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in the normal
# build and in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
bash scripts/build.sh --sanitize
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
status=0
(cd build && ctest --output-on-failure -j "$jobs") || status=1
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs") || status=1
# Lint and short fuzz runs.
bash scripts/check.sh || status=1
exit $status
