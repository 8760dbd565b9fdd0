#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the headers of an installed kqformat (a scratch prefix, or a package unpacked): the
# public ones are those of format/include/kq/ with the kq/version.h the build makes; of
# format/include/kq/detail/ only those are there that an installed header includes; and each
# public header compiles alone on the installed headers, with nothing of the source tree on
# the include path.
#
# Usage: scripts/check_installed_headers.sh INCLUDE_DIR [COMPILER]     (COMPILER: c++)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
include=$(cd "$1" && pwd)
compiler=${2:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check_installed_headers.sh: $*" >&2
    exit 1
}

diff <({ (cd "$top/format/include" && ls kq/*.h); echo kq/version.h; } | sort) <(cd "$include" && ls kq/*.h | sort) ||
    fail "the public headers in $include/kq are not those of format/include/kq"
for header in "$include"/kq/detail/*.h; do
    [[ -e $header ]] || continue
    name=kq/detail/${header##*/}
    cmp -s "$header" "$top/format/include/$name" || fail "$name is not the one of format/include"
    grep -q -F -x "#include \"$name\"" "$include"/kq/*.h "$include"/kq/detail/*.h ||
        fail "$name is installed but no installed header includes it"
done
for header in "$include"/kq/*.h; do
    printf '#include "kq/%s"\nint main() { return 0; }\n' "${header##*/}" > "$work/alone.cpp"
    "$compiler" -std=c++20 -fsyntax-only -I"$include" "$work/alone.cpp" ||
        fail "the installed kq/${header##*/} does not compile on the installed headers alone"
done
echo "ok: the installed headers: the public ones, and of kq/detail/ those they include; each public one compiles alone"
