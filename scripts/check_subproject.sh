#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that another project can take this one in with add_subdirectory. A scratch parent
# builds examples/kqformat_example.cpp on kq::format from a copy of this tree, and:
#   - the build holds the library alone: nothing is compiled but the library's sources and the
#     parent's program (no program, test or benchmark of ours), and no test is registered;
#   - nothing is compiled with -Werror;
#   - nothing is written into the copy of this tree, and nothing into the parent's build
#     directory outside the subproject's own binary directory but CMake's and Ninja's files;
#   - the parent's program runs (the CRC-32 of "123456789" is CBF43926).
#
# Usage: scripts/check_subproject.sh
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cmake=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() {
    echo "check_subproject.sh: $*" >&2
    exit 1
}

# The parent: this tree (its files as git sees them, build directories left out) in
# kqencode/, and a program of its own.
mkdir -p "$work/parent/kqencode"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -t "$work/parent/kqencode")
cat > "$work/parent/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory(kqencode)
add_executable(kqformat_example kqencode/examples/kqformat_example.cpp)
target_link_libraries(kqformat_example PRIVATE kq::format)
EOF
touch "$work/stamp"

build=$work/build
"$cmake" -S "$work/parent" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "the parent does not configure"; }
"$cmake" --build "$build" > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the parent does not build"; }

# What the build system compiles, whether built or not: the library's sources and the parent's program.
sources=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | sed "s#^$work/parent/##" | sort)
others=$(grep -v -E '^kqencode/format/([a-z0-9_]+/)?[a-z0-9_]+\.cpp$|^kqencode/examples/kqformat_example\.cpp$' <<< "$sources" || true)
[[ -z $others ]] || fail "the subproject build compiles more than the library:"$'\n'"$others"
grep -q '^kqencode/format/' <<< "$sources" || fail "the subproject build compiles no library source"
! grep -q -- '-Werror' "$build/compile_commands.json" || fail "the subproject build compiles with -Werror"
# enable_testing() writes a CTestTestfile.cmake into every directory that may hold tests.
testfiles=$(find "$build" -name CTestTestfile.cmake)
[[ -z $testfiles ]] || fail "the subproject build registers tests:"$'\n'"$testfiles"
echo "ok: the subproject builds the library alone, with no test and no -Werror"

written=$(find "$work/parent" -newer "$work/stamp")
[[ -z $written ]] || fail "the build wrote into the source tree:"$'\n'"$written"
# In the parent's build directory: what CMake and Ninja write for any project, the parent's
# program, and the subproject's binary directory.
extra=$(cd "$build" && ls -A | grep -v -x -E 'CMakeCache\.txt|CMakeFiles|cmake_install\.cmake|build\.ninja|\.ninja_deps|\.ninja_log|compile_commands\.json|kqformat_example|kqencode' || true)
[[ -z $extra ]] || fail "the subproject wrote into the parent's build directory:"$'\n'"$extra"
echo "ok: nothing written outside the subproject's binary directory"

printf 123456789 > "$work/digits"
[[ $("$build/kqformat_example" crc "$work/digits") == CBF43926 ]] || fail "the parent's program gives a wrong CRC-32"
echo "ok: the parent's program runs on kq::format"
