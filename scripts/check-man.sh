#!/usr/bin/env bash
# Checks every manual page in docs/man/ as it is installed, configured by
# cmake/man_pages.cmake for a scratch prefix: groff must read it without a
# single warning (-ww), it must have the sections man and apropos rely on,
# the footer every page shares (date, "ecmlink <version>", "User Commands"),
# and a SEE ALSO that names the other programs' pages.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
sources=(docs/man/*.1)
[ -e "${sources[0]}" ] || { echo "no manual pages in docs/man/" >&2; exit 1; }
version=$(sed -n 's/^project(ecmlink VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A prefix with a hyphen: the pages must escape it in the paths they name.
cmake -DECM_SOURCE_DIR="$(pwd)" -DECM_VERSION="$version" -DECM_PREFIX=/opt/ecm-check \
    -DECM_MAN_OUTPUT="$out" -P cmake/man_pages.cmake
programs=()
for source in "${sources[@]}"; do programs+=("$(basename "$source" .1)"); done
for source in "${sources[@]}"; do
    name=$(basename "$source" .1)
    page="$out/$name.1"
    # groff exits 0 on warnings, so anything it says is a failure.
    said=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || status=1
    if [ -n "$said" ]; then
        echo "$source (configured):" >&2
        echo "$said" >&2
        status=1
    fi
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -Eq "^\.SH \"?$section\"?\$" "$page" || { echo "$source: no $section section" >&2; status=1; }
    done
    footer="^\\.TH ${name^^} 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"ecmlink ${version//./\\.}\" \"User Commands\"\$"
    grep -Eq "$footer" "$page" ||
        { echo "$source: the title line is not .TH ${name^^} 1 \"DATE\" \"ecmlink VERSION\" \"User Commands\"" >&2; status=1; }
    see_also=$(sed -n '/^\.SH "\{0,1\}SEE ALSO"\{0,1\}$/,/^\.SH /p' "$page")
    for other in "${programs[@]}"; do
        [ "$other" = "$name" ] && continue
        grep -Eq "^\.BR $other \(1\)" <<<"$see_also" || { echo "$source: SEE ALSO lacks $other(1)" >&2; status=1; }
    done
done
[ $status -eq 0 ] && echo "manual pages: ${#sources[@]} checked, no warning"
exit $status
