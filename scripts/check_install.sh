#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the install rules of a build. `cmake --install` of each component into a scratch
# prefix gives exactly the promised files: "programs" bin/kqencode (a link to
# libexec/kqencode/kqencode, KQENCODE.CFG beside it), bin/kqdecode, the two manual pages, the
# copyright file and the changelog; "dev" the headers (checked by check_installed_headers.sh:
# the public ones and those of kq/detail/ they include), the static library and the shared
# one with its links, the CMake package and pkg-config file, copyright and changelog. Pages
# and changelog are compressed as Debian ships them (gzip -9n). The installed programs, run by
# absolute path and through PATH from another directory, carry a file through "default" and
# "base85" and back, also with the test hooks' variables set (which they ignore); the manual
# pages render without a warning.
# (The Debian packages, built from debian/, are checked by check_debian.sh.)
#
# Usage: scripts/check_install.sh [BUILD_DIR]     (BUILD_DIR: build/release)
# Without groff or man the page check is skipped.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
# The definitions file of the tree installed, not one of the user's.
export XDG_CONFIG_HOME=$work/no-config

fail() {
    echo "check_install.sh: $*" >&2
    exit 1
}

cache_value() {  # name: its value in the build's CMakeCache.txt
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
config=$(cache_value CMAKE_BUILD_TYPE)
config=${config:-noconfig}
shared=$(cache_value KQ_BUILD_SHARED)
compiler=$(cache_value CMAKE_CXX_COMPILER)

# What the install rules promise for a component, relative to the prefix ("l" a link with its
# target, "f" a file), in the order of the paths.
expected_tree() {  # component
    case $1 in
    programs)
        cat <<'EOF'
f bin/kqdecode
l bin/kqencode -> ../libexec/kqencode/kqencode
f libexec/kqencode/KQENCODE.CFG
f libexec/kqencode/kqencode
f share/doc/kqencode/changelog.gz
f share/doc/kqencode/copyright
f share/man/man1/kqdecode.1.gz
f share/man/man1/kqencode.1.gz
EOF
        ;;
    dev)
        if [[ $shared == ON ]]; then
            cat <<EOF
l $libdir/libkqformat.so -> libkqformat.so.2
l $libdir/libkqformat.so.2 -> libkqformat.so.2.0.0
f $libdir/libkqformat.so.2.0.0
EOF
        fi
        cat <<EOF
f $libdir/cmake/kqformat/kqformatConfig.cmake
f $libdir/cmake/kqformat/kqformatConfigVersion.cmake
f $libdir/cmake/kqformat/kqformatTargets-${config,,}.cmake
f $libdir/cmake/kqformat/kqformatTargets.cmake
f $libdir/libkqformat.a
f $libdir/pkgconfig/kqformat.pc
f share/doc/libkqformat-dev/changelog.gz
f share/doc/libkqformat-dev/copyright
EOF
        ;;
    all)
        { expected_tree programs; expected_tree dev; } ;;
    esac | sort -k2
}

tree_of() {  # dir: its files and links in the form of expected_tree (the headers apart)
    (cd "$1" && find . ! -type d ! -path './include/*' -printf '%y %P\n' | while read -r kind path; do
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
    [[ $out == *"File: sample.bin     - OK"* ]] || fail "$label: the decoder's report is not OK:"$'\n'"$out"
    cmp -s "$dir/sample.bin" "$dir/rebuilt/sample.bin" || fail "$label: the rebuilt file differs"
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
        echo "skipped: manual pages (groff or man missing)"
        return
    fi
    local page warnings
    for page in "$1"/kqencode.1.gz "$1"/kqdecode.1.gz; do
        warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1) || fail "groff failed on $page: $warnings"
        [[ -z $warnings ]] || fail "groff warns on $page:"$'\n'"$warnings"
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || fail "man failed on $page: $warnings"
        [[ -z $warnings ]] || fail "man warns on $page:"$'\n'"$warnings"
    done
    echo "ok: manual pages render without warnings"
}

# gzip -9n leaves no name and no time stamp in the header (flags 0, time 0) and marks the
# best compression (extra flags 2).
check_gzipped() {  # prefix
    local file header
    for file in "$1"/share/man/man1/*.gz "$1"/share/doc/*/changelog.gz; do
        header=$(od -An -tu1 -N9 "$file" | tr -s ' ')
        [[ $header == " 31 139 8 0 0 0 0 0 2" ]] || fail "$file is not compressed as gzip -9n does: $header"
    done
    echo "ok: manual pages and changelogs compressed with gzip -9n"
}

for component in programs dev all; do
    prefix=$work/install-$component
    if [[ $component == all ]]; then
        "$cmake" --install "$build" --prefix "$prefix" > /dev/null
    else
        "$cmake" --install "$build" --prefix "$prefix" --component "$component" > /dev/null
    fi
    diff <(expected_tree "$component") <(tree_of "$prefix") ||
        fail "the installed tree of $component is not what the install rules promise"
done
echo "ok: installed trees of the components programs and dev, and of both"

bash "$top/scripts/check_installed_headers.sh" "$work/install-dev/include" "$compiler"
[[ ! -e $work/install-programs/include ]] || fail "the component programs installs headers"
prefix=$work/install-all
check_programs install "$prefix"
# The installed programs have no test hooks: set, they make neither program fail.
KQ_TEST_UNREADABLE=sample.bin KQ_TEST_WRITE_FAILURE=sample.bin@0 KQ_TEST_TERMINAL=1 KQ_TICK_STEP=1 KQ_WRITE_BEHIND=0 KQ_WRITE_PIECE_KIB=64 \
    round_trip install-hooks "$prefix/bin/kqencode" "$prefix/bin/kqdecode" /usr/bin:/bin > /dev/null
echo "ok: the installed programs ignore the test hooks and bench switches"
check_gzipped "$prefix"
check_pages "$prefix/share/man/man1"
