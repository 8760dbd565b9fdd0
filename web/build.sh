#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the browser page, build/wasm/web/page/index.html: one file that holds its script and
# the WebAssembly. Needs Debian's emscripten (apt-get install emscripten) and the node modules
# (cd web && npm ci: the mail parser and the zip writer go into the page); the first build also
# compiles Emscripten's own libraries into build/wasm/emcache.
#
#   web/build.sh [--test]    --test: then the browser tests (need a release build and chromium)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v emcc > /dev/null || { echo "emscripten is missing: apt-get install emscripten" >&2; exit 1; }
[[ -d web/node_modules/postal-mime ]] || { echo "the node modules are missing: (cd web && npm ci)" >&2; exit 1; }
cmake --preset wasm > /dev/null
cmake --build --preset wasm
if [[ ${1:-} == --test ]]; then
    ctest --preset wasm
fi
echo "The page: build/wasm/web/page/index.html ($(stat -c %s build/wasm/web/page/index.html) bytes)"
