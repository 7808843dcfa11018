#!/usr/bin/env bash
# Builds the Debian package from the GCC release build (build-release-gcc/) and
# checks it as a user gets it: its control data, its file list, its changelog,
# copyright and manual pages, the docs' links, Debian's own checks (lintian: no
# error, warning or note but those packaging/lintian-overrides gives a reason
# for, and the hardening of the Release build), and the programs run from
# a scratch folder the package was unpacked into. The full lintian report,
# info and pedantic notes too, is left in build-release-gcc/lintian.log.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-release-gcc
# lintian checks the package; only this script needs it.
if ! command -v lintian >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends lintian
fi
bash scripts/build.sh --release gcc >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$dir/ecmlink_${version}_${arch}.deb"
rm -f "$dir"/ecmlink_*.deb
(cd "$dir" && cpack -G DEB) >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log" >&2; exit 1; }
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; cat "$dir/cpack.log" >&2; exit 1; }

status=0
fail() { echo "package: $*" >&2; status=1; }

# Control data: name, version, architecture, and the libraries the programs load.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ecmlink ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for library in 'libncursesw6|libncurses6' libtinfo6 libasound2 libstdc\\+\\+6 libc6; do
    grep -Eq "(^|, )($library)( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The changelog's newest entry is this version, by the package's maintainer.
changelog=(dpkg-parsechangelog -l packaging/changelog)
[ "$("${changelog[@]}" -S Version)" = "$version" ] ||
    fail "packaging/changelog's newest entry is $("${changelog[@]}" -S Version), not $version"
[ "$("${changelog[@]}" -S Maintainer)" = "$(field Maintainer)" ] ||
    fail "packaging/changelog is signed '$("${changelog[@]}" -S Maintainer)', the package's Maintainer is '$(field Maintainer)'"

# The file list: the three programs, the definition file, a gzipped page per
# docs/man/*.1, the README, CONTRIBUTING and docs with their pictures, the
# changelog and the copyright, all under /usr and nothing else there.
list=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(./usr/bin/ecmlink ./usr/bin/ecmsim ./usr/bin/ecmlog ./usr/share/ecmlink/ecmdata.csv
          ./usr/share/doc/ecmlink/README.md ./usr/share/doc/ecmlink/CONTRIBUTING.md
          ./usr/share/doc/ecmlink/changelog.gz
          ./usr/share/doc/ecmlink/copyright ./usr/share/lintian/overrides/ecmlink
          ./usr/lib/systemd/system/ecmlink-drives@.service
          ./usr/lib/systemd/system/ecmlog-drives@.service)
for page in docs/man/*.1; do expected+=("./usr/share/man/man1/$(basename "$page").gz"); done
for doc in docs/*.md docs/images/*.png; do expected+=("./usr/share/doc/ecmlink/$doc"); done
for path in "${expected[@]}"; do
    grep -qx -- "$path" <<<"$list" || fail "no $path in the package"
done
stray=$(grep -v '/$' <<<"$list" | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$stray" ] || fail "files nobody asked for: $stray"

# Unpacked into a scratch folder, the programs run from there.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
bin="$scratch/usr/bin"
cmp -s "$scratch/usr/share/ecmlink/ecmdata.csv" data/ecmdata.csv || fail "the shipped ecmdata.csv differs from data/ecmdata.csv"
# The service units name the programs where the package puts them, and pass
# systemd's own check with them there.
for unit in "$scratch"/usr/lib/systemd/system/*@.service; do
    grep -q '^ExecStart=/usr/bin/' "$unit" || fail "$(basename "$unit") does not start a program of /usr/bin"
    cmp -s "$unit" "packaging/systemd/$(basename "$unit")" || fail "$(basename "$unit") differs from packaging/systemd/"
    instance=$scratch/$(basename "${unit/@.service/@ttyUSB0.service}")
    sed "s|/usr/bin/|$bin/|g" "$unit" >"$instance"
    systemd-analyze verify --man=no "$instance" || fail "systemd-analyze verify failed on $(basename "$unit")"
done
# The README's and the docs' links to files (not to a web page or an anchor
# of their own) find them in the package, beside them as in the tree.
doc="$scratch/usr/share/doc/ecmlink"
for page in "$doc"/README.md "$doc"/docs/*.md; do
    while read -r target; do
        [ -e "$(dirname "$page")/$target" ] ||
            fail "${page#"$doc"/} links $target, which the package does not hold"
    done < <(grep -oE '\]\([^)#]+' "$page" | sed 's/^](//' | grep -vE '^[a-z]+:' || true)
done
# The pages were made for this package's prefix, not the build's /usr/local.
for page in "$scratch"/usr/share/man/man1/*.1.gz; do
    text=$(zcat "$page")
    grep -q '@[A-Za-z0-9_]*@' <<<"$text" && fail "$(basename "$page") has a name left unconfigured"
    grep -q '/usr/local' <<<"$text" && fail "$(basename "$page") names /usr/local, not the package's /usr"
    grep -q "^\.TH [A-Z]* 1 \"[0-9-]*\" \"ecmlink $version\"" <<<"$text" || fail "$(basename "$page") lacks its version"
done
zcat "$scratch/usr/share/man/man1/ecmlink.1.gz" | grep -q '^\.I /usr/share/ecmlink/ecmdata\.csv$' ||
    fail "ecmlink.1 does not name the shipped /usr/share/ecmlink/ecmdata.csv"
cmp -s <(zcat "$scratch/usr/share/doc/ecmlink/changelog.gz") packaging/changelog ||
    fail "the packaged changelog differs from packaging/changelog"
# The charting library compiled into ecmlog: its copyright line, as its own
# LICENSE in the build folder has it, and its version are in the copyright file.
uplot="$dir/tools/ecmlog/npm/node_modules/uplot"
copyright="$scratch/usr/share/doc/ecmlink/copyright"
if [ -f "$uplot/LICENSE" ]; then
    holder=$(sed -n 's/^Copyright (c) //p' "$uplot/LICENSE")
    grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file lacks uPlot's 'Copyright: $holder'"
    uplot_version=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$uplot/package.json")
    grep -qF "uPlot $uplot_version," "$copyright" || fail "the copyright file does not name uPlot $uplot_version"
else
    fail "no $uplot/LICENSE: was ecmlog built without its report?"
fi
out=$(timeout 10 "$bin/ecmsim" --help </dev/null) || fail "ecmsim --help failed"
[ "$(head -n 1 <<<"$out")" = "Usage: ecmsim [OPTIONS]" ] || fail "ecmsim --help printed: $out"
out=$(timeout 10 "$bin/ecmsim" --version </dev/null) || fail "ecmsim --version failed"
[ "$out" = "ecmsim $version" ] || fail "ecmsim --version printed: $out"
out=$(timeout 10 "$bin/ecmlink" --version </dev/null 2>&1) || fail "ecmlink --version failed: $out"
grep -qw -- "$version" <<<"$out" || fail "ecmlink --version printed no $version: $out"
out=$(timeout 10 "$bin/ecmlog" --version </dev/null 2>&1) || fail "ecmlog --version failed: $out"
[ "$out" = "ecmlog $version" ] || fail "ecmlog --version printed: $out"

# Debian's checks: an error or a warning fails, and so does a hardening note
# (the Release build's flags are there for them). Info and pedantic notes are
# only kept, in lintian.log.
lintian_status=0
lintian --display-info --pedantic --fail-on error,warning "$deb" >"$dir/lintian.log" 2>&1 || lintian_status=$?
if [ $lintian_status -ne 0 ]; then
    grep -E '^[EW]: ' "$dir/lintian.log" >&2 || cat "$dir/lintian.log" >&2
    fail "lintian failed (status $lintian_status); its report is $dir/lintian.log"
fi
# One note lintian cannot settle: ecmsim is built with _FORTIFY_SOURCE=2 like
# the others, but its copies and reads all have sizes known only at run time,
# so none becomes a checked call, and lintian takes that for a missing flag.
hardening=$(grep -E '^.: ecmlink: hardening-' "$dir/lintian.log" |
    grep -vxF 'I: ecmlink: hardening-no-fortify-functions [usr/bin/ecmsim]' || true)
[ -z "$hardening" ] || fail "the programs lack hardening: $hardening"
# Every other note has its reason in packaging/lintian-overrides, or is mended.
notes=$(grep -E '^I: ' "$dir/lintian.log" | grep -v ': hardening-' || true)
[ -z "$notes" ] || fail "lintian notes with no reason in packaging/lintian-overrides: $notes"

[ $status -eq 0 ] && echo "package: $deb checked ($(wc -l <<<"$list") entries; Depends: $depends)"
exit $status
