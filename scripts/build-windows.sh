#!/usr/bin/env bash
# The Windows build, end to end: installs what is missing, cross-builds
# ecmlink.exe and its tests into build-windows/ (MinGW-w64, static), runs the
# tests under Wine in a fresh Wine prefix (the serial adapter against the
# simulated ECM on COM1), runs ecmlink.exe itself under Wine in a tmux console
# against the simulator, and makes the release zip.
#   bash scripts/build-windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-windows
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0

bash scripts/setup-windows.sh
# One job per core, at most 4: more only costs memory a small machine lacks.
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
    "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

# The release: the program without its debug sections, the definition file it
# reads, and the README for Windows users in the line ends Notepad wants. The
# debug sections stay beside the zip for developers (gdb finds them through
# the exe's debug link: put both in one folder).
version=$(sed -n 's/^project(ecmlink VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package="$dir/ecmlink-$version-windows-x64.zip"
debug_file="$dir/ecmlink-$version-windows-x64.debug"
staging="$dir/release"
rm -rf "$staging" "$package" "$debug_file"
mkdir -p "$staging"
objcopy=x86_64-w64-mingw32-objcopy
"$objcopy" --only-keep-debug "$dir/ecmlink.exe" "$debug_file"
"$objcopy" --strip-debug --strip-unneeded --add-gnu-debuglink="$debug_file" \
    "$dir/ecmlink.exe" "$staging/ecmlink.exe"
if x86_64-w64-mingw32-objdump -h "$staging/ecmlink.exe" | grep -q '\.debug_'; then
    echo "build-windows: the release ecmlink.exe still has debug sections" >&2
    exit 1
fi
cp data/ecmdata.csv "$staging/"
sed 's/$/\r/' packaging/windows/README.txt >"$staging/README.txt"
(cd "$staging" && zip -q -X "$root/$package" ecmlink.exe ecmdata.csv README.txt)
echo "Release: $package ($(stat -c %s "$staging/ecmlink.exe") bytes of ecmlink.exe; debug sections in $debug_file)"

[ "$run_tests" -eq 1 ] || exit 0

# The simulator is a Linux program: it comes from the native build, with the
# Linux ecmlink whose screen the Windows one is compared with.
cmake -S . -B build >/dev/null
cmake --build build --target ecmsim ecmlink -j "$jobs"

bash tests/windows/wine_tests.sh "$dir" build/ecmsim build/ecmlink
