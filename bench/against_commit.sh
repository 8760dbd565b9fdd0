#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Today's programs and codec against those of an earlier commit, in one interleaved run: the
# check that a change of structure cost no speed. The earlier commit is built from this
# repository's history (programs and codec_bench, release) and kept in the build tree.
#
#   bench/against_commit.sh BUILD_DIR [COMMIT]     (COMMIT: d742b95, the last before the library)
#
# BUILD_DIR is a build of today's tree with the benchmarks (the bench preset: build/bench).
# Whole programs, on a random file of KQ_BENCH_MIB MiB (256) in the page cache, each run in a
# directory of its own whose outputs are removed (untimed) before every run:
#   encode          kqencode of the file as one section
#   decode          kqdecode of that section
#   decode, 942     kqdecode of the file's sections at -s 5000, in one input
# The commands run interleaved by interleave.py (KQ_BENCH_RUNS rounds, 10, after 2 warm-up
# rounds); each line gives today's median over the earlier commit's, with both spreads.
# Codec: codec_bench of both builds, alternately KQ_BENCH_RUNS times (memcpy, CRC-32, encode
# and decode of the default and base85 modes); per benchmark the median MB/s of each and the
# ratio. Needs python3, git, and the commit in the history.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 BUILD_DIR [COMMIT]" >&2; exit 2; }
build=$(cd "$1" && pwd)
commit=${2:-d742b954a512ead742b569edff4b6c85765ed7ac}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
runs=${KQ_BENCH_RUNS:-10}
mib=${KQ_BENCH_MIB:-256}
cmake=${CMAKE:-cmake}
for p in "$build/encoder/kqencode" "$build/decoder/kqdecode" "$build/bench/codec_bench"; do
    [[ -x $p ]] || { echo "missing $p (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }
done

full=$(git -C "$top" rev-parse "$commit^{commit}")
short=${full:0:7}
old=$build/commit-$short
if [[ ! -f $old/built ]]; then
    echo "building $short into $old" >&2
    rm -rf "$old"
    mkdir -p "$old/src"
    git -C "$top" archive "$full" | tar -x -C "$old/src"
    { "$cmake" -S "$old/src" -B "$old/build" -DCMAKE_BUILD_TYPE=Release -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=ON \
          -DKQ_WERROR=OFF &&
      "$cmake" --build "$old/build" --target kqencode kqdecode codec_bench -j "$(nproc)"; } > "$old/build.log" 2>&1 ||
        { tail -n 30 "$old/build.log" >&2; exit 1; }
    touch "$old/built"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kq-against.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((mib << 20)) /dev/urandom > "$work/data.bin"
for side in new old; do
    mkdir -p "$work/$side/enc" "$work/$side/one" "$work/$side/many" "$work/$side/cut"
done
# The inputs of the decoders, made by today's encoder (the format is the same byte for byte).
(cd "$work/new/one" && "$build/encoder/kqencode" --short-names ../../data.bin > /dev/null && mv DATA.KQE ../../one.kqe)
(cd "$work/new/cut" && "$build/encoder/kqencode" --short-names -s 5000 ../../data.bin > /dev/null && cat DATA.* > ../../many.txt && rm -f DATA.*)
cat "$work/data.bin" "$work/one.kqe" "$work/many.txt" > /dev/null

enc_new=$build/encoder/kqencode dec_new=$build/decoder/kqdecode
enc_old=$old/build/encoder/kqencode dec_old=$old/build/decoder/kqdecode
echo "== today against $short: $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$mib MiB, $runs rounds interleaved"
# Standard output of every command goes to /dev/null (interleave.py): the old decoder writes
# percentages there as to a terminal, today's writes none in a pipe.
python3 "$here/interleave.py" --runs "$runs" --warmup 2 --allow-status 1 --json "$work/whole.json" \
    --prepare "rm -f '$work'/new/enc/* '$work'/old/enc/* '$work'/new/one/* '$work'/old/one/* '$work'/new/many/* '$work'/old/many/*" \
    "encode, today=cd '$work/new/enc' && '$enc_new' ../../data.bin" \
    "encode, $short=cd '$work/old/enc' && '$enc_old' ../../data.bin" \
    "decode, today=cd '$work/new/one' && '$dec_new' ../../one.kqe" \
    "decode, $short=cd '$work/old/one' && '$dec_old' ../../one.kqe" \
    "decode 942, today=cd '$work/new/many' && '$dec_new' ../../many.txt" \
    "decode 942, $short=cd '$work/old/many' && '$dec_old' ../../many.txt" | tee "$work/whole.txt"
python3 - "$work/whole.json" "$short" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
names = [c[: -len(", today")] for c in results if c.endswith(", today")]
print("  %-14s %18s" % ("", "today / " + sys.argv[2]))
for n in names:
    print("  %-14s %18.2f" % (n, results[n + ", today"]["median"] / results[n + ", " + sys.argv[2]]["median"]))
PY
# Both decoders once more, untimed: each rebuilds the file.
for side in new old; do
    dec=$dec_new; [[ $side == old ]] && dec=$dec_old
    (cd "$work/$side/many" && rm -f ./* && "$dec" ../../many.txt > /dev/null) || true
    cmp "$work/$side/many/DATA.BIN" "$work/data.bin" || { echo "the $side decoder did not rebuild the file" >&2; exit 1; }
done

python3 - "$runs" "$build/bench/codec_bench" "$old/build/bench/codec_bench" "$short" "$work/codec.json" <<'PY'
import json, statistics, subprocess, sys
runs, new, old, short, result = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
filt = "memcpy|crc32|(en|de)code/(default|base85)"
speeds = {"today": {}, short: {}}
for r in range(runs):
    for name, program in (("today", new), (short, old)) if r % 2 == 0 else ((short, old), ("today", new)):
        subprocess.run([program, "--benchmark_filter=" + filt, "--benchmark_out=" + result, "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(result) as f:
            report = json.load(f)
        for b in report["benchmarks"]:
            if "bytes_per_second" in b:
                speeds[name].setdefault(b["name"], []).append(b["bytes_per_second"] / 1e6)
print("  %-40s %12s %12s %8s" % ("codec benchmark", "today MB/s", short + " MB/s", "ratio"))
for bench in speeds["today"]:
    if bench not in speeds[short]:
        continue
    a, b = statistics.median(speeds["today"][bench]), statistics.median(speeds[short][bench])
    print("  %-40s %12.0f %12.0f %8.2f" % (bench, a, b, a / b))
PY
