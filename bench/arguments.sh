#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kqdecode given many file names on its command line (as the shell expands "dir/*") beside
# the same files given as one quoted pattern that kqdecode expands itself. Each name that
# exists is read as it stands, with no directory scan, so the two should cost about the same.
#
#   bench/arguments.sh BUILD_DIR        (KQ_BENCH_FILES: 5000, KQ_BENCH_RUNS: 10)
#
# The files are small mail-like texts without a section: the run reads every one and writes
# nothing (its exit status is 1, "No KQencoded data found"). Timed interleaved by
# interleave.py beside this script: medians, lowest and highest of the runs, and the ratio.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
dec=$(cd "$1" && pwd)/decoder/kqdecode
[[ -x $dec ]] || { echo "missing program: $dec (build it first)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
files=${KQ_BENCH_FILES:-5000}
runs=${KQ_BENCH_RUNS:-10}

work=$(mktemp -d /tmp/kq-arguments.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
python3 - "$work/in" "$files" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(f"{folder}/msg{i:05d}.txt", "w") as f:
        f.write(f"From: sender{i}@example.org\nSubject: message {i}\n\nKind regards, and thanks for the file.\n" * 4)
PY
# The names as the shell gives them for in/*, in a script of their own (one argument of a
# command line may not be that long).
(cd "$work" && printf "exec '%s' -q" "$dec" && printf ' %s' in/* && echo) > "$work/names.sh"
echo "kqdecode over $files files, $runs runs each, interleaved ($(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg))"
python3 "$here/interleave.py" --runs "$runs" --allow-status 1 \
    "pattern=cd '$work' && '$dec' -q 'in/*'" \
    "names=cd '$work' && sh names.sh"
