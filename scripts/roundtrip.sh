#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Encodes a file into sections with the built kqencode and decodes them with kqdecode in a
# scratch directory, then compares the result with the original.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
source=$(realpath "${2:-$top/README.md}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
cd "$work"
"$build/encoder/kqencode" -s 3 "$source"
cd "$work/out"
"$build/decoder/kqdecode" "$work/*"  # every section file, whatever its extension
name=$(ls "$work/out")
cmp "$work/out/$name" "$source" && echo "Round trip of $source: identical"
