#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kqdecode as the number of files and sections grows: the registry finds a file by name in
# constant time, so the time a name (and a section) should stay the same from 10^3 to 10^5;
# and ten sections of no bytes that claim offsets near 2^31, which must cost no more than
# their own text (no file is made longer, no 2 GiB is read back).
#
#   bench/scale.sh BUILD_DIR        (KQ_BENCH_RUNS: 5)
#
# Inputs, made by make_sections.py from sections that the built kqencode writes:
#   names-N     N one-section files of one byte each, each under a name of its own
#   clone-1e5   the 100 sections of one file, under 1000 names: 10^5 sections in one mailbox
#   far-10      ten sections 2/2 of no bytes at offsets just below 2^31
#   far-bytes-10  ten sections 2/2 of 100 bytes there: each makes a file of 2 GiB (holes but
#               for its bytes), which the report reads back, holes not read
# Each run decodes into an empty directory (emptied, untimed, before every run); the commands
# run in turn, round after round (interleave.py).
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
enc=$build/encoder/kqencode
dec=$build/decoder/kqdecode
for p in "$enc" "$dec"; do [[ -x $p ]] || { echo "missing program: $p (build it first)" >&2; exit 1; }; done
here=$(cd "$(dirname "$0")" && pwd)
runs=${KQ_BENCH_RUNS:-5}

work=$(mktemp -d /tmp/kq-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/out"
cd "$work/src"
printf x > one.bin && "$enc" --short-names one.bin > /dev/null
: > empty.bin && "$enc" --short-names empty.bin > /dev/null
head -c 100 /dev/urandom > small.bin && "$enc" --short-names small.bin > /dev/null
head -c 5700 /dev/urandom > hundred.bin && "$enc" --short-names -s 1 hundred.bin > /dev/null
for n in 1000 10000 100000; do python3 "$here/make_sections.py" names ONE.KQE "$n" "$work/names-$n"; done
python3 "$here/make_sections.py" clone 1000 "$work/clone-1e5" HUNDRED.[0-9][0-9][0-9]
python3 "$here/make_sections.py" far EMPTY.KQE 10 "$work/far-10"
python3 "$here/make_sections.py" far SMALL.KQE 10 "$work/far-bytes-10"

echo "kqdecode, $runs runs each, in turn ($(nproc) processors; load $(cut -d' ' -f1-3 /proc/loadavg))"
python3 "$here/interleave.py" --runs "$runs" --warmup 1 --json "$work/scale.json" --allow-status 1 \
    --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
    "10^3 names=cd '$work/out' && '$dec' -q ../names-1000" \
    "10^4 names=cd '$work/out' && '$dec' -q ../names-10000" \
    "10^5 names=cd '$work/out' && '$dec' -q ../names-100000" \
    "10^5 sections of 1000 files=cd '$work/out' && '$dec' -q ../clone-1e5" \
    "10 sections near 2^31=cd '$work/out' && '$dec' -q ../far-10" \
    "10 sections of 100 bytes near 2^31=cd '$work/out' && '$dec' -q ../far-bytes-10" > /dev/null
python3 - "$work/scale.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["results"]
units = {"10^3 names": 1e3, "10^4 names": 1e4, "10^5 names": 1e5, "10^5 sections of 1000 files": 1e5, "10 sections near 2^31": 10, "10 sections of 100 bytes near 2^31": 10}
print(f"{'input':30s} {'median':>10s} {'range':>22s} {'per name or section':>22s}")
for r in rows:
    n = units[r["command"]]
    print(f"{r['command']:30s} {r['median']:9.3f}s  ({r['min']:.3f} to {r['max']:.3f})  {r['median'] / n * 1e6:14.2f} us")
PY
cd "$work/out" && rm -rf ./* && "$dec" -q ../far-10 > /dev/null || true
echo "after the ten far sections: $(ls | wc -l) files, $(du -sk . | cut -f1) KiB on disk, largest $(ls -l | awk 'NR>1 {print $5}' | sort -n | tail -1) bytes"
rm -rf ./* && "$dec" -q ../far-bytes-10 > /dev/null || true
echo "after the ten far sections of 100 bytes: $(ls | wc -l) files, $(du -sk . | cut -f1) KiB on disk, largest $(ls -l | awk 'NR>1 {print $5}' | sort -n | tail -1) bytes"
