#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's face to the dynamic linker: its soname is libkqformat.so.2, and every
# name it defines for other objects lies in namespace kq (functions and data, with the
# virtual tables, type information, thunks and guard variables of kq's own classes). Names of
# the C++ library instantiated inside it, or of its private helpers, must stay hidden.
#
# Usage: check_exports.sh LIBRARY
set -euo pipefail

library=$1
fail() {
    echo "check_exports.sh: $*" >&2
    exit 1
}

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[[ $soname == libkqformat.so.2 ]] || fail "the soname of $library is '$soname', not libkqformat.so.2"

# The demangled names, each without its address, type letter and symbol version.
names=$(nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //; s/@@?[A-Za-z0-9_.]+$//')
[[ -n $names ]] || fail "$library exports nothing"
others=$(grep -v -E '^((vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable) for |(non-)?virtual thunk to )?kq::' <<< "$names" || true)
[[ -z $others ]] || fail "$library exports names outside namespace kq:"$'\n'"$others"
# What a program of the public headers needs is there.
for name in 'kq::version()' 'kq::bestKernels()'; do
    grep -q -x -F "$name" <<< "$names" || fail "$library does not export $name"
done
echo "ok: soname $soname; the $(wc -l <<< "$names") names exported all lie in namespace kq"
