#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds examples/ against an installed kqformat, once through its CMake package
# (find_package(kqformat)) and once through pkg-config and make, each with warnings as errors,
# and each example twice, on the static and on the shared library. Every one of the four
# builds of an example is checked for the library it runs with (the static one needs no
# libkqformat.so, the shared one loads libkqformat.so.2 from the prefix) and run through the
# check of that example below: kqformat_example gives the CRC-32 of "123456789" (CBF43926)
# and the version of its headers and of the library, both the package's; decode_text and
# decode_stdin rebuild a file from sections of the installed kqencode (decode_text also tells
# a file with a section missing), and the installed kqdecode reads back what encode_buffer
# writes.
#
# Usage: scripts/check_example.sh [BUILD_DIR]       installs BUILD_DIR (build/release) into a
#                                                   scratch prefix first
#        scripts/check_example.sh --prefix PREFIX  a tree installed already (both components)
# Needs make, pkg-config and a C++ compiler.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() {
    echo "check_example.sh: $*" >&2
    exit 1
}

if [[ ${1:-} == --prefix ]]; then
    prefix=$(cd "$2" && pwd)
else
    build=$(cd "${1:-$top/build/release}" && pwd)
    prefix=$work/prefix
    "$cmake" --install "$build" --prefix "$prefix" > /dev/null
fi
command -v pkg-config > /dev/null || fail "pkg-config is needed (apt-get install pkgconf)"
command -v make > /dev/null || fail "make is needed (apt-get install make)"
strict="-O2 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror"
examples=$(cd "$top/examples" && ls -- *.cpp | sed 's/\.cpp$//')
[[ -n $examples ]] || fail "examples/ holds no program"

# The CMake package: the one under the prefix, nowhere else.
"$cmake" -S "$top/examples" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$strict" \
    > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(kqformat) failed"; }
found=$(sed -n 's/^kqformat_DIR:PATH=//p' "$work/with-cmake/CMakeCache.txt")
[[ $(realpath "$found") == "$prefix"/* ]] || fail "find_package took $found, not the package under $prefix"
"$cmake" --build "$work/with-cmake" > "$work/cmake-build.log" 2>&1 ||
    { cat "$work/cmake-build.log" >&2; fail "examples/ does not build through find_package"; }
echo "ok: examples/ builds through find_package(kqformat), static and shared"

# pkg-config and make, in a directory of their own.
pc=$(find "$prefix" -name kqformat.pc)
[[ -n $pc ]] || fail "no kqformat.pc under $prefix"
mkdir "$work/with-pkg-config"
export PKG_CONFIG_PATH=${pc%/*}
libdir=$(realpath "$(pkg-config --variable=libdir kqformat)")
[[ $libdir == "$prefix"/* ]] || fail "pkg-config's kqformat does not lie under $prefix"
version=$(pkg-config --modversion kqformat)
(cd "$work/with-pkg-config" && make -f "$top/examples/Makefile" CXXFLAGS="$strict") > "$work/make.log" 2>&1 ||
    { cat "$work/make.log" >&2; fail "examples/ does not build through pkg-config"; }
echo "ok: examples/ builds through pkg-config, static and shared"

# The checks of the examples, one function each: check_NAME PROGRAM LABEL.
printf 123456789 > "$work/digits"
check_kqformat_example() {
    local program=$1 label=$2 out
    [[ $("$program" crc "$work/digits") == CBF43926 ]] || fail "$label: the CRC-32 of 123456789 is not CBF43926"
    out=$("$program" version) || fail "$label: the versions of headers and library differ: $out"
    [[ $out == "headers $version, library $version" ]] || fail "$label: not the package's version $version: $out"
    echo "ok: $label: CRC-32 of 123456789, version $version of headers and library"
}

# Sections of the installed kqencode, for the examples that decode: sample.txt (9 sections)
# as section files, all of them in one text in reverse order, and that text with the third
# section left out.
mkdir "$work/sections"
(cd "$work/sections" && seq 3000 > sample.txt && "$prefix/bin/kqencode" -s 30 sample.txt > /dev/null)
ls "$work"/sections/SAMPLE.KQ[0-9] > /dev/null || fail "the installed kqencode wrote no sections of sample.txt"
cat $(ls "$work"/sections/SAMPLE.KQ[0-9] | sort -r) > "$work/all-sections.txt"
cat $(ls "$work"/sections/SAMPLE.KQ[0-9] | grep -v 'KQ3$') > "$work/some-sections.txt"

check_decode_text() {
    local program=$1 label=$2 out status=0
    out=$("$program" "$work/all-sections.txt") || fail "$label: the sections in reverse order do not decode: $out"
    [[ $out == "sample.txt: OK" ]] || fail "$label: unexpected output: $out"
    out=$("$program" < "$work/all-sections.txt") || fail "$label: the sections on standard input do not decode: $out"
    out=$("$program" "$work/some-sections.txt") || status=$?
    ((status == 1)) && [[ $out == "sample.txt: not whole" ]] ||
        fail "$label: a file missing a section is not reported (status $status): $out"
    echo "ok: $label: sections decoded from a file and from standard input; a missing one reported"
}

check_decode_stdin() {
    local program=$1 label=$2 out dir=$work/decode-stdin
    rm -rf "$dir" && mkdir "$dir"
    out=$("$program" "$dir" < "$work/all-sections.txt") || fail "$label: the sections do not decode: $out"
    [[ $out == *"File: sample.txt - OK" ]] || fail "$label: unexpected output: $out"
    cmp -s "$work/sections/sample.txt" "$dir/sample.txt" || fail "$label: the rebuilt sample.txt differs"
    echo "ok: $label: standard input decoded into a directory, the file rebuilt"
}

check_encode_buffer() {
    local program=$1 label=$2 out dir=$work/encode-buffer
    rm -rf "$dir" && mkdir -p "$dir/rebuilt"
    cp "$work/sections/sample.txt" "$dir/"
    out=$(cd "$dir" && "$program" sample.txt base85 4000) || fail "$label: encoding fails: $out"
    [[ $(wc -l <<< "$out") -gt 1 ]] || fail "$label: sections of 4000 bytes make one section file: $out"
    (cd "$dir/rebuilt" && "$prefix/bin/kqdecode" -q ../SAMPLE.* > /dev/null) || fail "$label: kqdecode fails on the sections"
    cmp -s "$dir/sample.txt" "$dir/rebuilt/sample.txt" || fail "$label: kqdecode rebuilds another file"
    echo "ok: $label: sections in base85 that the installed kqdecode reads back"
}

# The library a program loads: the shared one from the prefix, or none for the static one.
check_linkage() {  # program kind label
    local loaded
    loaded=$(ldd "$1" | sed -n 's/^[[:space:]]*libkqformat\.so[^ ]* => \([^ ]*\).*/\1/p')
    if [[ $2 == static ]]; then
        [[ -z $loaded ]] || fail "$3: the static build loads $loaded"
    else
        [[ -n $loaded && $(realpath "$loaded") == "$libdir"/libkqformat.so.2* ]] ||
            fail "$3: does not load libkqformat.so.2 from $libdir: ${loaded:-none}"
    fi
}

for example in $examples; do
    checked=false
    for build in with-cmake with-pkg-config; do
        for kind in static shared; do
            program=$work/$build/$kind/$example
            label="$build, $kind: $example"
            [[ -x $program ]] || fail "$label was not built"
            # Programs of pkg-config's build find the shared library as a user's would, by
            # LD_LIBRARY_PATH; those of CMake by the RPATH CMake gave them.
            if [[ $build == with-pkg-config ]]; then export LD_LIBRARY_PATH=$libdir; else unset LD_LIBRARY_PATH; fi
            check_linkage "$program" "$kind" "$label"
            if declare -F "check_$example" > /dev/null; then
                "check_$example" "$program" "$label"
                checked=true
            fi
        done
    done
    unset LD_LIBRARY_PATH
    $checked || echo "built, not run: examples/$example.cpp has no check_$example in scripts/check_example.sh"
done
