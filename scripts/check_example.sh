#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds examples/ against an installed kqformat, once through its CMake package
# (find_package(kqformat)) and once through pkg-config and make, each with warnings as errors,
# and runs both programs: the CRC-32 of "123456789" is CBF43926, the header line of a section
# that the installed kqencode wrote passes its header check, and with one letter of its
# section CRC changed it fails.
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
export KQ_TICK_STEP=1 LC_ALL=C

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

# The CMake package: the one under the prefix, nowhere else.
"$cmake" -S "$top/examples" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$strict" \
    > "$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(kqformat) failed"; }
found=$(sed -n 's/^kqformat_DIR:PATH=//p' "$work/with-cmake/CMakeCache.txt")
[[ $(realpath "$found") == "$prefix"/* ]] || fail "find_package took $found, not the package under $prefix"
"$cmake" --build "$work/with-cmake" > "$work/cmake-build.log" 2>&1 ||
    { cat "$work/cmake-build.log" >&2; fail "the example does not build through find_package"; }
echo "ok: examples/ builds through find_package(kqformat)"

# pkg-config and make, in a directory of their own.
pc=$(find "$prefix" -name kqformat.pc)
[[ -n $pc ]] || fail "no kqformat.pc under $prefix"
mkdir "$work/with-pkg-config"
export PKG_CONFIG_PATH=${pc%/*}
[[ $(realpath "$(pkg-config --variable=libdir kqformat)") == "$prefix"/* ]] ||
    fail "pkg-config's kqformat does not lie under $prefix"
(cd "$work/with-pkg-config" && make -f "$top/examples/Makefile" CXXFLAGS="$strict") > "$work/make.log" 2>&1 ||
    { cat "$work/make.log" >&2; fail "the example does not build through pkg-config"; }
echo "ok: examples/ builds through pkg-config"

# A section of the installed encoder: its name in the BEGIN line, its header line after it.
mkdir "$work/section"
(cd "$work/section" && seq 1000 > sample.txt && "$prefix/bin/kqencode" --short-names sample.txt > /dev/null &&
    "$prefix/bin/kqencode" --short-names -s 20 sample.txt > /dev/null)
section=$work/section/SAMPLE.KQE
[[ -f $section ]] || fail "the installed kqencode wrote no SAMPLE.KQE"
name=$(sed -n '1s/.*BEGIN \[\([^]]*\)\].*/\1/p' "$section")
line=$(sed -n '2{s/\r$//;p}' "$section")
damaged=${line:0:20}$([[ ${line:20:1} == A ]] && echo B || echo A)${line:21}
printf 123456789 > "$work/digits"

for example in "$work/with-cmake/kqformat_example" "$work/with-pkg-config/kqformat_example"; do
    label=${example#"$work"/}
    label=${label%%/*}
    [[ $("$example" crc "$work/digits") == CBF43926 ]] || fail "$label: the CRC-32 of 123456789 is not CBF43926"
    out=$("$example" check "$name" "$line") || fail "$label: the header check of $name fails: $out"
    [[ $out == *": agree" ]] || fail "$label: unexpected output: $out"
    status=0
    out=$("$example" check "$name" "$damaged") || status=$?
    ((status == 1)) || fail "$label: a changed header line passes its check (status $status): $out"
    # The sections of -s 20 in reverse order, decoded in memory.
    out=$("$example" decode $(ls "$work"/section/SAMPLE.KQ[0-9] | sort -r)) ||
        fail "$label: decoding the sections fails: $out"
    [[ $out == *"SAMPLE.TXT: OK, $(wc -c < "$work/section/sample.txt") bytes" ]] || fail "$label: unexpected output: $out"
    echo "ok: $label: CRC-32 of 123456789, header check of a section's line and of the line changed, sections decoded"
done
