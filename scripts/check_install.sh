#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the install rules of a build. `cmake --install` of each component into a scratch
# prefix gives exactly the promised files: "programs" bin/kqencode (a link to
# libexec/kqencode/kqencode, KQENCODE.CFG beside it), bin/kqdecode, the two manual pages, the
# copyright file, the changelog and the lintian overrides; "dev" the headers of
# format/include/kq, the library, its CMake package and pkg-config file, copyright and
# changelog. Pages and changelog are compressed as Debian ships them (gzip -9n). The installed
# programs, run by absolute path and through PATH from another directory, carry a file
# through "default" and "base85" and back; the manual pages render without a warning.
# With --deb it also builds the Debian packages (cpack -G DEB): kqencode holds the programs'
# tree under /usr and libkqformat-dev the library's, each with its control fields; lintian
# finds no error and no warning in either (its other tags are shown); the round trip runs
# from the packages' files unpacked, and examples/ builds against them (check_example.sh).
#
# Usage: scripts/check_install.sh [--deb] [BUILD_DIR]     (BUILD_DIR: build/release;
#                                                        with --deb, build/package)
# Without groff or man the page check is skipped, unless --deb is given (CI installs them,
# and lintian).
set -euo pipefail

deb=false
if [[ ${1:-} == --deb ]]; then
    deb=true
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
default_build=$top/build/release
$deb && default_build=$top/build/package
build=$(cd "${1:-$default_build}" && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-$(dirname "$(command -v "$cmake")")/cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KQ_TICK_STEP=1 LC_ALL=C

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
f share/lintian/overrides/kqencode
f share/man/man1/kqdecode.1.gz
f share/man/man1/kqencode.1.gz
EOF
        ;;
    dev)
        (cd "$top/format/include" && find kq -name '*.h' -printf 'f include/%p\n')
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
        $deb && fail "groff and man are needed to check the manual pages (apt-get install groff-base man-db)"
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
prefix=$work/install-all
check_programs install "$prefix"
check_gzipped "$prefix"
check_pages "$prefix/share/man/man1"

# listing_of deb: its files and links in the form of expected_tree. dpkg-deb -c lists
# "perms owner size date time ./path [-> target]".
listing_of() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ {
        kind = substr($1, 1, 1) == "l" ? "l" : "f"; path = $6; sub(/^\.\//, "", path)
        line = kind " " path; if (kind == "l") line = line " -> " $8; print line }' | sort -k2
}

if $deb; then
    command -v lintian > /dev/null || fail "lintian is needed to check the packages (apt-get install lintian)"
    # Configured for /usr, GNUInstallDirs puts the library where Debian's tools look for it.
    [[ $(cache_value CMAKE_INSTALL_PREFIX) == /usr ]] ||
        fail "--deb needs a build configured for /usr: the package preset (build/package)"
    "$cpack" -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    mkdir "$work/unpacked"
    # package component section
    while read -r name component section; do
        package=$(ls "$work"/package/"${name}"_*.deb)
        diff <(expected_tree "$component" | sed 's#^\(.\) #\1 usr/#') <(listing_of "$package") ||
            fail "the files of $name are not what the install rules say of $component"
        for field in Package Version Maintainer Section Description; do
            [[ -n $(dpkg-deb -f "$package" "$field") ]] || fail "$name has no $field field"
        done
        [[ $(dpkg-deb -f "$package" Section) == "$section" ]] || fail "$name is not in the section $section"
        dpkg-deb -x "$package" "$work/unpacked"
    done <<'EOF'
kqencode programs utils
libkqformat-dev dev libdevel
EOF
    [[ -n $(dpkg-deb -f "$work"/package/kqencode_*.deb Depends) ]] || fail "kqencode has no Depends field"
    # Errors and warnings fail; informational and pedantic tags are shown.
    lint_status=0
    lint=$(lintian --fail-on error,warning --display-info --pedantic "$work"/package/*.deb 2>&1) || lint_status=$?
    grep -v '^running with root privileges' <<< "$lint" | sed 's/^/lintian: /' || true
    ((lint_status == 0)) || fail "lintian finds errors or warnings in the packages (status $lint_status)"
    # Lintian tells a program without BIND_NOW only as information, so it is failed here; its
    # tag for fortified calls guesses (it is shown even when the checked calls are there), so
    # that the programs call glibc's checked functions is tested on their symbols.
    if grep -E -q 'hardening-no-(bindnow|relro|pie)' <<< "$lint"; then fail "lintian finds a program without its hardening flags"; fi
    for program in "$work"/unpacked/usr/bin/kqdecode "$work"/unpacked/usr/libexec/kqencode/kqencode; do
        nm -D "$program" | grep '__[a-z]*_chk@' > /dev/null || fail "$program calls none of glibc's checked functions (_FORTIFY_SOURCE)"
    done
    echo "ok: lintian finds no error and no warning; hardening flags and checked calls in the programs"
    check_programs package "$work/unpacked/usr"
    bash "$top/scripts/check_example.sh" --prefix "$work/unpacked/usr" | sed 's/^/package: /'
    echo "ok: $(cd "$work/package" && echo *.deb): files, control fields, lintian, round trips, example"
fi
