#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sends a file through both programs: kqencode cuts it into sections (-s 3: three data lines
# each) in a scratch directory, kqdecode rebuilds it from them in another, and the result is
# compared with the original. Prints what was encoded, the number of sections and whether the
# rebuilt file is identical; -v prints the programs' whole console as well.
#
# Usage: scripts/roundtrip.sh [-v] [BUILD_DIR [FILE]]
#   Without BUILD_DIR the release preset is configured and built first (its output goes to
#   build/release-build.log and is shown only when the build fails). FILE: README.md.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
verbose=false
if [[ ${1:-} == -v ]]; then
    verbose=true
    shift
fi
if [[ $# -eq 0 ]]; then
    log=$top/build/release-build.log
    mkdir -p "$top/build"
    echo "Building the release preset (the log: build/release-build.log) ..."
    if ! (cd "$top" && cmake --preset release && cmake --build --preset release) > "$log" 2>&1; then
        tail -n 20 "$log"
        echo "The build failed: see $log"
        exit 1
    fi
fi
build=$(cd "${1:-$top/build/release}" && pwd)
source=$(realpath "${2:-$top/README.md}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sections" "$work/out"

console() {  # label command...: runs it in the current directory, its console kept (shown with -v)
    local status=0
    "${@:2}" > "$work/$1.txt" 2>&1 || status=$?
    if $verbose || ((status != 0)); then cat "$work/$1.txt"; fi
    return "$status"
}
(cd "$work/sections" && console encoder "$build/encoder/kqencode" -s 3 "$source")
sections=$(ls "$work/sections")
count=$(wc -l <<< "$sections")
echo "kqencode -s 3 $source ($(stat -c %s "$source") bytes): $count sections, $(head -n 1 <<< "$sections") to $(tail -n 1 <<< "$sections")"
(cd "$work/out" && console decoder "$build/decoder/kqdecode" "$work/sections/*")
grep '^File: ' "$work/decoder.txt" | sed 's/^/kqdecode: /'
name=$(ls "$work/out")
if cmp -s "$work/out/$name" "$source"; then
    echo "Round trip of $source: identical"
else
    echo "Round trip of $source: the rebuilt $name differs"
    exit 1
fi
