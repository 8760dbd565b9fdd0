#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs bench/codec_bench on every kernel road the processor has (KQ_KERNELS=none, sse4.1, avx2,
# avx512), interleaved: RUNS rounds, each running every road once in turn, so that a busy spell
# of the machine falls on all roads alike. Prints, per road, each benchmark's median MB/s and
# median ratio to memcpy (measured in the same run), with the lowest and highest ratio, as the
# tables of bench/RESULTS.md. Extra arguments go to codec_bench.
#
#   bash bench/codec_roads.sh BUILD_DIR [RUNS] [codec_bench arguments...]
set -euo pipefail

bench="$1/bench/codec_bench"
runs=${2:-10}
shift $(( $# >= 2 ? 2 : 1 ))
work=$(mktemp -d "${TMPDIR:-/tmp}/kqcodec.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The roads this processor has: a name beyond them is capped, and so repeats a road.
roads=()
for name in none sse4.1 avx2 avx512; do
  road=$(KQ_KERNELS=$name "$bench" --benchmark_filter='^$' 2>/dev/null | sed -n 's/^road: //p')
  if [[ "$road" == "$name" ]]; then roads+=("$name"); fi
done
echo "roads: ${roads[*]}; $runs rounds; $(uptime)"

for ((run = 1; run <= runs; ++run)); do
  for road in "${roads[@]}"; do
    KQ_KERNELS=$road "$bench" "$@" 2>/dev/null | grep '^| ' | grep -v '^| Benchmark' | sed "s/^/$road /" >> "$work/rows"
  done
  echo "round $run of $runs done"
done

python3 - "$work/rows" "${roads[@]}" <<'EOF'
import re
import statistics
import sys

rows = {}
order = []
for line in open(sys.argv[1]):
    road, rest = line.split(' ', 1)
    cells = [c.strip() for c in rest.strip().strip('|').split('|')]
    name, rate, ratio = cells[0], float(cells[1]), float(cells[2].split()[0])
    aim = cells[3] if len(cells) > 3 else ''
    key = (road, name)
    if key not in rows:
        rows[key] = ([], [], aim)
        order.append(key)
    rows[key][0].append(rate)
    rows[key][1].append(ratio)

for road in sys.argv[2:]:
    print(f'\nKQ_KERNELS={road}\n')
    print('| Benchmark | MB/s | Ratio to memcpy (lowest to highest) | Aim | Met |')
    print('|---|---:|---:|---:|---|')
    for key in order:
        if key[0] != road:
            continue
        rates, ratios, aim = rows[key]
        ratio = statistics.median(ratios)
        met = ''
        if aim:
            a = aim.split('/')
            met = 'yes' if ratio >= float(a[0]) / float(a[1]) else 'no'
        print(f'| {key[1]} | {statistics.median(rates):.0f} | {ratio:.3f} (1/{1 / ratio:.1f}; {min(ratios):.3f} to {max(ratios):.3f}) '
              f'| {aim} | {met} |')
EOF
