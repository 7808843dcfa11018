#!/usr/bin/env bash
# Checks that the docs name what exists. In every Markdown file of the tree
# (code blocks left out), each thing in backticks that looks like a file of
# the tree must be found in it, and each `name()` must be defined or declared
# somewhere in src/, tools/, tests/ or bench/ (an operating system call in the
# system headers). A path looks like one when it starts with a top-level folder
# (`src/`, `scripts/`...), or ends in a source file's extension or a `/`; a
# bare file name is looked for anywhere in the tree, a path not from the top
# as the end of one. Absolute paths, install paths (`share/...`), patterns
# (`*`, `<name>`) and build folders are the system's or the build's, not the
# tree's, and are passed over; so is a command's text but for its paths from
# the top. A name still to be written is given with its return type (`void
# drawThat(...)`), which is no name alone. Prints each name not found, with its
# file and line, and fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t docs < <(find . \( -path './build*' -o -path './scratch' -o -path './.git' \
    -o -name node_modules \) -prune -o -type f -name '*.md' -print | sed 's|^\./||' | sort)
# Every file and folder of the tree, from the top, for the paths to be found in.
tree=$(mktemp)
trap 'rm -f "$tree"' EXIT
find . \( -path './build*' -o -path './scratch' -o -path './.git' -o -name node_modules \) \
    -prune -o -print | sed 's|^\./||' | while IFS= read -r p; do
    [ -d "$p" ] && echo "$p/" || echo "$p"
done >"$tree"

top='(src|tools|tests|bench|scripts|docs|data|packaging|cmake|\.ci)/'
# A bare name with one of these is a file of the tree; a text or data file
# named alone (`dump.txt`) is a user's.
source_ext='([A-Za-z0-9_]\.(cpp|h|c|js|cjs|sh|cmake|css|md)|[A-Za-z]\.[1-8])$'

# Each backticked span outside fenced code, as "line<TAB>span"; a span may
# run over a line break (it is then joined with a blank), not over a blank line.
spans() {
    awk '
        /^ *```/ { fence = !fence; open = 0; next }
        fence { next }
        /^[ \t]*$/ { open = 0; next }
        {
            s = $0
            if (open) buf = buf " "
            while ((i = index(s, "`")) > 0) {
                if (open) { print start "\t" buf substr(s, 1, i - 1); open = 0 }
                else { open = 1; start = NR; buf = "" }
                s = substr(s, i + 1)
                if (open) buf = ""
            }
            if (open) buf = buf s
        }' "$1"
}

# A path of the tree: from the top, or (not starting with a top-level folder)
# the end of one.
path_found() {
    local p=$1
    p=${p%%:[0-9]*}  # file:line
    grep -qxF -- "$p" "$tree" || grep -qxF -- "$p/" "$tree" && return 0
    [[ $p =~ ^$top ]] && return 1
    grep -qE -- "(^|/)$(printf '%s' "$p" | sed 's/[][\.*^$+?(){}|]/\\&/g')/?$" "$tree"
}

# A function's definition or declaration: its name and "(" after a type, a
# qualifier or a pointer/reference sign (C++), or as a function (JS), in the
# tree; an operating system call's in the system headers; a CMake command's
# use in a CMake file. A heading such as `Elapsed(s)` is found as it is written.
function_found() {
    local name=$1 span=$2
    grep -rqE --include='*.cpp' --include='*.h' --include='*.js' --include='*.c' \
        "([A-Za-z0-9_>&*] +|::|[&*]|function +|\.)$name *\(|[.\"' ]$name *[:=] *function|^$name *\(" \
        src tools tests bench && return 0
    grep -rqF --include='*.cpp' --include='*.h' --include='*.js' -- "$span" src tools tests bench &&
        return 0
    grep -rqE --include='*.h' "(^|[^A-Za-z0-9_])$name \(" /usr/include && return 0
    find . \( -path './build*' -o -name node_modules \) -prune -o \
        \( -name CMakeLists.txt -o -name '*.cmake' \) -print0 |
        xargs -0 grep -qE "^ *$name\(" 2>/dev/null
}

looks_like_path() {
    local p=$1
    [[ $p == */* || $p =~ $source_ext ]] || return 1
    [[ $p =~ ^[/~.\<-] || $p == *[*?\<\>{}]* || $p == *..* || $p == *://* ]] && return 1
    [[ $p =~ ^(build|scratch) || $p =~ ^(bin|share|lib|etc|usr)/ ]] && return 1
    [[ $p =~ ^$top || $p =~ $source_ext || $p == */ ]]
}

missing=0
checked=0
for doc in "${docs[@]}"; do
    while IFS=$'\t' read -r line span; do
        if [[ $span =~ ^([A-Za-z_][A-Za-z0-9_]*(::|\.))*([A-Za-z_][A-Za-z0-9_]*)\([^\(\)]*\)$ ]]; then
            name=${BASH_REMATCH[3]}
            checked=$((checked + 1))
            function_found "$name" "$span" && continue
            echo "$doc:$line: \`$span\`: no function $name() is defined or declared in src/, tools/, tests/ or bench/"
            missing=$((missing + 1))
            continue
        fi
        # A path alone, or the paths from the top within a command.
        words=()
        if [[ $span != *' '* ]]; then
            words=("$span")
        else
            for w in $span; do [[ $w =~ ^$top ]] && words+=("$w"); done
        fi
        for w in ${words[@]+"${words[@]}"}; do
            looks_like_path "$w" || continue
            checked=$((checked + 1))
            path_found "$w" && continue
            echo "$doc:$line: \`$w\`: no such file or folder in the tree"
            missing=$((missing + 1))
        done
    done < <(spans "$doc")
done
if [ $missing -gt 0 ]; then
    echo "check-doc-names: $missing of $checked names in the docs are not in the tree" >&2
    exit 1
fi
echo "check-doc-names: all $checked paths and functions the ${#docs[@]} docs name are in the tree"
