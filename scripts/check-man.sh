#!/usr/bin/env bash
# Checks every manual page in docs/man/: groff must read it without a single
# warning (-ww), and it must have the sections man and apropos rely on.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
pages=(docs/man/*.1)
[ -e "${pages[0]}" ] || { echo "no manual pages in docs/man/" >&2; exit 1; }
for page in "${pages[@]}"; do
    # groff exits 0 on warnings, so anything it says is a failure.
    said=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || status=1
    if [ -n "$said" ]; then
        echo "$page:" >&2
        echo "$said" >&2
        status=1
    fi
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -Eq "^\.SH \"?$section\"?\$" "$page" || { echo "$page: no $section section" >&2; status=1; }
    done
done
[ $status -eq 0 ] && echo "manual pages: ${#pages[@]} checked, no warning"
exit $status
