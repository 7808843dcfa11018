#!/usr/bin/env bash
# The checks beside the tests: the format of every C++ file
# (scripts/format.sh --check), the include rule between the folders of src/
# (scripts/check-layers.sh), the lint and format of ecmlog's page code
# (scripts/check-js.sh), the names the docs give in backticks, each found in
# the tree (scripts/check-doc-names.sh), the docs' runnable commands, run as
# typed (scripts/check-doc-commands.sh), the figure tables' markers
# (scripts/figures.sh --check), clang-tidy over src/ and tools/
# (scripts/tidy.sh) and a short bounded run of each fuzz target
# (scripts/fuzz.sh; seconds per target as the argument, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
start=$SECONDS
status=0
bash scripts/format.sh --check || status=1
bash scripts/check-layers.sh || status=1
bash scripts/check-js.sh || status=1
bash scripts/check-doc-names.sh || status=1
bash scripts/check-doc-commands.sh || status=1
bash scripts/figures.sh --check || status=1
bash scripts/tidy.sh || status=1
bash scripts/fuzz.sh "${1:-20}" || status=1
echo "check: format, layers, page code, doc names and commands, tidy and fuzz took $((SECONDS - start)) s"
exit $status
