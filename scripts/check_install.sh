#!/usr/bin/env bash
# Checks the install rules of a build: `cmake --install` into a scratch prefix gives exactly the
# promised files (bin/kqencode a link to libexec/kqencode/kqencode, KQENCODE.CFG beside it,
# bin/kqdecode, the two manual pages); the installed programs, run by absolute path and through
# PATH from another directory, carry a file through "default" and "base85" and back; the manual
# pages render without a warning.
# With --deb it also builds the Debian package (cpack -G DEB), checks that its file list is the
# same tree under /usr with its control fields set, and runs the round trip from the package's
# files unpacked.
#
# Usage: scripts/check_install.sh [--deb] [BUILD_DIR]     (BUILD_DIR: build/release)
# Without groff or man the page check is skipped, unless --deb is given (CI installs them).
set -euo pipefail

deb=false
if [[ ${1:-} == --deb ]]; then
    deb=true
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-$(dirname "$(command -v "$cmake")")/cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KQ_TICK_STEP=1

fail() {
    echo "check_install.sh: $*" >&2
    exit 1
}

# What the install rules promise, relative to the prefix ("l" a link with its target, "f" a
# file), in the order of the paths.
expected_tree() {
    cat <<'EOF'
f bin/kqdecode
l bin/kqencode -> ../libexec/kqencode/kqencode
f libexec/kqencode/KQENCODE.CFG
f libexec/kqencode/kqencode
f share/man/man1/kqdecode.1
f share/man/man1/kqencode.1
EOF
}

tree_of() {  # dir: its files and links in the form of expected_tree
    (cd "$1" && find . ! -type d -printf '%y %P\n' | while read -r kind path; do
        if [[ $kind == l ]]; then echo "l $path -> $(readlink "$path")"; else echo "$kind $path"; fi
    done | sort -k2)
}

# Encodes a file with the given encoder and mode in a directory of its own and decodes the
# sections with the given decoder in another; both run with the given PATH.
round_trip() {  # label encoder decoder path-variable mode-arguments...
    local label=$1 encoder=$2 decoder=$3 path=$4
    shift 4
    local dir=$work/trip-$label
    mkdir -p "$dir/sections" "$dir/rebuilt"
    head -c 70000 /dev/urandom > "$dir/sample.bin"
    local out
    out=$(cd "$dir/sections" && PATH=$path "$encoder" -s 200 "$@" ../sample.bin | tr -d '\r')
    [[ $out == *Done! ]] || fail "$label: the encoder did not end with Done!:"$'\n'"$out"
    out=$(cd "$dir/rebuilt" && PATH=$path "$decoder" "$dir/sections/*" | tr -d '\r')
    [[ $out == *"File: SAMPLE.BIN     - OK"* ]] || fail "$label: the decoder's report is not OK:"$'\n'"$out"
    cmp -s "$dir/sample.bin" "$dir/rebuilt/SAMPLE.BIN" || fail "$label: the rebuilt file differs"
    echo "$out" | grep -q "KQE mode" || fail "$label: no section was shown"
    echo "$out"
}

check_programs() {  # label prefix
    local label=$1 prefix=$2 out
    round_trip "$label-absolute-default" "$prefix/bin/kqencode" "$prefix/bin/kqdecode" /usr/bin:/bin > /dev/null
    out=$(round_trip "$label-absolute-base85" "$prefix/bin/kqencode" "$prefix/bin/kqdecode" /usr/bin:/bin -c base85)
    [[ $out == *"KQE mode     : 5/4, using 85 characters"* ]] || fail "$label: -c base85 was not used"
    out=$(round_trip "$label-path-default" kqencode kqdecode "$prefix/bin:/usr/bin:/bin")
    [[ $out == *"KQE mode     : 4/3, using 64 characters"* ]] || fail "$label: default was not used"
    round_trip "$label-path-base85" kqencode kqdecode "$prefix/bin:/usr/bin:/bin" -c base85 > /dev/null
    [[ $(PATH=$prefix/bin:/usr/bin:/bin command -v kqencode) == "$prefix/bin/kqencode" ]] ||
        fail "$label: kqencode through PATH is not the installed one"
    echo "ok: $label: round trips with default and base85, by absolute path and through PATH"
}

check_pages() {  # directory of the pages
    if ! command -v groff > /dev/null || ! command -v man > /dev/null; then
        $deb && fail "groff and man are needed to check the manual pages (apt-get install groff-base man-db)"
        echo "skipped: manual pages (groff or man missing)"
        return
    fi
    local page warnings
    for page in "$1"/kqencode.1 "$1"/kqdecode.1; do
        warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
        [[ -z $warnings ]] || fail "groff warns on $page:"$'\n'"$warnings"
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || fail "man failed on $page: $warnings"
        [[ -z $warnings ]] || fail "man warns on $page:"$'\n'"$warnings"
    done
    echo "ok: manual pages render without warnings"
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > /dev/null
diff <(expected_tree) <(tree_of "$prefix") || fail "the installed tree is not what the install rules promise"
echo "ok: installed tree"
check_programs install "$prefix"
check_pages "$prefix/share/man/man1"

if $deb; then
    "$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    package=$(ls "$work"/package/kqencode_*.deb)
    # dpkg-deb -c lists "perms owner size date time ./path [-> target]"; keep files and links.
    listed=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {
        kind = substr($1, 1, 1) == "l" ? "l" : "f"; path = $6; sub(/^\.\//, "", path)
        line = kind " " path; if (kind == "l") line = line " -> " $8; print line }' | sort -k2)
    diff <(expected_tree | sed 's#^\(.\) #\1 usr/#') <(echo "$listed") ||
        fail "the package's files are not what the install rules say"
    for field in Package Version Maintainer Section Description Depends; do
        [[ -n $(dpkg-deb -f "$package" "$field") ]] || fail "the package has no $field field"
    done
    mkdir "$work/unpacked"
    dpkg-deb -x "$package" "$work/unpacked"
    check_programs package "$work/unpacked/usr"
    echo "ok: $(basename "$package"): files, control fields, round trips"
fi
