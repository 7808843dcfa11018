#!/usr/bin/env bash
# Fails when a file includes a folder that its own folder may not see. The
# layers of src/, lowest first:
#   channels <- screen <- log, link <- app <- the entry points
# log and link sit side by side and do not see each other. Of the platform,
# the portable folders see only the seams header (platform/seams.h) and the
# two ways to fail (platform/failure.h), which see nothing of the project.
# The platform adapters (the ecmplatform library) show the screen model and
# use its text rules, so of the portable layers they see screen alone:
# platform/common (the pure rules both systems share) sees screen and the
# seams; platform/linux and platform/windows see those and their own folder,
# never each other. The entry points (platform/<os>/ecmlink_main.cpp) build
# the platform, run the program on it and print its summary: they see what
# app sees and their own system's adapters.
# Two folders of tests must build without the program: the seam fakes
# (tests/fakes) see the seams and screen; the link's tests (tests/unit/link)
# see what src/link sees and those fakes. tests/CMakeLists.txt links both
# with ecm_link alone; this keeps header-only parts of app out of them too.
# ecmlog (tools/ecmlog) is folders in the same way, lowest first:
#   text, read <- analysis <- report, follow <- live <- cli
# read is the log reader, at the bottom with text (the terminal's escapes and
# the output sink); report and follow stand side by side and never see each
# other; live is above follow; image stands alone; cli, the command line,
# sees them all. Of src/ they see the channels and the log layout.
# ecmsim (tools/ecmsim), one folder, sees the log layout its replay reads by
# and the Linux adapters' custom line rate, and the two ways to fail.
# Prints every include that breaks the rule, with its file and line.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder (or file): the folders its files may include from
declare -A allowed=(
    [src/channels]="channels"
    [src/screen]="channels screen"
    [src/log]="channels screen log"
    [src/link]="channels screen link"
    [src/app]="channels screen log link app"
    [src/platform/seams.h]=""
    [src/platform/failure.h]=""
    [src/platform/common]="screen platform/common"
    [src/platform/linux]="screen platform/common platform/linux"
    [src/platform/windows]="screen platform/common platform/windows"
    [tests/fakes]="screen fakes"
    [tests/unit/link]="channels screen link fakes"
    [tools/ecmlog/text]="screen text"
    [tools/ecmlog/read]="channels log read"
    [tools/ecmlog/analysis]="channels log read text analysis"
    [tools/ecmlog/report]="channels log read text analysis report"
    [tools/ecmlog/follow]="channels log read text analysis follow"
    [tools/ecmlog/live]="channels log read text analysis follow live"
    [tools/ecmlog/image]="image"
    [tools/ecmlog/cli]="channels log read text analysis report follow live image cli"
    [tools/ecmsim]="log platform/linux"
)
checked=(src/channels src/screen src/log src/link src/app src/platform/seams.h src/platform/failure.h
    src/platform/common src/platform/linux src/platform/windows tests/fakes tests/unit/link
    tools/ecmlog/text tools/ecmlog/read tools/ecmlog/analysis tools/ecmlog/report tools/ecmlog/follow
    tools/ecmlog/live tools/ecmlog/image tools/ecmlog/cli tools/ecmsim)

status=0
# A new folder of ecmlog is a new house: it needs its place above.
for folder in tools/ecmlog/*/; do
    folder=${folder%/}
    if [[ -z ${allowed[$folder]+set} ]]; then
        echo "$folder: a folder check-layers.sh does not know: give it its place"
        status=1
    fi
done
for folder in "${checked[@]}"; do
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$text")
        [[ $target == */* ]] || continue  # a generated header such as ecm_version.h
        [[ $target == platform/seams.h || $target == platform/failure.h ]] && continue
        may=${allowed[$folder]}
        # An entry point runs the program: it sees what app sees as well.
        [[ $file == */ecmlink_main.cpp ]] && may="${allowed[src/app]} $may"
        [[ -n $may && $target =~ ^(${may// /|})/ ]] && continue
        echo "$file:$line: $folder must not include \"$target\""
        status=1
    done < <(grep -rHn '#include "' "$folder" || true)
done
if [ $status -ne 0 ]; then
    echo "check-layers: a file includes a folder its own may not see (see the rules above)" >&2
fi
exit $status
