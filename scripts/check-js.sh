#!/usr/bin/env bash
# Lints (ESLint, tools/ecmlog/eslint.config.cjs) and checks the format
# (Prettier, tools/ecmlog/.prettierrc.json) of ecmlog's page code: every .js
# file under tools/ecmlog, the report's page and the live page. With --fix it
# formats those files in place first and lets ESLint fix what it can. The two
# tools come from the npm registry at the versions package-lock.json pins,
# installed with `npm ci` into build-js/ (again only when the lock changes).
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
case "${1:-}" in
    "") ;;
    --fix) fix=1 ;;
    *) echo "usage: scripts/check-js.sh [--fix]" >&2; exit 2 ;;
esac
command -v npm >/dev/null || { echo "check-js: npm is not installed; run scripts/setup.sh" >&2; exit 1; }

dir=build-js
if ! cmp -s tools/ecmlog/package-lock.json "$dir/package-lock.json" ||
    [ ! -d "$dir/node_modules" ]; then
    rm -rf "$dir/node_modules"
    mkdir -p "$dir"
    cp tools/ecmlog/package.json tools/ecmlog/package-lock.json "$dir/"
    # Quiet but for errors, as the build's npm ci is (tools/ecmlog/CMakeLists.txt).
    npm ci --prefix "$dir" --ignore-scripts --no-update-notifier --no-fund --no-audit \
        --loglevel=error
fi
bin=$(pwd)/$dir/node_modules/.bin

mapfile -t files < <(find tools/ecmlog -name node_modules -prune -o -type f \
    \( -name '*.js' -o -name '*.cjs' \) -print | sort)
[ ${#files[@]} -gt 0 ] || { echo "check-js: no .js files under tools/ecmlog" >&2; exit 1; }

# The ESLint config requires its packages by name; they are in build-js/, not
# beside the config, so Node looks there too.
export NODE_PATH=$(pwd)/$dir/node_modules
status=0
if [ $fix -eq 1 ]; then
    "$bin/prettier" --log-level warn --write "${files[@]}"
    "$bin/eslint" --config tools/ecmlog/eslint.config.cjs --fix "${files[@]}" || status=1
else
    "$bin/prettier" --log-level warn --check "${files[@]}" || {
        echo "check-js: these files differ from tools/ecmlog/.prettierrc.json;" \
            "run scripts/check-js.sh --fix to format them" >&2
        status=1
    }
    "$bin/eslint" --config tools/ecmlog/eslint.config.cjs "${files[@]}" || status=1
fi
[ $status -ne 0 ] || echo "check-js: all ${#files[@]} page code files lint and format clean"
exit $status
