#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds kqdecode as it was at commit d742b95, the last decoder before the extensions that
# readers without them must still read past (long names and the rest), from this repository's
# own history, and prints the path of the built program. The build is kept in the build tree,
# so that later calls only print the path.
#
#   bash scripts/old_decoder.sh [BUILD_DIR]     (default build/release)
#
# The program lands in BUILD_DIR/old-decoder-d742b95/build/decoder/kqdecode. That decoder
# ends every console line with CR LF and always exits with status 0. Needs git and the commit
# in the history (a full clone has it); CMAKE names the cmake to use, as in the other scripts.
set -euo pipefail
commit=d742b954a512ead742b569edff4b6c85765ed7ac  # in full: no later object can make it ambiguous
short=${commit:0:7}
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build/release}
mkdir -p "$build_dir"
cache=$(cd "$build_dir" && pwd)/old-decoder-$short
program=$cache/build/decoder/kqdecode
cmake=${CMAKE:-cmake}

mkdir -p "$cache"
# Several tests may ask at once: one builds, the others wait for it.
exec 9> "$cache/lock"
flock 9

if [ -x "$program" ] && [ -f "$cache/built" ]; then
  echo "$program"
  exit 0
fi

if ! git -C "$top" cat-file -e "$commit^{commit}" 2> /dev/null; then
  echo "old_decoder.sh: commit $short is not in the history of $top (a shallow clone?)" >&2
  exit 1
fi

log=$cache/build.log
rm -rf "$cache/src" "$cache/build" "$cache/built"
mkdir -p "$cache/src"
git -C "$top" archive "$commit" | tar -x -C "$cache/src"
# Its own configure: only the decoder, no tests or benchmarks, and warnings that a newer
# compiler finds in old code are no reason to fail.
if ! { "$cmake" -S "$cache/src" -B "$cache/build" -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF \
         -DKQ_BUILD_BENCH=OFF -DKQ_BUILD_FUZZ=OFF -DKQ_SANITIZE=OFF -DKQ_WERROR=OFF &&
       "$cmake" --build "$cache/build" --target kqdecode -j "$(nproc)"; } > "$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "old_decoder.sh: building kqdecode of $short failed (log: $log)" >&2
  exit 1
fi
touch "$cache/built"
echo "$program"
