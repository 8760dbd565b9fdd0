#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compiles a program that includes one public header and nothing else, under one standard.
# Under c++20 it must compile without a diagnostic (-Wall -Wextra -Wpedantic -Wshadow
# -Wconversion -Wsign-conversion); under an older standard it must fail with exactly one
# diagnostic, the header's own #error that says it needs C++20, and no error from the code
# behind it.
#
# Usage: compile_alone.sh COMPILER STANDARD kq/NAME.h INCLUDE_OPTIONS...
set -euo pipefail

compiler=$1 standard=$2 header=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include "%s"\nint main() { return 0; }\n' "$header" > "$work/alone.cpp"

status=0
"$compiler" -std="$standard" -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion "$@" "$work/alone.cpp" > "$work/out" 2>&1 || status=$?
if [[ $standard == c++20 ]]; then
    if ((status != 0)) || [[ -s $work/out ]]; then
        head -40 "$work/out"
        echo "compile_alone.sh: $header alone does not compile cleanly under -std=$standard"
        exit 1
    fi
    echo "ok: $header alone compiles under -std=$standard without a diagnostic"
    exit 0
fi

diagnostics=$(grep -E '(error|warning|note):' "$work/out" || true)
expected="$header needs C++20 (for example -std=c++20)"
if ((status == 0)) || [[ $(wc -l <<< "$diagnostics") -ne 1 ]] || [[ $diagnostics != *"error:"*"$expected"* ]]; then
    head -40 "$work/out"
    echo "compile_alone.sh: under -std=$standard $header must give one error, \"$expected\", and no other diagnostic"
    exit 1
fi
echo "ok: under -std=$standard $header stops with its one error: $diagnostics"
