#!/usr/bin/env bash
# Fails when a folder of src/ includes one above it. The layers, lowest first:
#   channels <- screen <- log, link <- app <- the entry point (src/platform/<os>/)
# log and link sit side by side and do not see each other. Of the platform,
# the portable folders see only the seams header (platform/seams.h); the
# adapters of each operating system are seen by that system's entry point.
# Prints every include that breaks the rule, with its file and line.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders its files may include from
declare -A allowed=(
    [channels]="channels"
    [screen]="channels screen"
    [log]="channels screen log"
    [link]="channels screen link"
    [app]="channels screen log link app"
)

status=0
for folder in channels screen log link app; do
    pattern="^(${allowed[$folder]// /|})/"
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$text")
        [[ $target == */* ]] || continue  # a generated header such as ecm_version.h
        [[ $target =~ $pattern ]] && continue
        [[ $target == platform/seams.h ]] && continue
        echo "$file:$line: src/$folder must not include \"$target\""
        status=1
    done < <(grep -rn '#include "' "src/$folder" || true)
done
if [ $status -ne 0 ]; then
    echo "check-layers: a lower folder includes a higher one (see the layers above)" >&2
fi
exit $status
